// The layer's plain CScrollView: sizes in 64 bits, bars that appear only when needed and settle,
// positions clamped, the DC origin, scroll messages, SetScrollInfo and the wheel.
#include <gtest/gtest.h>

#include "ui_test_env.h"

using namespace uitest;

namespace {

// A view that paints its whole extent with a colour per 100-pixel band of view coordinates.
class CBandView : public CScrollView {
 public:
  void OnDraw(CDC* dc) override {
    for (int y = 0; y < 2000; y += 100) dc->FillSolidRect(0, y, 2000, 100, RGB(0, y / 10, 0));
  }
};

struct ScrollViewFixture : ::testing::Test {
  CSpyWnd parent;
  CBandView* view = new CBandView;
  void SetUp() override {
    ASSERT_TRUE(parent.CreateTop(CRect(0, 0, 400, 300)));
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &parent, 1));
    Pump();
  }
  void TearDown() override {
    parent.DestroyWindow();  // the view deletes itself
    Pump();
  }
  CSize Client() {
    CRect r;
    view->GetClientRect(&r);
    return r.Size();
  }
};

TEST_F(ScrollViewFixture, BarsFollowTheSizes) {
  view->SetScrollSizes(MM_TEXT, CSize(150, 80));
  EXPECT_FALSE(view->GetStyle() & (WS_HSCROLL | WS_VSCROLL));
  view->SetScrollSizes(MM_TEXT, CSize(150, 500));
  EXPECT_TRUE(view->GetStyle() & WS_VSCROLL);
  EXPECT_FALSE(view->GetStyle() & WS_HSCROLL);
  EXPECT_EQ(Client(), CSize(200 - 16, 100));
  // Only as wide as the client without the bar: the vertical bar brings the horizontal one.
  view->SetScrollSizes(MM_TEXT, CSize(190, 500));
  EXPECT_TRUE(view->GetStyle() & WS_HSCROLL);
  view->SetScrollSizes(MM_TEXT, CSize(150, 80));
  EXPECT_FALSE(view->GetStyle() & (WS_HSCROLL | WS_VSCROLL));
  // Sizes beyond 32 bits are kept; the bars work in a scaled range.
  view->SetScrollSizes64(int64_t{1} << 40, 50);
  EXPECT_EQ(view->GetTotalWidth(), int64_t{1} << 40);
  SCROLLINFO info;
  ASSERT_TRUE(view->GetScrollInfo(SB_HORZ, &info));
  EXPECT_GT(info.nMax, 0);
  view->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
  EXPECT_EQ(view->GetScrollX(), (int64_t{1} << 40) - Client().cx);
}

TEST_F(ScrollViewFixture, PositionsMessagesAndTheDrawingOrigin) {
  view->SetScrollSizes(MM_TEXT, CSize(200 - 16, 1000), CSize(0, 90), CSize(0, 10));
  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 10));
  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 100));
  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 350), 0);
  EXPECT_EQ(view->GetScrollY(), 350);
  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
  EXPECT_EQ(view->GetScrollY(), 900) << "clamped to the last page";
  view->ScrollToPosition(CPoint(0, -5));
  EXPECT_EQ(view->GetScrollY(), 0);
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = 250;
  view->SetScrollInfo(SB_VERT, &info);
  EXPECT_EQ(view->GetScrollPos(SB_VERT), 250);
  ASSERT_TRUE(view->GetScrollInfo(SB_VERT, &info));
  EXPECT_EQ(info.nMax, 999);
  EXPECT_EQ(info.nPage, 100u);
  // OnPrepareDC moves the origin: the client's top row shows view row 250 (band 200..299).
  QImage img = RenderToImage(view);
  EXPECT_EQ(qGreen(img.pixel(5, 5)), 20);
  EXPECT_EQ(qGreen(img.pixel(5, 60)), 30);
  // The wheel scrolls three lines a notch.
  CPoint screen(10, 10);
  view->ClientToScreen(&screen);
  view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
  EXPECT_EQ(view->GetScrollY(), 280);
  // Growing the window past the content removes the bar and the position returns to 0.
  view->MoveWindow(0, 0, 200, 1200);
  EXPECT_FALSE(view->GetStyle() & WS_VSCROLL);
  EXPECT_EQ(view->GetScrollY(), 0);
}

}  // namespace
