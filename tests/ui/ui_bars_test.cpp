// Control bars: the status bar's panes, texts and part rectangles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_resources.h"
#include "ui_controlbar.h"
#include "ui_statusbar.h"
#include "ui_test_env.h"

using namespace uitest;

namespace {

// Drives status bars and control bars through parent windows: each test creates a frame, creates
// bars in it, sends messages or makes calls and then reads back texts, styles, pixels or
// rectangles. The spy frame records what reaches it, which shows that bars pass notifications on,
// and the command target answers update requests made in the idle pass. Indicator texts come from
// string resources registered under the pane ids, so registration has to come before
// SetIndicators.
constexpr UINT kIndicatorA = 61001, kIndicatorB = 61002;

// Widens a pane to its new text, as a skinned status bar does, by catching SB_SETTEXT before the
// default processing.
class CWideningBar : public CStatusBar {
 public:
  std::vector<std::string> seen;
  // The new text is not stored until the base call at the end, so GetPaneText still gives the old
  // one here. SetPaneInfo sends SB_SETTEXT again from inside this call; that inner message carries
  // the stored text, its length matches, and the nesting ends after one level. From "Users: 0" to
  // "Users: 12345" the length goes from 8 to 12 and the pane becomes 120 wide.
  LRESULT DefWindowProc(UINT m, WPARAM wp, LPARAM lp) override {
    if (m == SB_SETTEXT && lp) {
      const char* text = reinterpret_cast<const char*>(lp);
      seen.emplace_back(text);
      int pane = static_cast<int>(wp & 0xFF);
      // Reads id and style so that SetPaneInfo can put them back and change the width alone.
      UINT id, style;
      int width;
      GetPaneInfo(pane, id, style, width);
      // Only a change of length resizes; SetPaneInfo sets the current text again, which must not.
      if (std::string(text).size() != std::string(GetPaneText(pane)).size())
        SetPaneInfo(pane, id, style, static_cast<int>(std::string(text).size()) * 10);
    }
    return CStatusBar::DefWindowProc(m, wp, lp);
  }
};

TEST(UiStatusBar, IndicatorsTextsAndPartRectangles) {
  RegisterStringResource(kIndicatorA, "Users: 0");
  RegisterStringResource(kIndicatorB, "Net");
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  const UINT ids[] = {ID_SEPARATOR, kIndicatorA, kIndicatorB};
  ASSERT_TRUE(bar.SetIndicators(ids, 3));

  CRect barRect;
  bar.GetWindowRect(&barRect);
  frame.ScreenToClient(&barRect);
  EXPECT_EQ(barRect.bottom, 200);
  EXPECT_EQ(barRect.Width(), 400);
  EXPECT_GT(barRect.Height(), 10);
  // Taken before any minimum is set, as the height to which the bar must fall back.
  const int textHeight = static_cast<int>(bar.CalcFixedLayout(TRUE, TRUE).cy);
  bar.SendMessage(SB_SETMINHEIGHT, 40);
  EXPECT_EQ(bar.CalcFixedLayout(TRUE, TRUE).cy, 40) << "the minimum height raises the bar";
  bar.SendMessage(SB_SETMINHEIGHT, 1);
  EXPECT_EQ(bar.CalcFixedLayout(TRUE, TRUE).cy, textHeight) << "a lower minimum leaves the text's height";

  EXPECT_EQ(bar.GetCount(), 3);
  EXPECT_EQ(bar.CommandToIndex(kIndicatorB), 2);
  EXPECT_EQ(bar.CommandToIndex(12345), -1);
  EXPECT_EQ(bar.GetPaneText(1), CString("Users: 0"));
  EXPECT_EQ(bar.GetPaneText(0), CString(""));

  // Parts follow each other; the separator stretches so the last ends at the bar's right edge.
  CRect r0, r1, r2;
  bar.GetItemRect(0, &r0);
  bar.GetItemRect(1, &r1);
  bar.GetItemRect(2, &r2);
  // For whole numbers this means r0.right <= r1.left: neighbours may touch but not overlap.
  EXPECT_LT(r0.right, r1.left + 1);
  EXPECT_LT(r1.right, r2.left + 1);
  EXPECT_GT(r0.Width(), r1.Width());
  int parts[3] = {};
  // The parts are right edges, so the last one equals the frame's width of 400.
  EXPECT_EQ(bar.SendMessage(SB_GETPARTS, 3, reinterpret_cast<LPARAM>(parts)), 3);
  EXPECT_EQ(parts[2], 400);

  ASSERT_TRUE(bar.SetPaneText(0, "Ready"));
  EXPECT_EQ(bar.GetPaneText(0), CString("Ready"));
  // The low word of the reply is the length; the high word holds the drawing type.
  EXPECT_EQ(LOWORD(static_cast<DWORD>(bar.SendMessage(SB_GETTEXTLENGTH, 0))), 5);
  EXPECT_FALSE(bar.SetPaneText(3, "out of range"));
  EXPECT_EQ(bar.SendMessage(SB_SETTEXT, 9, reinterpret_cast<LPARAM>("x")), FALSE);
}

TEST(UiStatusBar, DerivedBarSeesSetTextAndResizesItsPane) {
  RegisterStringResource(kIndicatorA, "Users: 0");
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CWideningBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  const UINT ids[] = {ID_SEPARATOR, kIndicatorA};
  ASSERT_TRUE(bar.SetIndicators(ids, 2));
  bar.seen.clear();
  bar.SetPaneText(1, "Users: 12345");
  ASSERT_FALSE(bar.seen.empty());
  // The widening sends a second SB_SETTEXT with the old text, so the new text is the first entry,
  // not the last.
  EXPECT_EQ(bar.seen.front(), "Users: 12345");
  UINT id, style;
  int width;
  bar.GetPaneInfo(1, id, style, width);
  EXPECT_EQ(id, kIndicatorA);
  EXPECT_EQ(width, 120);
  EXPECT_EQ(bar.GetPaneText(1), CString("Users: 12345"));
  CRect r1;
  bar.GetItemRect(1, &r1);
  // The rectangle may be wider than the text width set for the pane, so only a lower bound is
  // checked.
  EXPECT_GE(r1.Width(), 120);
}

TEST(UiStatusBar, PaneTextIsPainted) {
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 300, 100)));
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  const UINT ids[] = {ID_SEPARATOR};
  ASSERT_TRUE(bar.SetIndicators(ids, 1));
  // A deep copy, so that the later painting cannot change the picture it is compared with.
  QImage before = GetBackingStore(&bar).copy();
  bar.SetPaneText(0, "WWWWWWWW");
  Pump();
  QImage after = GetBackingStore(&bar);
  EXPECT_NE(before, after);
}

}  // namespace

