// The page tab strip: item widths, scrolling and its buttons, the selection and close steps and
// the notifications its parent gets.
#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "generated_skins.h"
#include "skin_resources.h"
#include "ui_test_env.h"
#include "zq_tab_ctrl.h"

namespace {

// Drives a real tab strip inside a parent window that logs each notification code and returns a
// preset answer, so a test can check what was asked, in which order, and how a refusal changes the
// outcome. SetUp creates the parent; a test then calls Make before it measures, clicks or paints.
// Button presses are sent as WM_COMMAND, while mouse clicks go through Qt and are followed by a
// pump before the results are read.
class TabParent : public uitest::CSpyWnd {
 public:
  std::vector<UINT> notified;
  LRESULT answer = 0;           // to every notification
  // Runs inside the notification, before the answer is returned, so a test can change the tabs in
  // the middle of the control's own sequence.
  std::function<void(UINT)> onNotify;

 protected:
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    const auto* h = reinterpret_cast<const NMHDR*>(lParam);
    notified.push_back(h->code);
    if (onNotify) onNotify(h->code);
    *result = answer;
    return TRUE;
  }
};

class ZQTabCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static local builds the skin folder once per process, on the first SetUp and ahead of
    // any window made here.
    static const std::string skins = uitest::MakeGeneratedSkinFolder("zq_tabs");
    (void)skins;
    parent.CreateTop(CRect(0, 0, 400, 60));
  }
  void Make(int width = 400) {
    ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, width, 30), &parent, 77));
  }
  // Gives a point 5 pixels into the tab, at half the height of the tab area. Widths are summed
  // from the first visible tab: with nothing scrolled and 50-pixel tabs, index 1 gives area.left +
  // 55. The index must not lie before the first visible tab.
  CPoint Centre(int index) {
    const CRect area = tabs.GetTabArea();
    int x = area.left;
    for (int i = tabs.GetFirstVisible(); i < index; ++i) x += tabs.GetItemWidth(i);
    return CPoint(x + 5, area.top + area.Height() / 2);
  }
  // Measures with the UI font, which must be selected first because the extent depends on it; the
  // old font goes back before the DC is released.
  int TitleWidth(const char* text) {
    CDC* dc = tabs.GetDC();
    CFont* old = dc->SelectObject(GetUIFont());
    const int cx = dc->GetTextExtent(CString(text)).cx;
    dc->SelectObject(old);
    tabs.ReleaseDC(dc);
    return cx;
  }
  TabParent parent;
  ZQTabCtrl tabs;
};

TEST_F(ZQTabCtrlTest, ItemWidthsFollowTheirTitles) {
  ZQTabCtrl early;
  early.AddItem("no window yet", 1);
  // An item added before the control has a window gets the fixed width 30, not a measured one.
  EXPECT_EQ(early.GetItemWidth(0), 30);
  Make();
  tabs.AddItem("", 1);
  EXPECT_EQ(tabs.GetItemWidth(0), 50);
  const char* longTitle = "一个相当长的网页标题 with words";
  const int measured = TitleWidth(longTitle);
  // More than 30 makes measured + 20 exceed 50, the width of an empty title, so the next check
  // cannot pass on that width alone.
  ASSERT_GT(measured, 30);
  tabs.AddItem(longTitle, 2);
  EXPECT_EQ(tabs.GetItemWidth(1), measured + 20);
  // SetItemText takes the id, here 2, while GetItemWidth takes the index, here 1.
  tabs.SetItemText(2, "");
  EXPECT_EQ(tabs.GetItemWidth(1), 50);
  EXPECT_EQ(tabs.GetTabHeight(), 22);
}

