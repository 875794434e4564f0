// The page selector and container, the skinned edit, group box and colour label, and the list
// with the skinned header.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "color_list_ctrl.h"
#include "page_container.h"
#include "skin_colors.h"
#include "skin_plain_controls.h"
#include "skin_resources.h"
#include "ui_test_env.h"

using namespace uitest;

namespace {

// Drops the alpha byte, because pixels read from an image and colours built by hand may differ
// there while showing the same colour.
QRgb Rgb(QRgb c) { return c & 0xFFFFFF; }
// A COLORREF keeps red in its lowest byte and a QRgb keeps blue there, so the channels are taken
// out one by one; a plain cast would swap red and blue.
QRgb FromColorref(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
// Each channel is compared on its own and the limit is inclusive: with 40, a red of 215 still
// counts as near 255 and 214 does not.
bool Near(QRgb a, QRgb b, int tolerance = 40) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
// The box of the pixels of one colour (empty when there are none).
QRect ColourBox(const QImage& img, QRgb colour, const QRect& within = QRect()) {
  // A null rectangle stands for the whole image. QRect's right() and bottom() are the last pixel
  // inside, hence the <= in the loops; the area must lie within the image.
  QRect box, area = within.isNull() ? img.rect() : within;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Rgb(img.pixel(x, y)) == Rgb(colour)) box |= QRect(x, y, 1, 1);
  return box;
}
// The box of the pixels near one colour.
QRect NearBox(const QImage& img, QRgb colour, const QRect& area, int tolerance = 40) {
  // Uniting a null box with the first hit gives that hit alone, so no start value is needed and an
  // area without hits returns an empty box.
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Near(img.pixel(x, y), colour, tolerance)) box |= QRect(x, y, 1, 1);
  return box;
}
// The leftmost column in the area holding a pixel far from the background colour, -1 if none.
int LeftmostInk(const QImage& img, const QRect& area, QRgb background) {
  // Columns form the outer loop, so the first pixel found is also the leftmost one, whatever its
  // row.
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (!Near(img.pixel(x, y), background, 60)) return x;
  return -1;
}
void CursorAway() { SetCursorPos(5000, 5000); }
void MoveTo(CWnd& w, QPoint p) {
  // The first move lands one pixel aside, so the second is a real change of position even when the
  // pointer already stood at p.
  QTest::mouseMove(w.GetWidget(), p + QPoint(1, 1));
  QTest::mouseMove(w.GetWidget(), p);
  Pump();
}

// ---- CPageSelector and CPageContainer -----------------------------------------------------------

constexpr UINT kSelectorId = 1001, kContainerId = 1002;

// The selector, the container and the three pages are all children of the owner, which is declared
// first and so destroyed last. The selector and the container know nothing of each other here: the
// owner's message handler connects a clicked row to the page of the same index.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CursorAway();
    // The owner: on BN_CLICKED from the selector, the row under the cursor is selected and its
    // page shown.
    owner.onMessage = [this](UINT m, WPARAM w, LPARAM, LRESULT*) {
      // The low word of the wParam is the control's id and the high word the notification, so a
      // click reported by another control leaves the selection alone.
      if (m == WM_COMMAND && w == MAKEWPARAM(kSelectorId, BN_CLICKED)) {
        int i = selector.HitTest();
        // With no row under the cursor, both the selected row and the shown page stay as they
        // were.
        if (i != -1) {
          selector.SetCurSel(i);
          container.ShowPage(i);
        }
      }
      return false;
    };
    ASSERT_TRUE(owner.CreateTop(CRect(0, 0, 400, 220)));
    ASSERT_TRUE(selector.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 110, 110), &owner, kSelectorId));
    ASSERT_TRUE(container.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(120, 10, 320, 160), &owner, kContainerId));
    // The 10 x 10 size is only a placeholder; AddPage gives a page its real place. As the pages
    // are the owner's children, their rectangles are in the owner's coordinates.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pages[i].CreateChild(&owner, CRect(0, 0, 10, 10), 1100 + i));
    Pump();
  }
  void TearDown() override { CursorAway(); }
  void ClickSelector(int x, int y) {
    // The selector stands at (10, 10) in the owner, so its point (50, 30) is the owner's (60, 40).
    // The cursor has to be there before the click, because the owner's handler finds the row by
    // the cursor and not by the message.
    MoveTo(owner, QPoint(10 + x, 10 + y));
    QTest::mouseClick(selector.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    Pump();
  }
  CSpyWnd owner;
  CPageSelector selector;
  CPageContainer container;
  CSpyWnd pages[3];
};

