// The skinned scroll view: sizes and bars, positions and clamping, drawing through the scroll
// origin, scroll messages, the wheel and the scroll-edge listener, on a view over a coded
// picture whose every pixel names its own coordinates.
#include <gtest/gtest.h>
#include <QTest>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "db_scroll_view.h"
#include "skin_manifest.h"
#include "generated_skins.h"
#include "ui_test_env.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

constexpr UINT kPictureId = 7401;
// Width and height must stay within 4096, because Coded keeps only four high bits for each
// coordinate. The largest here are 1599 >> 8 = 6 and 1199 >> 8 = 4.
constexpr int kPictureWidth = 1600, kPictureHeight = 1200;

// Pixel (x, y) of the coded picture: low bytes of x and y in red and green, their high bits in blue.
QRgb Coded(int x, int y) { return qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)); }
// Exact inverse of Coded. For (883, 583) the colour is red 115, green 71, blue 0x32, which gives
// back 115 + 3 * 256 and 71 + 2 * 256.
CPoint Decode(QRgb c) { return CPoint(qRed(c) | ((qBlue(c) >> 4) << 8), qGreen(c) | ((qBlue(c) & 0xF) << 8)); }

// Called from every SetUp, but the initializer of the static runs once per process, so the skin
// folder and the picture are made a single time.
void Prepare() {
  static bool done = [] {
    MakeGeneratedSkinFolder("ui_scrollview");
    QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    for (int y = 0; y < kPictureHeight; ++y) {
      // Format_RGB32 stores one 32-bit value per pixel, so a scan line can be written directly as
      // QRgb.
      auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < kPictureWidth; ++x) row[x] = Coded(x, y);
    }
    RegisterBitmapResource(kPictureId, picture);
    return true;
  }();
  (void)done;
}

class CCodedView : public CDBScrollView {
 public:
  // The fixture holds the view as a plain member, so nothing may delete the object when its window
  // is destroyed.
  CCodedView() { m_bAutoDelete = FALSE; }
  // Draws the whole picture at logical (0, 0) and never reads the scroll position. Any shift seen
  // on screen therefore comes from the viewport origin that OnPrepareDC sets.
  void OnDraw(CDC* dc) override {
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&m_picture);
    dc->BitBlt(0, 0, kPictureWidth, kPictureHeight, &memory, 0, 0, SRCCOPY);
    // The picture has to leave the memory DC before the DC dies, since a bitmap can be selected
    // into only one DC at a time and the next draw selects it again.
    memory.SelectObject(old);
  }
  using CDBScrollView::m_sizePageDev;
  CBitmap m_picture;
};

// Counts the notices; may move the view as the whiteboard frame does (to another sub-page).
class CCountingListener : public CScrollEdgeListener {
 public:
  int bottom = 0;
  int top = 0;
  // Null means count only. When set, the callbacks scroll this view while it is still handling the
  // request that triggered them.
  CDBScrollView* moveView = nullptr;
  void OnScrollAtBottom() override {
    ++bottom;
    if (moveView) moveView->ScrollToPosition(0, 10);
  }
  void OnScrollAtTop() override {
    ++top;
    if (moveView) moveView->ScrollToPosition(0, moveView->GetVScrollLimit() - 10);
  }
};

