// The list box of the window layer: owner-drawn fixed rows with item data, strings, selection by
// mouse and keys, notifications, the non-client scroll bar, and a parent that destroys the list
// while hearing from it.
#include <gtest/gtest.h>

#include <QTest>

#include "ui_test_env.h"

using namespace uitest;

namespace {

// Puts a list box under a spy parent window and checks what the parent is asked, what it is told
// and where the rows land. The fixture's parent answers the measure, draw and colour messages and
// logs what reaches it. The tests act through Qt mouse events or window messages sent straight to
// the list, then compare the list's own answers with the log, the recorded rows or a rendered
// picture. Rows are recorded while a paint is processed, so the message queue has to be pumped
// before they are read.
constexpr UINT kId = 901;

// Holds copies, because the structure behind the lParam of WM_DRAWITEM belongs to the sender and
// is good only during the call.
struct Drawn {
  UINT item;
  uintptr_t data;
  CRect rect;
  UINT state;
};

class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 300, 200)));
    // Returns true where an answer has been put in *r, and false for everything else.
    parent.onMessage = [this](UINT m, WPARAM, LPARAM l, LRESULT* r) {
      if (m == WM_MEASUREITEM) {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        ++measured;
        measuredType = mis->CtlType;
        // Twenty pixels a row is the base of the position arithmetic in the owner-drawn tests.
        mis->itemHeight = 20;
        *r = TRUE;
        return true;
      }
      if (m == WM_DRAWITEM) {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        EXPECT_EQ(dis->CtlType, static_cast<UINT>(ODT_LISTBOX));
        EXPECT_EQ(dis->CtlID, kId);
        drawn.push_back({dis->itemID, dis->itemData, CRect(dis->rcItem), dis->itemState});
        *r = TRUE;
        return true;
      }
      // The brush has no handle until a test creates it, so in the other tests this branch is
      // passed over.
      if (m == WM_CTLCOLORLISTBOX && brush.m_hObject) {
        *r = reinterpret_cast<LRESULT>(static_cast<HBRUSH>(brush));
        return true;
      }
      return false;
    };
    Pump();
  }
  // The rows drawn by the next paint.
  std::vector<Drawn> Paint(CListBox& list) {
    // Cleared first, so that rows from an earlier paint are not counted again.
    drawn.clear();
    list.Invalidate();
    Pump();
    return drawn;
  }
  int Notes(UINT code) const {
    int n = 0;
    // WM_COMMAND carries the control id in the low word of wParam and the notification code in the
    // high word, so one comparison checks both.
    for (const Logged& e : parent.log)
      if (e.message == WM_COMMAND && e.wParam == MAKEWPARAM(kId, code)) ++n;
    return n;
  }
  void Click(CListBox& list, CPoint p, bool twice = false) {
    // The first move stops one pixel off, so the second is a real movement even if the pointer
    // already stood at p.
    QTest::mouseMove(list.GetWidget(), QPoint(p.x + 1, p.y + 1));
    QTest::mouseMove(list.GetWidget(), QPoint(p.x, p.y));
    if (twice) QTest::mouseDClick(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
    else QTest::mouseClick(list.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
    Pump();
  }
  CSpyWnd parent;
  int measured = 0;
  UINT measuredType = 0;
  std::vector<Drawn> drawn;
  CBrush brush;
};

// Without LBS_HASSTRINGS an owner-drawn list keeps the pointer given to AddString as the item's
// data. LBS_NOINTEGRALHEIGHT keeps the height asked for instead of rounding it to whole rows.
const DWORD kOwnerDrawn = WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;

TEST_F(ListBoxTest, OwnerDrawnRowsWithItemDataAreMeasuredOnceAndDrawnWhereTheListSaysTheyAre) {
  CListBox list;
  ASSERT_TRUE(list.Create(kOwnerDrawn, CRect(10, 10, 130, 100), &parent, kId));  // 90 high: 4.5 rows
  EXPECT_EQ(measured, 1);
  EXPECT_EQ(measuredType, static_cast<UINT>(ODT_LISTBOX));
  EXPECT_EQ(list.GetItemHeight(0), 20);
  // These are numbers dressed as pointers; nothing may read them as text.
  for (uintptr_t d : {100u, 101u, 102u}) list.AddString(reinterpret_cast<const char*>(d));
  list.SetCurSel(1);
  std::vector<Drawn> rows = Paint(list);
  ASSERT_EQ(rows.size(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].item, i);
    EXPECT_EQ(rows[i].data, 100u + i);
    // The width is 130 - 10 = 120, and row 2, for example, spans 40 to 60.
    EXPECT_EQ(rows[i].rect, CRect(0, static_cast<int>(i) * 20, 120, static_cast<int>(i) * 20 + 20));
    EXPECT_EQ((rows[i].state & ODS_SELECTED) != 0, i == 1);
  }
  // Insert at the top and at the end, delete one: the selection follows its row, and the
  // rectangles, the hit test and the rows drawn agree.
  EXPECT_EQ(list.InsertString(0, reinterpret_cast<const char*>(uintptr_t{99})), 0);
  // Index -1 appends. Three rows and the one put at the top make four, so the new row gets index
  // 4.
  EXPECT_EQ(list.InsertString(-1, reinterpret_cast<const char*>(uintptr_t{103})), 4);
  // Returns the number of rows left. The data goes from 99, 100, 101, 102, 103 to 99, 101, 102,
  // 103, and the selected 101 moves from index 2 back to 1.
  EXPECT_EQ(list.DeleteString(1), 4);
  EXPECT_EQ(list.DeleteString(9), LB_ERR);
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(list.GetItemData(1), 101u);
  EXPECT_EQ(measured, 1);  // fixed rows: never measured again
  rows = Paint(list);
  ASSERT_EQ(rows.size(), 4u);  // the last one in part
  const uintptr_t order[] = {99, 101, 102, 103};
  for (const Drawn& d : rows) {
    SCOPED_TRACE(d.item);
    EXPECT_EQ(d.data, order[d.item]);
    CRect r;
    ASSERT_NE(list.GetItemRect(static_cast<int>(d.item), &r), LB_ERR);
    EXPECT_EQ(r, d.rect);
    // Preset to the opposite of the expected answer, so a call that left it alone would fail the
    // check.
    BOOL outside = TRUE;
    EXPECT_EQ(list.ItemFromPoint(CPoint(5, r.top + 3), outside), d.item);
    EXPECT_FALSE(outside);
  }
  BOOL outside = FALSE;
  EXPECT_EQ(list.ItemFromPoint(CPoint(5, 500), outside), 3u);  // the nearest row, outside
  EXPECT_TRUE(outside);
  // With no strings stored, the search compares the data value itself.
  EXPECT_EQ(list.FindString(-1, reinterpret_cast<const char*>(uintptr_t{102})), 2);
  EXPECT_EQ(list.FindString(-1, reinterpret_cast<const char*>(uintptr_t{7})), LB_ERR);
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurSel(), -1);
  EXPECT_TRUE(Paint(list).empty());
}