TEST_F(ZQTabCtrlTest, ButtonsSitAtTheRightAndFollowTheTabs) {
  Make();
  const CRect close = uitest::ChildRect(parent, tabs.CloseButton());
  EXPECT_EQ(close.Size(), CSize(16, 16));
  EXPECT_EQ(close.right, 400 - 5);
  EXPECT_EQ(uitest::ChildRect(parent, tabs.NextButton()).right, close.left);
  // Three 16-pixel buttons and the 5-pixel margin come off the width: 400 - 48 - 5 = 347.
  EXPECT_EQ(tabs.GetTabArea().right, 400 - 3 * 16 - 5);
  EXPECT_FALSE(tabs.CloseButton().IsWindowEnabled());
  EXPECT_FALSE(tabs.PrevButton().IsWindowEnabled());
  EXPECT_FALSE(tabs.NextButton().IsWindowEnabled());
  // 347 pixels of tab area: seven 50-pixel tabs overflow it.
  for (uint32_t id = 1; id <= 7; ++id) tabs.AddItem("", id);
  EXPECT_TRUE(tabs.CloseButton().IsWindowEnabled());
  EXPECT_TRUE(tabs.NextButton().IsWindowEnabled());
  // The seventh tab spans 300 to 350 and the area ends at 347, so x = 346 still hits index 6.
  EXPECT_EQ(tabs.HitTest(CPoint(346, 10)), 6) << "the last tab is cut at the area's edge";
  tabs.SendMessage(WM_COMMAND, ZQTabCtrl::kNextButton, 0);
  EXPECT_EQ(tabs.GetFirstVisible(), 1);
  EXPECT_FALSE(tabs.NextButton().IsWindowEnabled()) << "six tabs fit";
  EXPECT_TRUE(tabs.PrevButton().IsWindowEnabled());
  // Six tabs need 300 of the 347 pixels, so there is nothing more to reveal and the scroll is
  // ignored.
  tabs.ScrollRight();
  EXPECT_EQ(tabs.GetFirstVisible(), 1);
  tabs.SendMessage(WM_COMMAND, ZQTabCtrl::kPrevButton, 0);
  EXPECT_EQ(tabs.GetFirstVisible(), 0);
  EXPECT_FALSE(tabs.PrevButton().IsWindowEnabled());
  EXPECT_EQ(tabs.HitTest(CPoint(0, 0)), 0);
  EXPECT_EQ(tabs.HitTest(CPoint(50, 22)), 0) << "edges are inclusive";
  // Tabs 0 and 1 share the edge at x = 50 and the earlier one wins, so tab 1 is first hit at 51.
  EXPECT_EQ(tabs.HitTest(CPoint(51, 10)), 1);
  EXPECT_EQ(tabs.HitTest(CPoint(360, 10)), -1);
}

TEST_F(ZQTabCtrlTest, SelectionByIndexAndId) {
  Make();
  tabs.AddItem("a", 10);
  tabs.AddItem("b", 20);
  tabs.SelectById(20);
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_EQ(tabs.GetCurSelId(), 20u);
  tabs.SetCurSel(2);  // past the end: no selection
  EXPECT_EQ(tabs.GetCurSel(), -1);
  EXPECT_EQ(tabs.GetCurSelId(), 0u);
  tabs.SetCurSel(-5);
  EXPECT_EQ(tabs.GetCurSel(), -1);
  EXPECT_TRUE(parent.notified.empty()) << "SetCurSel notifies nothing";
  // Removing a tab in front of the selected one leaves the index: the next tab is selected.
  tabs.AddItem("c", 30);
  tabs.SetCurSel(1);
  // The ids go from 10, 20, 30 to 20, 30; index 1 stays and now means 30 instead of 20.
  tabs.RemoveItem(10);
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_EQ(tabs.GetCurSelId(), 30u);
  EXPECT_EQ(tabs.GetItemId(5), 0u);
  // Removing the selected last tab leaves the index past the end: that reads as no selection.
  tabs.RemoveItem(30);
  EXPECT_EQ(tabs.GetCurSel(), -1);
  EXPECT_EQ(tabs.GetCurSelId(), 0u);
}