TEST_F(PagesTest, SelectorRowsAre22PixelsAndAClickBelowTheLastChangesNothing) {
  // The control was created as BS_PUSHBUTTON; the owner-draw type is put in place by the class
  // itself.
  EXPECT_EQ(selector.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  EXPECT_EQ(selector.AddItem("音频设置"), 0);
  EXPECT_EQ(selector.AddItem("视频设置"), 1);
  EXPECT_EQ(selector.AddItem("其他"), 2);
  // Row i covers y from 1 + 22 * i up to, but not including, 23 + 22 * i. For i = 1 that is 23 to
  // 45; the sides leave one frame pixel each in the 100-pixel width.
  EXPECT_EQ(selector.m_items[1]->rect, CRect(1, 23, 99, 45));
  struct Case {
    int y, row;
  } cases[] = {{0, -1}, {1, 0}, {22, 0}, {23, 1}, {66, 2}, {67, -1}, {90, -1}};
  // The edges are half-open: y = 0 is the frame, 1 to 22 is row 0, 23 to 44 row 1, 45 to 66 row 2,
  // and 67 is the first line with no row.
  for (const Case& c : cases) EXPECT_EQ(selector.RowFromPoint(CPoint(50, c.y)), c.row) << c.y;
  EXPECT_EQ(selector.RowFromPoint(CPoint(500, 30)), 1);  // the horizontal place is not tested

  // Pages go in by the order of the rows, since the owner's handler passes the row number straight
  // to ShowPage.
  for (int i = 0; i < 3; ++i) container.AddPage(selector.m_items[static_cast<size_t>(i)]->caption, &pages[i]);
  selector.SetCurSel(0);
  container.ShowPage(0);
  ClickSelector(50, 67);  // exactly one pixel below the last row
  ClickSelector(50, 90);
  EXPECT_EQ(selector.GetCurSel(), 0);
  EXPECT_EQ(container.GetCurrentPage(), 0);
  ClickSelector(50, 30);
  EXPECT_EQ(selector.GetCurSel(), 1);
  EXPECT_EQ(container.GetCurrentPage(), 1);
  // State 2 is the plain look and 0 the selected one, so the row that lost the selection must
  // change as well as the one that gained it.
  EXPECT_EQ(selector.m_items[0]->state, 2u);
  EXPECT_EQ(selector.m_items[1]->state, 0u);
  EXPECT_TRUE(pages[1].IsWindowVisible());
  EXPECT_FALSE(pages[0].IsWindowVisible());

  // Space on the selector clicks it; the owner's HitTest decides by the cursor.
  CPoint over(50, 55);
  // y = 55 lies in row 2 (45 to 66). The key messages carry no mouse position, so the cursor
  // placed here is the sole source of the row.
  selector.ClientToScreen(&over);
  SetCursorPos(over.x, over.y);
  selector.SetFocus();
  // A button clicks when the space bar comes up again, so both halves of the key press are sent.
  selector.SendMessage(WM_KEYDOWN, VK_SPACE);
  selector.SendMessage(WM_KEYUP, VK_SPACE);
  EXPECT_EQ(selector.GetCurSel(), 2);
  EXPECT_EQ(container.GetCurrentPage(), 2);
}

TEST_F(PagesTest, HoverFollowsTheMouseButLeavesTheSelectedRowsLook) {
  selector.AddItem("音频设置");
  selector.AddItem("视频设置");
  selector.SetCurSel(0);
  Pump();
  // The expected colours are read from the control, so the checks are about which colour a row
  // gets and hold for other colour values too.
  QRgb selected = FromColorref(selector.m_crSelected), hover = FromColorref(selector.m_crHover),
       normal = FromColorref(selector.m_crNormal);
  // Samples the second pixel line of the row near its left edge, clear of the frame and the
  // caption.
  auto fillOf = [&](int row) { return Rgb(RenderToImage(&selector).pixel(3, 2 + row * 22)); };
  MoveTo(owner, QPoint(60, 20));  // over the selected row
  // The hover index does move to the selected row; it is the row's state that stays 0, so
  // selection wins over hover.
  EXPECT_EQ(selector.m_nHover, 0);
  EXPECT_EQ(selector.m_items[0]->state, 0u);
  EXPECT_EQ(fillOf(0), Rgb(selected));
  // The owner's (60, 40) is (50, 30) in the selector, which is row 1.
  MoveTo(owner, QPoint(60, 40));
  EXPECT_EQ(selector.m_items[1]->state, 1u);
  EXPECT_EQ(fillOf(1), Rgb(hover));
  EXPECT_EQ(fillOf(0), Rgb(selected));
  MoveTo(owner, QPoint(300, 200));  // off the control
  // Leaving resets the hover index and the tracking flag together, and row 1 goes from the hover
  // state 1 back to 2.
  EXPECT_EQ(selector.m_nHover, -1);
  EXPECT_FALSE(selector.m_bTracking);
  EXPECT_EQ(selector.m_items[1]->state, 2u);
  EXPECT_EQ(fillOf(1), Rgb(normal));
}

TEST_F(PagesTest, CaptionsStartWhereTheReferenceTextWouldBeCentred) {
  for (const char* c : {"音", "音频设置", "音频设置一个很长很长很长的标题"}) selector.AddItem(c);
  Pump();
  CClientDC dc(&selector);
  // The width must be measured in the selector's own font. The old font goes back before the
  // device context ends, as GDI expects.
  CFont* old = dc.SelectObject(&selector.m_font);
  CSize ref = dc.GetTextExtent(CString("aaaaaaaaaa"));
  dc.SelectObject(old);
  // One frame pixel plus half of what the reference text leaves of the 98 inner pixels. If it were
  // 70 wide, captions would start at 1 + 14 = 15.
  int start = 1 + (98 - ref.cx) / 2;
  QImage img = RenderToImage(&selector);
  QRgb fill = FromColorref(selector.m_crNormal);
  int first = -1;
  for (int row = 0; row < 3; ++row) {
    QRect area(1, 1 + row * 22, 98, 22);
    int ink = LeftmostInk(img, area, fill);
    // Ink may begin up to 3 pixels after the text origin, as glyphs carry some blank space on
    // their left.
    ASSERT_GE(ink, start) << row;
    EXPECT_LE(ink, start + 3) << row;
    // The first row sets the column and the others must match it exactly. That works because the
    // three captions begin with the same character and so have the same blank space before their
    // ink.
    if (first < 0) first = ink;
    EXPECT_EQ(ink, first) << row;
  }
  // The long caption is cut at the row's right edge: the frame column stays the frame's colour.
  EXPECT_EQ(Rgb(img.pixel(99, 1 + 2 * 22 + 11)), Rgb(FromColorref(selector.m_crBorder)));
}

TEST_F(PagesTest, ContainerPlacesShowsAndPaintsItsPages) {
  // A container that has no window refuses pages, as does a live one given a null page; both
  // report -1.
  CPageContainer unattached;
  EXPECT_EQ(unattached.AddPage("x", &pages[0]), -1);
  EXPECT_EQ(container.AddPage("x", nullptr), -1);
  EXPECT_EQ(container.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  // A page whose handler re-enters the container while it is shown (no lock to deadlock on).
  int added = 0;
  pages[1].onMessage = [&](UINT m, WPARAM w, LPARAM, LRESULT*) {
    // A nonzero wParam means the page is being shown, not hidden. The added flag lets the handler
    // add the third page just once, in the middle of ShowPage(1).
    if (m == WM_SHOWWINDOW && w && !added) added = container.AddPage("第三", &pages[2]);
    return false;
  };
  // The container spans (120, 10) to (320, 160), so the page area is 120 + 1 = 121, 10 + 1 + 23 +
  // 3 = 37, 320 - 1 = 319 and 160 - 1 - 3 = 156.
  EXPECT_EQ(container.AddPage("音频设置", &pages[0]), 0);
  EXPECT_EQ(container.AddPage("视频设置", &pages[1]), 1);
  // The page area: inside the 1-pixel frame, below the 23-pixel band and a 3-pixel gap, 3 pixels
  // above the bottom; in the owner's coordinates.
  EXPECT_EQ(ChildRect(owner, pages[0]), CRect(121, 37, 319, 156));
  // Adding pages selects none of them; the current index stays -1 until the first ShowPage.
  EXPECT_EQ(container.GetCurrentPage(), -1);
  container.ShowPage(0);
  EXPECT_TRUE(pages[0].IsWindowVisible());
  EXPECT_FALSE(pages[1].IsWindowVisible());
  // The page is hidden without the container's knowledge. If ShowPage did any work for the current
  // index, the page would reappear and the check below would fail.
  pages[0].ShowWindow(SW_HIDE);
  container.ShowPage(0);  // already shown: nothing
  container.ShowPage(7);
  container.ShowPage(-1);
  EXPECT_FALSE(pages[0].IsWindowVisible());
  EXPECT_EQ(container.GetCurrentPage(), 0);
  container.ShowPage(1);
  EXPECT_TRUE(pages[1].IsWindowVisible());
  // The nested AddPage returned the next free index, and the page it added was laid out like the
  // others.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(ChildRect(owner, pages[2]), CRect(121, 37, 319, 156));
  // Resized: the pages follow.
  container.SetWindowPos(nullptr, 0, 0, 240, 170, SWP_NOMOVE | SWP_NOZORDER);
  // The top left corner stays and the far edges follow the new size: 120 + 240 - 1 = 359 and 10 +
  // 170 - 4 = 176.
  EXPECT_EQ(ChildRect(owner, pages[1]), CRect(121, 37, 359, 176));
  // A resize moves the hidden pages too but must not show them.
  EXPECT_FALSE(pages[2].IsWindowVisible());

  // A press on the container sends nothing and shows no pressed state.
  owner.Clear();
  QTest::mouseClick(container.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
  Pump();
  EXPECT_EQ(owner.Count(WM_COMMAND), 0);

  // The pages lie over the container as its siblings, so they are hidden before the container's
  // own painting is examined.
  for (auto& p : pages) p.ShowWindow(SW_HIDE);
  container.Invalidate();
  Pump();
  QImage img = RenderToImage(&container);
  EXPECT_EQ(Rgb(img.pixel(120, 10)), Rgb(FromColorref(container.m_crCaption)));
  EXPECT_EQ(Rgb(img.pixel(120, 0)), Rgb(FromColorref(container.m_crBorder)));
  EXPECT_EQ(Rgb(img.pixel(120, 23)), Rgb(FromColorref(container.m_crBorder)));  // the separator
  EXPECT_EQ(Rgb(img.pixel(120, 100)), Rgb(FromColorref(container.m_crBody)));
  EXPECT_EQ(Rgb(img.pixel(0, 100)), Rgb(FromColorref(container.m_crBorder)));
  // The caption: white, from x = 20, inside the band.
  QRect white = NearBox(img, qRgb(255, 255, 255), QRect(1, 1, 238, 22), 60);
  ASSERT_FALSE(white.isEmpty());
  // The ink may start a few pixels after the text origin at 20, for the blank space in front of a
  // glyph.
  EXPECT_GE(white.left(), 20);
  EXPECT_LE(white.left(), 24);
  EXPECT_TRUE(ColourBox(img, qRgb(255, 255, 255), QRect(1, 24, 238, 140)).isEmpty());
}

// ---- CSkinEdit, CSkinGroupBox, CColorStatic -------------------------------------------------------

TEST(SkinEdit, TwoPixelFrameAndBackgroundByStateWhileTypingStillWorks) {
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 100)));
  CSkinEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 130, 34), &parent, 501));
  Pump();
  CRect client;
  edit.GetClientRect(&client);
  // The window is 120 x 24; two pixels of frame on each side leave 116 x 20 for the client area.
  EXPECT_EQ(client, CRect(0, 0, 116, 20));
  const QRgb border = FromColorref(SKIN_COLOR_FRAME), white = qRgb(255, 255, 255),
             grey = FromColorref(SKIN_COLOR_READONLY);
  // Forces a repaint, then samples a point far to the right in the empty edit, away from the frame
  // and the place where text begins.
  auto background = [&] {
    edit.Invalidate();
    Pump();
    return Rgb(RenderToImage(&edit).pixel(100, 12));
  };
  QImage img = RenderToImage(&edit);
  // The picture covers the whole window, frame included, so pixel (0, 0) is the outer ring and (1,
  // 1) the inner one.
  ASSERT_EQ(img.size(), QSize(120, 24));
  for (QPoint p : {QPoint(0, 0), QPoint(60, 0), QPoint(0, 12), QPoint(119, 23)}) EXPECT_EQ(Rgb(img.pixel(p)), Rgb(border));
  for (QPoint p : {QPoint(1, 1), QPoint(60, 1), QPoint(118, 22)}) EXPECT_EQ(Rgb(img.pixel(p)), Rgb(white));
  EXPECT_EQ(background(), Rgb(white));
  // The background helper is not used for this step, because its Invalidate would hide a control
  // that fails to repaint itself on the style change.
  edit.SetReadOnly(TRUE);
  Pump();
  EXPECT_EQ(Rgb(RenderToImage(&edit).pixel(100, 12)), Rgb(grey));  // EM_SETREADONLY repaints
  edit.SetReadOnly(FALSE);
  edit.EnableWindow(FALSE);
  EXPECT_EQ(background(), Rgb(grey));
  edit.EnableWindow(TRUE);
  EXPECT_EQ(background(), Rgb(white));

  // Qt reports a focus widget only within an active window, so the parent is activated before the
  // edit gets the focus.
  parent.SetActiveWindow();
  edit.SetFocus();
  Pump();
  // The keys go to the widget Qt itself names as focused, so the check also covers the focus
  // arriving at a widget that takes text.
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClicks(focus, "abc");
  Pump();
  EXPECT_EQ(edit.GetWindowText(), "abc");
}