TEST_F(ListBoxTest, ClicksAndArrowKeysSelectAndNotifyADoubleClickReportsItself) {
  CListBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, CRect(10, 10, 130, 150), &parent,
                          kId));
  for (const char* s : {"甲 first", "乙 second", "丙 third"}) list.AddString(s);
  // Fixes the rows at 20 pixels, so that y 30 falls in row 1, y 50 in row 2 and y 90 below the
  // third and last row.
  list.SetItemHeight(0, 20);
  Pump();
  parent.Clear();
  Click(list, CPoint(30, 30));
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(Notes(LBN_SELCHANGE), 1);
  EXPECT_EQ(CWnd::GetFocus(), &list);
  list.SendMessage(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(list.GetCurSel(), 2);
  list.SendMessage(WM_KEYDOWN, VK_DOWN);  // at the end: no move, no notification
  EXPECT_EQ(list.GetCurSel(), 2);
  list.SendMessage(WM_KEYDOWN, VK_UP);
  list.SendMessage(WM_KEYDOWN, VK_UP);
  EXPECT_EQ(list.GetCurSel(), 0);
  // One from the click, one from the first Down and two from the Ups; the Down at the end adds
  // none.
  EXPECT_EQ(Notes(LBN_SELCHANGE), 4);
  Click(list, CPoint(30, 90));  // below the last row: nothing
  EXPECT_EQ(list.GetCurSel(), 0);
  EXPECT_EQ(Notes(LBN_SELCHANGE), 4);
  Click(list, CPoint(30, 50), true);
  EXPECT_EQ(list.GetCurSel(), 2);
  EXPECT_EQ(Notes(LBN_DBLCLK), 1);
  CString text;
  list.GetText(1, text);
  EXPECT_EQ(text, "乙 second");
  EXPECT_EQ(list.FindString(-1, "丙"), 2);
  EXPECT_EQ(list.FindString(2, "甲 F"), 0);  // after the start, wrapping, case-insensitive
  list.SetCurSel(-1);
  EXPECT_EQ(list.GetCurSel(), -1);

  // Without LBS_NOTIFY the parent hears nothing.
  CListBox quiet;
  ASSERT_TRUE(quiet.Create(WS_CHILD | WS_VISIBLE, CRect(150, 10, 250, 150), &parent, kId + 1));
  quiet.AddString("a");
  parent.Clear();
  // With nothing selected, Down goes to the first row.
  quiet.SendMessage(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(quiet.GetCurSel(), 0);
  EXPECT_EQ(parent.Count(WM_COMMAND), 0);
}

TEST_F(ListBoxTest, MoreRowsThanFitShowTheBarAndTheWheelAndTheBarScrollByRows) {
  CListBox list;
  ASSERT_TRUE(list.Create(kOwnerDrawn, CRect(10, 10, 130, 110), &parent, kId));  // 5 rows
  // Five rows of 20 fill the 100 pixels exactly, so no bar is due yet. The first value is a null
  // pointer, which still counts as a row.
  for (uintptr_t d = 0; d < 5; ++d) list.AddString(reinterpret_cast<const char*>(d));
  Pump();
  EXPECT_FALSE(list.GetStyle() & WS_VSCROLL);
  for (uintptr_t d = 5; d < 20; ++d) list.AddString(reinterpret_cast<const char*>(d));
  Pump();
  EXPECT_TRUE(list.GetStyle() & WS_VSCROLL);
  CRect client;
  list.GetClientRect(&client);
  EXPECT_EQ(client.Width(), 120 - GetSystemMetrics(SM_CXVSCROLL));
  CPoint centre(60, 60);
  // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages of the client area.
  list.ClientToScreen(&centre);
  list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(centre.x, centre.y));
  // One notch towards the user moves three rows.
  EXPECT_EQ(list.GetTopIndex(), 3);
  std::vector<Drawn> rows = Paint(list);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].item, 3u);
  EXPECT_EQ(rows[0].rect.top, 0);
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(list.GetTopIndex(), 4);
  list.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
  // A page is the five rows in view: 4 + 5 = 9.
  EXPECT_EQ(list.GetTopIndex(), 9);
  list.SendMessage(WM_VSCROLL, SB_BOTTOM);
  // The last page starts at 20 - 5 = 15.
  EXPECT_EQ(list.GetTopIndex(), 15);
  list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(centre.x, centre.y));
  EXPECT_EQ(list.GetTopIndex(), 15);  // no further than the last page
  // The bar's up arrow, pressed in the non-client area, scrolls one row and ends on release.
  CRect window;
  list.GetWindowRect(&window);
  CPoint arrow(window.right - 3, window.top + 3);
  EXPECT_EQ(list.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(arrow.x, arrow.y)), HTVSCROLL);
  list.SendMessage(WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(arrow.x, arrow.y));
  // The release is sent as a client message, since the press in the bar captured the mouse.
  list.SendMessage(WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(list.GetTopIndex(), 14);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // The selection is kept in view.
  list.SetCurSel(0);
  EXPECT_EQ(list.GetTopIndex(), 0);
  // Fewer rows again: the bar goes.
  for (int i = 0; i < 16; ++i) list.DeleteString(0);
  Pump();
  EXPECT_FALSE(list.GetStyle() & WS_VSCROLL);
}

