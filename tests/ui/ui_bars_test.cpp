// Control bars: the status bar's panes, texts and part rectangles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_resources.h"
#include "ui_statusbar.h"
#include "ui_test_env.h"

using namespace uitest;

namespace {

constexpr UINT kIndicatorA = 61001, kIndicatorB = 61002;

// Widens a pane to its new text, as a skinned status bar does, by catching SB_SETTEXT before the
// default processing.
class CWideningBar : public CStatusBar {
 public:
  std::vector<std::string> seen;
  LRESULT DefWindowProc(UINT m, WPARAM wp, LPARAM lp) override {
    if (m == SB_SETTEXT && lp) {
      const char* text = reinterpret_cast<const char*>(lp);
      seen.emplace_back(text);
      int pane = static_cast<int>(wp & 0xFF);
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
  EXPECT_LT(r0.right, r1.left + 1);
  EXPECT_LT(r1.right, r2.left + 1);
  EXPECT_GT(r0.Width(), r1.Width());
  int parts[3] = {};
  EXPECT_EQ(bar.SendMessage(SB_GETPARTS, 3, reinterpret_cast<LPARAM>(parts)), 3);
  EXPECT_EQ(parts[2], 400);

  ASSERT_TRUE(bar.SetPaneText(0, "Ready"));
  EXPECT_EQ(bar.GetPaneText(0), CString("Ready"));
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
  EXPECT_EQ(bar.seen.front(), "Users: 12345");
  UINT id, style;
  int width;
  bar.GetPaneInfo(1, id, style, width);
  EXPECT_EQ(id, kIndicatorA);
  EXPECT_EQ(width, 120);
  EXPECT_EQ(bar.GetPaneText(1), CString("Users: 12345"));
  CRect r1;
  bar.GetItemRect(1, &r1);
  EXPECT_GE(r1.Width(), 120);
}

TEST(UiStatusBar, PaneTextIsPainted) {
  CSpyWnd frame;
  ASSERT_TRUE(frame.CreateTop(CRect(0, 0, 300, 100)));
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  const UINT ids[] = {ID_SEPARATOR};
  ASSERT_TRUE(bar.SetIndicators(ids, 1));
  QImage before = GetBackingStore(&bar).copy();
  bar.SetPaneText(0, "WWWWWWWW");
  Pump();
  QImage after = GetBackingStore(&bar);
  EXPECT_NE(before, after);
}

}  // namespace