TEST(UiControlBar, RepositionBarsStacksBarsInCreationOrderAndGivesTheRestToThePane) {
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 300)));
  CThickBar top1, top2, left, bottom;
  ASSERT_TRUE(top1.CreateBar(&frame, CBRS_TOP, AFX_IDW_TOOLBAR));
  ASSERT_TRUE(top2.CreateBar(&frame, CBRS_TOP, AFX_IDW_TOOLBAR + 1));
  ASSERT_TRUE(left.CreateBar(&frame, CBRS_LEFT, AFX_IDW_TOOLBAR + 2));
  ASSERT_TRUE(bottom.CreateBar(&frame, CBRS_BOTTOM, AFX_IDW_STATUS_BAR));
  top2.thickness = 30;
  CSpyWnd pane;
  ASSERT_TRUE(pane.CreateChild(&frame, CRect(0, 0, 10, 10), AFX_IDW_PANE_FIRST));

  CRect query;
  // The query only reports what is left for the pane: the two top bars take 20 + 30 rows, the left
  // bar 20 columns and the bottom bar 20 rows, which leaves (20, 50) to (400, 280).
  frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST, reposQuery, &query);
  EXPECT_EQ(query, CRect(20, 50, 400, 280));
  EXPECT_EQ(ChildRect(frame, pane), CRect(0, 0, 10, 10)) << "a query moves nothing";

  frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST);
  EXPECT_EQ(ChildRect(frame, top1), CRect(0, 0, 400, 20));
  EXPECT_EQ(ChildRect(frame, top2), CRect(0, 20, 400, 50));
  // The left bar came before the bottom one, so it runs down to the bottom edge.
  EXPECT_EQ(ChildRect(frame, left), CRect(0, 50, 20, 300));
  EXPECT_EQ(ChildRect(frame, bottom), CRect(20, 280, 400, 300));
  EXPECT_EQ(ChildRect(frame, pane), CRect(20, 50, 400, 280));

  // A hidden bar gives its room back; extra borders stay around the pane.
  top2.ShowWindow(SW_HIDE);
  CRect extra(1, 2, 3, 4);
  // Without top2 the free area is (20, 20, 400, 280); taking 1, 2, 3 and 4 off its sides gives
  // (21, 22, 397, 276).
  frame.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST, reposExtra, &extra);
  EXPECT_EQ(ChildRect(frame, left), CRect(0, 20, 20, 300));
  EXPECT_EQ(ChildRect(frame, pane), CRect(21, 22, 397, 276));
}