TEST_F(ListBoxTest, TheParentsListBoxColourFillsTheBackground) {
  // Made before the list, so that the parent's handler has a brush to answer with from the first
  // paint.
  brush.CreateSolidBrush(RGB(10, 200, 10));
  CListBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 60), &parent, kId));
  list.AddString("x");
  Pump();
  QImage img = RenderToImage(&list);
  // The point is low in the list, away from the text of its one row; the mask drops the alpha
  // byte.
  EXPECT_EQ(img.pixel(50, 40) & 0xFFFFFF, qRgb(10, 200, 10) & 0xFFFFFF);
}

// After a notification returns, the list object may be gone, so the code that sent it must not
// touch its members again. One round goes through a key, the other through a double click.
TEST_F(ListBoxTest, AParentMayDestroyTheListWhileHearingFromIt) {
  for (UINT code : {LBN_SELCHANGE, LBN_DBLCLK}) {
    SCOPED_TRACE(code);
    auto* list = new CListBox;
    ASSERT_TRUE(list->Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, CRect(10, 10, 130, 150), &parent, kId));
    list->AddString("a");
    list->AddString("b");
    Pump();
    // Kept apart from the object, because the messages and the last check need the handle after
    // the object is deleted.
    HWND h = list->m_hWnd;
    parent.onMessage = [&](UINT m, WPARAM w, LPARAM, LRESULT*) {
      // The test on list keeps a second notification from deleting it twice.
      if (m == WM_COMMAND && w == MAKEWPARAM(kId, code) && list) {
        delete list;
        list = nullptr;
      }
      return false;
    };
    if (code == LBN_SELCHANGE) ::SendMessage(h, WM_KEYDOWN, VK_DOWN);
    else {
      ::SendMessage(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
      ::SendMessage(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
      if (list) ::SendMessage(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 3));
    }
    Pump();
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(IsWindow(h));
    // Does nothing when the parent has deleted the list, and frees it when the check above failed.
    delete list;
  }
}

}  // namespace