TEST(SkinGroupBox, CaptionAtTwentyFiveInDarkBlueWithTheFrameInterruptedUnderIt) {
  CSpyWnd parent;
  ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 200)));
  CFont font;
  // A negative height asks for the character height in pixels, without the font's internal
  // leading. The same font object is measured below, so the expected line follows the real
  // metrics.
  font.CreateFont(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  CSkinGroupBox box;
  ASSERT_TRUE(box.Create("HHHH", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, CRect(10, 10, 210, 130), &parent, 502));
  box.SetFont(&font);
  Pump();
  QImage img = RenderToImage(&box);
  // The exact match takes just the fully covered pixels of the letters; the blended ones at their
  // edges are left out.
  QRect caption = ColourBox(img, FromColorref(SKIN_GROUP_CAPTION));
  ASSERT_FALSE(caption.isEmpty());
  EXPECT_GE(caption.left(), 20);
  EXPECT_LE(caption.left(), 23);
  EXPECT_GE(caption.top(), 5);
  CClientDC dc(&box);
  CFont* old = dc.SelectObject(&font);
  CSize size = dc.GetTextExtent(CString("HHHH"));
  dc.SelectObject(old);
  // The frame's top line runs through the middle of the caption, which starts at y = 5: a text 19
  // pixels high would put it at 5 + 9 = 14.
  int line = 5 + size.cy / 2;
  QRgb frame = FromColorref(SKIN_COLOR_FRAME);
  EXPECT_EQ(Rgb(img.pixel(150, line)), Rgb(frame));   // the top line beside the caption
  EXPECT_EQ(Rgb(img.pixel(0, 60)), Rgb(frame));        // the left side
  EXPECT_EQ(Rgb(img.pixel(100, 119)), Rgb(frame));     // the bottom
  // Under the caption the line is interrupted.
  EXPECT_TRUE(ColourBox(img, frame, QRect(20, line, size.cx, 1)).isEmpty());
}