class ScrollViewTest : public ::testing::Test {
 protected:
  // The picture is loaded before the window exists, so that the first paint, delivered at the
  // latest by Pump, already has something to draw. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    Prepare();
    ASSERT_TRUE(view.m_picture.LoadBitmap(kPictureId));
    ASSERT_TRUE(parent.CreateTop(CRect(50, 50, 650, 550)));
    ASSERT_TRUE(view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), &parent, 1));
    Pump();
  }
  // The listener and the wheel setting belong to no single view and would carry over into the next
  // test. The listeners are locals of the test bodies, already gone by now, so the pointer must be
  // cleared even when a test stopped early.
  void TearDown() override {
    CDBScrollView::SetScrollEdgeListener(nullptr);
    SystemParametersInfo(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);
  }
  // Shows content larger than the window in both directions. Zero sizes leave the page and line
  // steps for the view to choose.
  void Big(CSize page = CSize(0, 0), CSize line = CSize(0, 0)) {
    view.SetScrollSizes(MM_TEXT, CSize(kPictureWidth, kPictureHeight), page, line);
    Pump();
  }
  CSize Client() {
    CRect r;
    view.GetClientRect(&r);
    return r.Size();
  }
  // Every sampled client pixel shows the picture at the scroll position plus its own place.
  void ExpectContentAtPosition(const char* when) {
    SCOPED_TRACE(when);
    // Pending paints have to run first, or the backing store would still show the previous
    // position.
    Pump();
    QImage img = GetBackingStore(&view);
    CPoint pos = view.GetScrollPosition();
    // Under MM_TEXT one logical unit is one device pixel, so both positions must be equal.
    EXPECT_EQ(pos, view.GetDeviceScrollPosition());
    CSize client = Client();
    // Mismatches are counted and reported once, because a wrong shift would otherwise print a
    // failure for each of the many sampled pixels.
    int wrong = 0;
    for (int y = 0; y < client.cy; y += 7)
      for (int x = 0; x < client.cx; x += 7)
        if (Decode(img.pixel(x, y)) != CPoint(pos.x + x, pos.y + y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "at position " << pos.x << ", " << pos.y;
  }
  // The delta goes in the high word and the keys in the low word. WM_MOUSEWHEEL carries screen
  // coordinates, hence the window rectangle rather than the client one. The result tells whether
  // the view handled the message.
  LRESULT Wheel(short delta, UINT keys = 0) {
    CRect r;
    view.GetWindowRect(&r);
    return view.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(keys, delta), MAKELPARAM(r.left + 10, r.top + 10));
  }

  // Declared before the view, so it is destroyed after it and the child never outlives its parent.
  CSpyWnd parent;
  CCodedView view;
};

TEST_F(ScrollViewTest, ContentThatFitsHasNoBarsAndStaysAtTheOrigin) {
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 0));
  EXPECT_FALSE(view.m_hBar.IsVisible());
  EXPECT_FALSE(view.m_vBar.IsVisible());
  view.SetScrollSizes(MM_TEXT, CSize(300, 200));
  Pump();
  EXPECT_FALSE(view.m_hBar.IsVisible());
  EXPECT_FALSE(view.m_vBar.IsVisible());
  EXPECT_EQ(Client(), CSize(400, 300));
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 0));
  // Scroll requests find nothing to scroll.
  view.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  // SB_BOTTOM has the same value as SB_RIGHT, so on WM_HSCROLL it asks for the right end.
  view.SendMessage(WM_HSCROLL, SB_BOTTOM, 0);
  view.ScrollToPosition(50, 50);
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 0));
  // Content that stops fitting gets its bars; fitting again scrolls back to the origin.
  Big();
  // Moves away from the origin first; otherwise the return to (0, 0) below would prove nothing.
  view.ScrollToPosition(700, 500);
  view.SetScrollSizes(MM_TEXT, CSize(300, 200));
  Pump();
  EXPECT_FALSE(view.m_vBar.IsVisible());
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 0));
  EXPECT_EQ(Client(), CSize(400, 300));
  view.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 0));
}