TEST_F(ZQTabCtrlTest, ClicksAskTheParentAndTheSelectedTabNotifiesNothing) {
  Make();
  tabs.AddItem("", 1);
  tabs.AddItem("", 2);
  tabs.SetCurSel(0);
  QTest::mouseClick(tabs.GetWidget(), Qt::LeftButton, {}, QPoint(Centre(0).x, Centre(0).y));
  uitest::Pump();
  EXPECT_TRUE(parent.notified.empty());
  // A nonzero answer to TCN_SELCHANGING vetoes the change: the selection stays and TCN_SELCHANGE
  // is not sent.
  parent.answer = -1;  // refused
  QTest::mouseClick(tabs.GetWidget(), Qt::LeftButton, {}, QPoint(Centre(1).x, Centre(1).y));
  uitest::Pump();
  EXPECT_EQ(parent.notified, (std::vector<UINT>{TCN_SELCHANGING}));
  EXPECT_EQ(tabs.GetCurSel(), 0);
  parent.notified.clear();
  parent.answer = 0;
  QTest::mouseClick(tabs.GetWidget(), Qt::LeftButton, {}, QPoint(Centre(1).x, Centre(1).y));
  uitest::Pump();
  EXPECT_EQ(parent.notified, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  EXPECT_EQ(tabs.GetCurSel(), 1);
}

TEST_F(ZQTabCtrlTest, ClosingTheSelectedLastTabSelectsTheOneBefore) {
  Make();
  tabs.AddItem("", 1);
  tabs.AddItem("", 2);
  tabs.SetCurSel(1);
  // The parent closes the current page on the close notification.
  parent.onNotify = [&](UINT code) {
    // The tab is removed while ZQTCN_CLOSE is still being handled. That leaves index 1 past the
    // end of the one remaining tab, and the control then moves to index 0 with the usual pair of
    // notifications.
    if (code == ZQTCN_CLOSE) tabs.RemoveItem(tabs.GetCurSelId());
  };
  tabs.SendMessage(WM_COMMAND, ZQTabCtrl::kCloseButton, 0);
  EXPECT_EQ(parent.notified, (std::vector<UINT>{ZQTCN_CLOSE, TCN_SELCHANGING, TCN_SELCHANGE}));
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_EQ(tabs.GetCurSelId(), 1u);
  parent.notified.clear();
  tabs.SendMessage(WM_COMMAND, ZQTabCtrl::kCloseButton, 0);
  EXPECT_EQ(tabs.GetItemCount(), 0);
  EXPECT_EQ(tabs.GetCurSel(), -1);
  EXPECT_FALSE(tabs.CloseButton().IsWindowEnabled());
  // A refused close ends the sequence at once.
  tabs.AddItem("", 3);
  tabs.SetCurSel(0);
  parent.notified.clear();
  parent.onNotify = nullptr;
  // With no handler set, the parent removes nothing itself; the nonzero answer must also keep the
  // selection notifications from following.
  parent.answer = 1;
  tabs.SendMessage(WM_COMMAND, ZQTabCtrl::kCloseButton, 0);
  EXPECT_EQ(parent.notified, (std::vector<UINT>{ZQTCN_CLOSE}));
  EXPECT_EQ(tabs.GetItemCount(), 1);
}

TEST_F(ZQTabCtrlTest, DoubleClickSelectsThenCloses) {
  Make();
  tabs.AddItem("", 1);
  tabs.AddItem("", 2);
  tabs.SetCurSel(0);
  QTest::mouseDClick(tabs.GetWidget(), Qt::LeftButton, {}, QPoint(Centre(1).x, Centre(1).y));
  uitest::Pump();
  // Guards the indexing below. Only the first two codes have a fixed place; the close may come
  // anywhere in the list.
  ASSERT_GE(parent.notified.size(), 3u);
  EXPECT_EQ(parent.notified[0], TCN_SELCHANGING);
  EXPECT_EQ(parent.notified[1], TCN_SELCHANGE);
  EXPECT_NE(std::find(parent.notified.begin(), parent.notified.end(), ZQTCN_CLOSE), parent.notified.end());
  // This parent does not remove the tab on the close notification, so the double-clicked tab stays
  // and is selected.
  EXPECT_EQ(tabs.GetCurSel(), 1);
}

TEST_F(ZQTabCtrlTest, PaintsTheSelectedTabWithTheActiveImage) {
  Make();
  tabs.AddItem("一", 1);
  tabs.AddItem("二", 2);
  tabs.SetCurSel(1);
  const QImage shot = RenderToImage(&tabs);
  // The active and inactive skins differ; compare a pixel of each tab's body away from the title.
  EXPECT_NE(shot.pixel(3, 11), shot.pixel(50 + 3, 11));
}

}  // namespace