// Each label is a parentless popup 22 pixels high, one wide enough for its text and one far too
// narrow.
TEST(ColorStatic, WhiteTextCentredOnBlueAndCutAtTheEdges) {
  struct Case {
    const char* text;
    int width;
  } cases[] = {{"会议主持人", 100}, {"会议主持人会议主持人会议主持人", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CColorStatic label;
    EXPECT_EQ(label.m_strText, "Static");
    // The text is put in the member while the window's own caption stays empty, so the ink found
    // below can come only from m_strText.
    label.m_strText = c.text;
    ASSERT_TRUE(label.CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), "", WS_POPUP | WS_VISIBLE,
                               CRect(50, 50, 50 + c.width, 72), nullptr, 0));
    Pump();
    QImage img = RenderToImage(&label);
    EXPECT_EQ(Rgb(img.pixel(1, 1)), Rgb(qRgb(100, 100, 255)));
    QRect ink;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (Near(img.pixel(x, y), qRgb(255, 255, 255), 30)) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // The middle of the ink is compared with the middle of the window: 50 or 20 across and 11
    // down, with 3 pixels of slack for uneven glyph margins.
    EXPECT_NEAR(ink.center().x(), c.width / 2, 3);
    EXPECT_NEAR(ink.center().y(), 11, 3);
    if (c.width == 40) {  // wider than the window: cut on both sides
      EXPECT_LE(ink.left(), 3);
      EXPECT_GE(ink.right(), 36);
    }
  }
}