TEST_F(ScrollViewTest, ZeroPageAndLineBecomeTenthsAndBarsTakeTheirRoom) {
  Big();
  int mode = 0;
  CSize total, page, line;
  view.GetDeviceScrollSizes(mode, total, page, line);
  EXPECT_EQ(mode, MM_TEXT);
  EXPECT_EQ(total, CSize(1600, 1200));
  // A tenth of the total: 1600 / 10 and 1200 / 10. The line is in turn a tenth of the page, 16 and
  // 12.
  EXPECT_EQ(page, CSize(160, 120));
  EXPECT_EQ(line, CSize(16, 12));
  EXPECT_TRUE(view.m_hBar.IsVisible());
  EXPECT_TRUE(view.m_vBar.IsVisible());
  // Each bar takes 16 pixels from the 400 x 300 window.
  EXPECT_EQ(Client(), CSize(384, 284));
  EXPECT_EQ(view.GetScrollBarSizes(), CSize(16, 16));
  // The bars' pages are the client area, whether they were shown before or not.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(view.m_hBar.m_nPage, 384);
    EXPECT_EQ(view.m_vBar.m_nPage, 284);
    // The limit is total - 1 - page: 1599 - 384 = 1215 across and 1199 - 284 = 915 down. Other
    // tests use these two numbers directly.
    EXPECT_EQ(view.m_hBar.GetScrollLimit(), 1599 - 384);
    EXPECT_EQ(view.GetVScrollLimit(), 1199 - 284);
    // Sets the sizes again while the bars are already visible. The explicit 50 x 40 page changes
    // the scroll step only; the second round expects the bars' pages to remain 384 and 284.
    Big(CSize(50, 40), CSize(5, 4));
  }
  view.GetDeviceScrollSizes(mode, total, page, line);
  EXPECT_EQ(page, CSize(50, 40));
  EXPECT_EQ(line, CSize(5, 4));
  view.MoveWindow(0, 0, 500, 400);
  Pump();
  EXPECT_EQ(Client(), CSize(484, 384));
  EXPECT_EQ(view.m_hBar.m_nPage, 484);
  EXPECT_EQ(view.m_vBar.m_nPage, 384);
}

TEST_F(ScrollViewTest, ScrollToPositionClampsToTheLimits) {
  Big();
  // Each axis is clamped on its own: 5000 becomes 1215 while -20 becomes 0.
  view.ScrollToPosition(5000, -20);
  EXPECT_EQ(view.GetScrollPosition(), CPoint(1215, 0));
  view.ScrollToPosition(-5, 5000);
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 915));
  CPoint out;
  view.ScrollToPosition(CPoint(300, 200));
  view.GetScrollPosition(&out);
  EXPECT_EQ(out, CPoint(300, 200));
  ExpectContentAtPosition("after clamped moves");
}

TEST_F(ScrollViewTest, PrepareDcShiftsTheDrawingByThePosition) {
  Big();
  view.ScrollToPosition(500, 300);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  view.OnPrepareDC(&dc);
  EXPECT_EQ(dc.GetViewportOrg(), CPoint(-500, -300));
  // Forces the whole client area through OnDraw, so the check covers a full repaint and not just
  // what scrolling left on screen.
  view.Invalidate();
  ExpectContentAtPosition("repainted at (500, 300)");
  QImage img = GetBackingStore(&view);
  EXPECT_EQ(Decode(img.pixel(0, 0)), CPoint(500, 300));
  // The last client pixel of 384 x 284: 500 + 383 and 300 + 283.
  EXPECT_EQ(Decode(img.pixel(383, 283)), CPoint(883, 583));
}

TEST_F(ScrollViewTest, ScrollMessagesMoveByLinePageThumbAndToTheEnds) {
  Big();
  view.ScrollToPosition(400, 400);
  ExpectContentAtPosition("start");
  struct Step {
    UINT message;
    UINT code;
    int pos;
    CPoint expect;
  };
  // The steps are cumulative, each starting where the one before ended. With lines of 16 x 12 and
  // pages of 160 x 120, y goes 400, 412, 400, 520, then x goes 400 - 160 = 240 and 240 + 16 = 256.
  // SB_ENDSCROLL moves nothing.
  const Step steps[] = {
      {WM_VSCROLL, SB_LINEDOWN, 0, CPoint(400, 412)}, {WM_VSCROLL, SB_LINEUP, 0, CPoint(400, 400)},
      {WM_VSCROLL, SB_PAGEDOWN, 0, CPoint(400, 520)}, {WM_HSCROLL, SB_PAGEUP, 0, CPoint(240, 520)},
      {WM_HSCROLL, SB_LINEDOWN, 0, CPoint(256, 520)}, {WM_VSCROLL, SB_THUMBTRACK, 77, CPoint(256, 77)},
      {WM_VSCROLL, SB_BOTTOM, 0, CPoint(256, 915)},   {WM_HSCROLL, SB_BOTTOM, 0, CPoint(1215, 915)},
      {WM_VSCROLL, SB_TOP, 0, CPoint(1215, 0)},       {WM_HSCROLL, SB_TOP, 0, CPoint(0, 0)},
      {WM_VSCROLL, SB_ENDSCROLL, 0, CPoint(0, 0)},
  };
  for (const Step& s : steps) {
    // Posted, as the whiteboard view's arrow keys do.
    view.PostMessage(s.message, MAKEWPARAM(s.code, s.pos), 0);
    Pump();
    EXPECT_EQ(view.GetScrollPosition(), s.expect) << s.message << " " << s.code;
    ExpectContentAtPosition("after a scroll message");
  }
}