TEST(UiControlBar, IdleUpdateRunsDelayedShowThenAsksTheOwner) {
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 200, 100)));
  CThickBar bar;
  ASSERT_TRUE(bar.CreateBar(&frame, CBRS_TOP, AFX_IDW_TOOLBAR));
  // DelayShow only notes the wish: IsVisible answers with it at once, while WS_VISIBLE changes in
  // the next idle update.
  bar.DelayShow(FALSE);
  EXPECT_FALSE(bar.IsVisible());
  EXPECT_TRUE(bar.GetStyle() & WS_VISIBLE) << "hiding waits for the idle update";
  bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_FALSE(bar.GetStyle() & WS_VISIBLE);
  EXPECT_TRUE(bar.updated.empty()) << "a hidden bar updates nothing";

  bar.DelayShow(TRUE);
  bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_TRUE(bar.GetStyle() & WS_VISIBLE);
  // One entry after this single pass shows that the bar was shown first and then updated in the
  // same pass.
  EXPECT_EQ(bar.updated, std::vector<UINT>{7001});
}

namespace {

// A target with an update handler for one command and a command handler for another.
class CCommandTarget : public CSpyWnd {
 public:
  UINT updatedId = 0;
  BOOL online = TRUE;
  BOOL OnUpdateCommandUI(CCmdUI* ui) override {
    // FALSE tells the bar that no handler took the command, which is what keeps pane 7103 from
    // being greyed.
    if (ui->m_nID != 7101) return FALSE;
    ui->SetText("Online: 3");
    ui->Enable(online);
    updatedId = ui->m_nID;
    return TRUE;
  }
};

}  // namespace

TEST(UiControlBar, StatusPanesFollowTheTargetsUpdateHandlers) {
  RegisterStringResource(7101, "Online: 0");
  RegisterStringResource(7103, "Orphan");
  CCommandTarget frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 400, 200)));
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  const UINT ids[] = {ID_SEPARATOR, 7101, 7103};
  ASSERT_TRUE(bar.SetIndicators(ids, 3));

  // Panes filled only with SetPaneText have no handler and are never greyed for it, even when
  // the idle pass asks for greying.
  bar.SetPaneText(2, "Filled by hand");
  bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_EQ(frame.updatedId, 7101u);
  EXPECT_EQ(bar.GetPaneText(1), CString("Online: 3"));
  EXPECT_FALSE(bar.GetPaneStyle(1) & SBPS_DISABLED);
  EXPECT_FALSE(bar.GetPaneStyle(2) & SBPS_DISABLED);
  EXPECT_EQ(bar.GetPaneText(2), CString("Filled by hand"));

  // A handler that disables its pane hides the text but keeps it for when the pane comes back.
  frame.online = FALSE;
  bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_TRUE(bar.GetPaneStyle(1) & SBPS_DISABLED);
  EXPECT_EQ(bar.GetPaneText(1), CString("Online: 3"));
  // Starts non-empty, so that the empty result proves the bar wrote to the buffer.
  char shown[32] = "x";
  bar.SendMessage(SB_GETTEXT, 1, reinterpret_cast<LPARAM>(shown));
  EXPECT_STREQ(shown, "");
  frame.online = TRUE;
  bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_FALSE(bar.GetPaneStyle(1) & SBPS_DISABLED);
  bar.SendMessage(SB_GETTEXT, 1, reinterpret_cast<LPARAM>(shown));
  EXPECT_STREQ(shown, "Online: 3");
}

TEST(UiControlBar, NotificationsOfControlsOnABarReachItsOwner) {
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 200, 100)));
  CThickBar bar;
  ASSERT_TRUE(bar.CreateBar(&frame, CBRS_TOP, AFX_IDW_TOOLBAR));
  CSpyWnd control;
  ASSERT_TRUE(control.CreateChild(&bar, CRect(0, 0, 20, 10), 4001));
  bar.SendMessage(WM_COMMAND, MAKEWPARAM(4001, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control.m_hWnd));
  NMHDR hdr{control.m_hWnd, 4001, NM_CLICK};
  bar.SendMessage(WM_NOTIFY, 4001, reinterpret_cast<LPARAM>(&hdr));
  // Stops here if nothing arrived, because the next line dereferences the logged message.
  ASSERT_EQ(frame.Count(WM_COMMAND), 1);
  EXPECT_EQ(frame.Last(WM_COMMAND)->wParam, MAKEWPARAM(4001, CBN_SELCHANGE));
  EXPECT_EQ(frame.Count(WM_NOTIFY), 1);
}