// ---- CColorListCtrl and CSkinHeaderCtrl -----------------------------------------------------------

const QRgb kHeaderBack = qRgb(40, 90, 160);

// The parent records the header notifications in order of arrival, and the header paints from a
// bitmap of one known colour, so background pixels can be told from captions and separators.
class HeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSkinResources();
    // Registered after the standard resources, so that the header finds this plain image under the
    // id.
    QImage back(12, 25, QImage::Format_RGB32);
    back.fill(kHeaderBack);
    RegisterBitmapResource(IDB_HEADER_BACKGROUND, back);
    parent.onMessage = [this](UINT m, WPARAM, LPARAM l, LRESULT*) {
      // The header's notifications (HDN_*), passed on by the list.
      if (m == WM_NOTIFY) {
        UINT code = reinterpret_cast<NMHDR*>(l)->code;
        // Header codes count downwards from -300 and travel as unsigned values, so they are turned
        // back to int before the range from -300 to -399 is tested.
        if (static_cast<int>(code) <= -300 && static_cast<int>(code) > -400) codes.push_back(code);
      }
      return false;
    };
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 400, 200)));
  }
  // The widths 100, 40, 0 and 60 put the right edges at 100, 140, 140 and 200; the zero-width
  // column shares its edge with the one before it.
  void Columns(CListCtrl& list) {
    list.InsertColumn(0, "名称 Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, "一个很长很长的标题 A long caption", LVCFMT_LEFT, 40);
    list.InsertColumn(2, "零", LVCFMT_LEFT, 0);
    list.InsertColumn(3, "X", LVCFMT_LEFT, 60);
    Pump();
  }
  CSpyWnd parent;
  std::vector<UINT> codes;
};