// A page taller than 65535 pixels (a long document zoomed in): dragging the thumb to the bottom
// reaches the bottom, although the bar's SB_THUMBTRACK carries only the low 16 bits.
TEST_F(ScrollViewTest, ThumbDragsPast65535ReachTheView) {
  view.SetScrollSizes(MM_TEXT, CSize(kPictureWidth, 200000));
  Pump();
  ASSERT_TRUE(view.m_vBar.IsVisible());
  const CRect thumb = view.m_vBar.GetThumbRect();
  // Two pixels below the thumb's top edge; the later move to the middle adds the same 2 to keep
  // the grab offset.
  const CPoint grab((thumb.left + thumb.right) / 2, thumb.top + 2);
  QTest::mousePress(view.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(grab.x, grab.y));
  // 600 pixels is more than the height of the view, so the thumb is pushed against the end of its
  // track.
  QTest::mouseMove(view.GetWidget(), QPoint(grab.x, grab.y + 600));
  Pump();
  EXPECT_GT(view.GetVScrollLimit(), 65535);
  EXPECT_EQ(view.GetScrollPosition().y, view.GetVScrollLimit());
  EXPECT_EQ(view.m_vBar.GetPos(), view.GetVScrollLimit());
  // Half way down: the view follows the thumb there too.
  QTest::mouseMove(view.GetWidget(), QPoint(grab.x, thumb.top + 2 + (view.m_vBar.GetStripRect().Height() - 32) / 2));
  Pump();
  SCROLLINFO info;
  ASSERT_TRUE(view.m_vBar.GetScrollInfo(&info, SIF_TRACKPOS));
  EXPECT_GT(info.nTrackPos, 65535);
  // The position is compared with what the bar reports, since the exact value half way down
  // depends on how thumb pixels round to positions.
  EXPECT_EQ(view.GetScrollPosition().y, info.nTrackPos);
  QTest::mouseRelease(view.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(grab.x, grab.y));
  Pump();
}

TEST_F(ScrollViewTest, DevicePositionsPastTheLimitMoveTheContentOnlyAsFarAsTheBars) {
  Big();
  view.ScrollToPosition(1000, 800);
  ExpectContentAtPosition("near the end");
  // Only 215 and 115 pixels are left to scroll. Shifting the content by the requested 4000 and
  // 4200 would make it disagree with the bars, which the pixel check would catch.
  view.ScrollToDevicePosition(CPoint(5000, 5000));
  EXPECT_EQ(view.GetDeviceScrollPosition(), CPoint(1215, 915));
  ExpectContentAtPosition("past the end");
  view.ScrollToDevicePosition(CPoint(-300, -300));
  EXPECT_EQ(view.GetDeviceScrollPosition(), CPoint(0, 0));
  ExpectContentAtPosition("before the start");
}

struct WheelCase {
  const char* name;
  UINT lines;
  int line;  // line height; the page is 100
  // 120 is one notch; negative values scroll down.
  short delta;
  UINT keys;
  BOOL handled;
  // Expected change of the vertical position, positive downwards.
  int moved;
};