TEST_F(HeaderTest, ColumnsShowTheBackgroundSeparatorsAndWhiteCutCaptions) {
  CColorListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 310, 150), &parent, 601));
  // Creating the list is enough to attach the header: from then on the list's header control is
  // the m_header member itself.
  EXPECT_TRUE(list.m_bHeaderSubclassed);
  EXPECT_EQ(list.GetHeaderCtrl(), &list.m_header);
  Columns(list);
  QImage img = RenderToImage(&list.m_header);
  int h = img.height();
  ASSERT_GT(h, 4);
  const QRgb white = qRgb(255, 255, 255);
  EXPECT_EQ(Rgb(img.pixel(5, h / 2)), Rgb(kHeaderBack));
  EXPECT_EQ(Rgb(img.pixel(99, h / 2)), 0u);    // separator at right - 1, in the default black pen
  EXPECT_EQ(Rgb(img.pixel(139, h / 2)), 0u);
  EXPECT_EQ(Rgb(img.pixel(199, h / 2)), 0u);
  QRect first = NearBox(img, white, QRect(1, 1, 98, h - 2), 60);
  ASSERT_FALSE(first.isEmpty());
  QRect cut = NearBox(img, white, QRect(100, 1, 39, h - 2), 60);  // the narrow column: cut with "..."
  ASSERT_FALSE(cut.isEmpty());
  // The cut caption must stop short of the separator at x = 139.
  EXPECT_LE(cut.right(), 138);
  EXPECT_FALSE(NearBox(img, white, QRect(140, 1, 59, h - 2), 60).isEmpty());  // "X"
  EXPECT_TRUE(NearBox(img, white, QRect(200, 1, 100, h - 2), 60).isEmpty());
  // Past the last column: the background; the frame light at the top left, dark at the bottom
  // right.
  EXPECT_EQ(Rgb(img.pixel(250, h / 2)), Rgb(kHeaderBack));
  EXPECT_EQ(Rgb(img.pixel(0, 0)), Rgb(FromColorref(GetSysColor(COLOR_3DHILIGHT))));
  EXPECT_EQ(Rgb(img.pixel(img.width() - 1, h - 1)), Rgb(FromColorref(GetSysColor(COLOR_3DSHADOW))));
}

TEST_F(HeaderTest, LayoutIsWidenedAndADividerDragStillResizesTheColumnAndReachesTheParent) {
  // An ordinary list of the same size and columns serves as the yardstick, so no absolute header
  // width is assumed.
  CListCtrl plain;
  ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 310, 150), &parent, 602));
  CColorListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 310, 150), &parent, 601));
  Columns(plain);
  Columns(list);
  CRect a, b;
  plain.GetHeaderCtrl()->GetWindowRect(&a);
  list.m_header.GetWindowRect(&b);
  EXPECT_EQ(b.Width(), a.Width() + 2 * GetSystemMetrics(SM_CXBORDER));

  QWidget* hw = list.m_header.GetWidget();
  int midY = b.Height() / 2;
  // Both lists share the parent and their set-up may have logged codes, so the log is emptied just
  // before the drag.
  codes.clear();
  // x = 100 is the divider at the right of column 0; dragging it 30 pixels to 130 makes the column
  // 130 wide.
  QTest::mousePress(hw, Qt::LeftButton, Qt::NoModifier, QPoint(100, midY));
  QTest::mouseMove(hw, QPoint(115, midY));
  QTest::mouseMove(hw, QPoint(130, midY));
  QTest::mouseRelease(hw, Qt::LeftButton, Qt::NoModifier, QPoint(130, midY));
  Pump();
  EXPECT_EQ(list.GetColumnWidth(0), 130);
  ASSERT_FALSE(codes.empty());
  // Just the first and last codes are fixed; what comes between them during the drag is left open.
  EXPECT_EQ(codes.front(), HDN_BEGINTRACK);
  EXPECT_EQ(codes.back(), HDN_ENDTRACK);
}

TEST_F(HeaderTest, CaptionsAreCutToEightyCharactersOnACharacterBoundary) {
  std::string ascii(100, 'a');
  EXPECT_EQ(CSkinHeaderCtrl::CutCaption(ascii), std::string(80, 'a'));
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "名";  // 3 bytes each
  // The limit counts characters: 80 of them at 3 bytes each make 240. A cut at 80 bytes would
  // split the 27th character, which starts at byte 78.
  EXPECT_EQ(CSkinHeaderCtrl::CutCaption(wide).size(), 240u);
  EXPECT_EQ(CSkinHeaderCtrl::CutCaption("短"), "短");
}

TEST_F(HeaderTest, TheHeaderIsLetGoWhenTheListGoesFirstOrLast) {
  {
    CColorListCtrl list;  // the object goes while the window lives
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 310, 150), &parent, 601));
    Columns(list);
  }
  auto* list = new CColorListCtrl;
  ASSERT_TRUE(list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 310, 150), &parent, 603));
  Columns(*list);
  // The handle is kept in a local, so that it can still be asked about after the list's window is
  // gone.
  HWND header = list->m_header.m_hWnd;
  list->DestroyWindow();  // the window goes first
  EXPECT_FALSE(IsWindow(header));
  // Here the destructor runs when the list and header windows no longer exist, the reverse of the
  // first case.
  delete list;
  // Lets leftover queued events run, so that one still pointing at the deleted list would show up
  // here.
  Pump();
}

}  // namespace