TEST_F(ScrollViewTest, WheelScrollsLinesCappedAtAPageOrAPage) {
  // The distance is notches * lines * line height, at most one page of 100: 3 * 20 = 60, but 3 *
  // 40 = 120 and 2 * 3 * 20 = 120 both become 100. WHEEL_PAGESCROLL has the same bits as -1, so a
  // single line up must not be mistaken for it. With Shift or Control the view stays put and
  // returns FALSE.
  const WheelCase cases[] = {
      {"one line down", 1, 20, -120, 0, TRUE, 20},
      {"one line up, not a page", 1, 20, 120, 0, TRUE, -20},
      {"three lines down", 3, 20, -120, 0, TRUE, 60},
      {"three lines up", 3, 20, 120, 0, TRUE, -60},
      {"three long lines: a page", 3, 40, -120, 0, TRUE, 100},
      {"three long lines up: a page", 3, 40, 120, 0, TRUE, -100},
      {"two notches capped at a page", 3, 20, -240, 0, TRUE, 100},
      {"page scroll down", WHEEL_PAGESCROLL, 20, -120, 0, TRUE, 100},
      {"page scroll up", WHEEL_PAGESCROLL, 20, 120, 0, TRUE, -100},
      {"shift", 3, 20, -120, MK_SHIFT, FALSE, 0},
      {"control", 3, 20, -120, MK_CONTROL, FALSE, 0},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.name);
    SystemParametersInfo(SPI_SETWHEELSCROLLLINES, c.lines, nullptr, 0);
    EXPECT_EQ(GetWheelScrollLines(), c.lines);
    Big(CSize(100, 100), CSize(c.line, c.line));
    // Leaves more than a page of room both ways, so the limits 0 and 915 cannot hide a wrong
    // distance.
    view.ScrollToPosition(300, 400);
    EXPECT_EQ(Wheel(c.delta, c.keys), c.handled);
    EXPECT_EQ(view.GetScrollPosition(), CPoint(300, 400 + c.moved));
    ExpectContentAtPosition("after the wheel");
  }
}

TEST_F(ScrollViewTest, WheelScrollsSidewaysWhenOnlyTheHorizontalBarIsShown) {
  SystemParametersInfo(SPI_SETWHEELSCROLLLINES, 2, nullptr, 0);
  // The height of 200 still fits in the 284 pixels left above the horizontal bar, so no vertical
  // bar appears.
  view.SetScrollSizes(MM_TEXT, CSize(1600, 200), CSize(100, 100), CSize(10, 10));
  Pump();
  ASSERT_TRUE(view.m_hBar.IsVisible());
  ASSERT_FALSE(view.m_vBar.IsVisible());
  view.ScrollToPosition(500, 0);
  EXPECT_TRUE(Wheel(-120));
  // Two lines of 10 move x from 500 to 520.
  EXPECT_EQ(view.GetScrollPosition(), CPoint(520, 0));
  // Nothing to scroll at all: not handled.
  view.SetScrollSizes(MM_TEXT, CSize(100, 100));
  Pump();
  EXPECT_FALSE(Wheel(-120));
}

struct EdgeCase {
  const char* name;
  int startY;  // -1: the vertical limit
  UINT message;
  UINT code;
  int pos;  // for SB_THUMBTRACK; -1: the vertical limit
  // Expected number of notices at each edge.
  int bottom, top;
};

TEST_F(ScrollViewTest, EdgeListenerHearsOnlyRequestsThatPushPastAnEdge) {
  Big();
  const int limit = view.GetVScrollLimit();
  ASSERT_EQ(limit, 915);
  // Only line and page requests that would go past a vertical edge count. Requests for a definite
  // place, such as SB_TOP or a thumb position, give no notice even when the view is already there,
  // and neither does sideways scrolling.
  const EdgeCase cases[] = {
      {"down at the bottom", -1, WM_VSCROLL, SB_LINEDOWN, 0, 1, 0},
      {"page down at the bottom", -1, WM_VSCROLL, SB_PAGEDOWN, 0, 1, 0},
      {"up from the bottom", -1, WM_VSCROLL, SB_LINEUP, 0, 0, 0},
      {"up at the top", 0, WM_VSCROLL, SB_LINEUP, 0, 0, 1},
      {"to the top at the top: no move", 0, WM_VSCROLL, SB_TOP, 0, 0, 0},
      {"down from the top", 0, WM_VSCROLL, SB_LINEDOWN, 0, 0, 0},
      {"sideways at the top", 0, WM_HSCROLL, SB_LINEUP, 0, 0, 0},
      {"sideways at the bottom", -1, WM_HSCROLL, SB_LINEDOWN, 0, 0, 0},
      {"thumb held at the bottom", -1, WM_VSCROLL, SB_THUMBTRACK, -1, 0, 0},
      {"thumb held at the top", 0, WM_VSCROLL, SB_THUMBTRACK, 0, 0, 0},
      {"down in the middle", 400, WM_VSCROLL, SB_LINEDOWN, 0, 0, 0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh listener for each case starts the counts at zero. It is unregistered at the end of
    // the loop body, before it goes out of scope.
    CCountingListener listener;
    CDBScrollView::SetScrollEdgeListener(&listener);
    // Runs with the listener already registered, so the zero counts in the table also show that
    // positioning at an edge gives no notice.
    view.ScrollToPosition(0, c.startY < 0 ? limit : c.startY);
    int pos = c.pos < 0 ? limit : c.pos;
    view.SendMessage(c.message, MAKEWPARAM(c.code, pos), 0);
    EXPECT_EQ(listener.bottom, c.bottom);
    EXPECT_EQ(listener.top, c.top);
    CDBScrollView::SetScrollEdgeListener(nullptr);
  }
  // The wheel too.
  CCountingListener listener;
  CDBScrollView::SetScrollEdgeListener(&listener);
  view.ScrollToPosition(0, limit);
  Wheel(-120);
  EXPECT_EQ(listener.bottom, 1);
  // No listener: nothing is called and scrolling works.
  CDBScrollView::SetScrollEdgeListener(nullptr);
  view.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
  // One default line of 12 up from 915, so 903.
  EXPECT_EQ(view.GetScrollPosition().y, limit - 12);
  EXPECT_EQ(listener.bottom, 1);
}

TEST_F(ScrollViewTest, ListenerThatMovesTheViewLeavesBarsAndContentInAgreement) {
  Big();
  CCountingListener listener;
  listener.moveView = &view;
  CDBScrollView::SetScrollEdgeListener(&listener);
  // The x of 300 matters: the listener moves to x = 0, so the content jumps on both axes within
  // one vertical request.
  view.ScrollToPosition(300, view.GetVScrollLimit());
  ExpectContentAtPosition("at the bottom");
  view.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(listener.bottom, 1);
  // Where the listener put it, without the request's old line on top.
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, 10));
  // The bar must agree as well. Adding the request's line of 12 after the callback would give 22.
  EXPECT_EQ(view.m_vBar.GetPos(), 10);
  ExpectContentAtPosition("moved by the listener to the next page");
  view.ScrollToPosition(0, 0);
  view.SendMessage(WM_VSCROLL, SB_PAGEUP, 0);
  EXPECT_EQ(listener.top, 1);
  // 915 - 10 = 905, with no page of 120 taken off after the callback.
  EXPECT_EQ(view.GetScrollPosition(), CPoint(0, view.GetVScrollLimit() - 10));
  ExpectContentAtPosition("moved by the listener to the previous page");
}

TEST_F(ScrollViewTest, CalcWindowRectAddsTheBarsTheContentNeedsOutside) {
  Big();
  CRect r(0, 0, 300, 200);
  view.CalcWindowRect(&r, adjustOutside);
  // Both bars are needed, so the right and bottom edges each grow by 16.
  EXPECT_EQ(r, CRect(0, 0, 316, 216));
  view.SetScrollSizes(MM_TEXT, CSize(1600, 100));
  r = CRect(0, 0, 300, 200);
  view.CalcWindowRect(&r, adjustOutside);
  // Only the horizontal bar is needed now, so just the height grows.
  EXPECT_EQ(r, CRect(0, 0, 300, 216));
  r = CRect(0, 0, 300, 200);
  view.CalcWindowRect(&r, adjustBorder);
  // With adjustBorder the rectangle comes back unchanged, although the content still needs a bar.
  EXPECT_EQ(r, CRect(0, 0, 300, 200));
}

}  // namespace
