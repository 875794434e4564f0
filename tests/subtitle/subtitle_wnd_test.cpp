// The subtitle window on the offscreen platform, moved by a clock of its own stepped by hand.
#include <gtest/gtest.h>

#include <QImage>

#include "generated_skins.h"
#include "subtitle_wnd.h"
#include "terminal_config.h"
#include "ui_test_env.h"

namespace {

class SubtitleWndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::MakeGeneratedSkinFolder("subtitle_wnd_test"); }

  SubtitleWndTest() : window(&settings, &clock) {
    EXPECT_TRUE(frame.CreateTop(CRect(100, 100, 740, 400), WS_POPUP | WS_VISIBLE));
    EXPECT_TRUE(window.Create(&frame));
  }
  ~SubtitleWndTest() override {
    window.DestroyWindow();
    frame.DestroyWindow();
  }

  int Width() {
    CRect r;
    window.GetClientRect(&r);
    return r.Width();
  }

  // Steps the clock and the window until the subtitle stops or `limitMs` passed; the time it took.
  DWORD RunUntilStopped(DWORD stepMs, DWORD limitMs, int* wraps = nullptr) {
    DWORD elapsed = 0;
    int lastX = window.TextLeft();
    while (window.IsRunning() && elapsed < limitMs) {
      clock.Advance(stepMs);
      elapsed += stepMs;
      window.Step();
      if (wraps && window.TextLeft() > lastX) ++*wraps;
      lastX = window.TextLeft();
    }
    return elapsed;
  }

  // How long one pass of the text takes at the named speed.
  DWORD PassMs() {
    return static_cast<DWORD>((Width() + window.TextSize().cx) * 1000 / kSubtitleSpeedPxPerSecond);
  }

  TerminalSettings settings;
  CManualClock clock{5000};
  uitest::CSpyWnd frame;
  CSubtitleWnd window;
};

TEST_F(SubtitleWndTest, CoversTheBottomOfTheFrameAndStartsBeyondItsRightEdge) {
  window.ShowSubtitle("会议开始");
  EXPECT_TRUE(window.IsRunning());
  EXPECT_TRUE(window.IsWindowVisible());
  CRect r;
  window.GetWindowRect(&r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 740);
  EXPECT_EQ(r.bottom, 400);
  EXPECT_EQ(r.Height(), window.TextSize().cy + 10);
  EXPECT_GT(window.TextSize().cx, 0);
  EXPECT_EQ(window.TextLeft(), Width());
}

// The main window moves and changes size (full screen and back, a drag): a running subtitle stays
// over the bottom edge of the window's part on the screen, across its width; a stopped one stays
// hidden where it is.
TEST_F(SubtitleWndTest, FollowsTheFramesBottomEdgeWhileItRuns) {
  window.ShowSubtitle("会议开始");
  const int height = window.TextSize().cy + 10;
  const CRect screen(0, 0, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  ASSERT_GT(screen.Width(), 400);
  ASSERT_GT(screen.Height(), 300);
  struct Place {
    const char* what;
    CRect frame;
    CRect strip;  // where the subtitle goes
  };
  for (const Place& p : {Place{"a smaller window", CRect(40, 30, 360, 250), CRect(40, 250 - height, 360, 250)},
                         Place{"moved", CRect(60, 50, 380, 270), CRect(60, 270 - height, 380, 270)},
                         // Full-screen mode: the bars and borders beyond the screen's edges.
                         Place{"covering the screen", CRect(-4, -50, screen.right + 5, screen.bottom + 76),
                               CRect(0, screen.bottom - height, screen.right, screen.bottom)}}) {
    SCOPED_TRACE(p.what);
    frame.MoveWindow(&p.frame);
    window.FollowFrame();
    CRect r;
    window.GetWindowRect(&r);
    EXPECT_EQ(r, p.strip);
    EXPECT_TRUE(window.IsWindowVisible());
  }
  clock.Advance(100);
  window.Step();
  EXPECT_LT(window.TextLeft(), Width());  // still scrolling, on the new width
  window.StopSubtitle();
  CRect stopped;
  window.GetWindowRect(&stopped);
  frame.MoveWindow(100, 100, 640, 300);
  window.FollowFrame();
  CRect after;
  window.GetWindowRect(&after);
  EXPECT_EQ(after, stopped);
  EXPECT_FALSE(window.IsWindowVisible());
}

TEST_F(SubtitleWndTest, RollCountThreeIsThreePassesThenHidden) {
  settings.TitleRollCount = 3;
  window.ShowSubtitle("three passes");
  const DWORD pass = PassMs();
  const DWORD took = RunUntilStopped(16, 10 * pass);
  EXPECT_FALSE(window.IsRunning());
  EXPECT_FALSE(window.IsWindowVisible());
  EXPECT_EQ(window.Passes(), 3);
  EXPECT_GE(took, 3 * pass - 3 * 16);
  EXPECT_LE(took, 3 * pass + 3 * 32);
}

TEST_F(SubtitleWndTest, HoldModeWrapsUntilItsTimeThenHides) {
  settings.TitleRollCount = 0;
  settings.TitleDelayTime = 30;
  window.ShowSubtitle("hi");
  const DWORD pass = PassMs();
  ASSERT_LT(pass * 2, 30000u) << "a short text wraps several times in 30 s";
  int wraps = 0;
  const DWORD took = RunUntilStopped(16, 60000, &wraps);
  EXPECT_FALSE(window.IsRunning());
  EXPECT_GT(took, 30000u);
  EXPECT_LE(took, 30016u);
  // A wrap at each pass (a pass ends at the first tick after its time).
  EXPECT_GE(wraps, static_cast<int>(30000 / (pass + 16)));
  EXPECT_LE(wraps, static_cast<int>(30000 / pass));
}

TEST_F(SubtitleWndTest, HoldZeroHidesAtTheFirstTick) {
  settings.TitleRollCount = 0;
  settings.TitleDelayTime = 0;
  window.ShowSubtitle("gone");
  EXPECT_TRUE(window.IsRunning());
  clock.Advance(16);
  window.Step();
  EXPECT_FALSE(window.IsRunning());
  EXPECT_FALSE(window.IsWindowVisible());
}

TEST_F(SubtitleWndTest, SpeedIsTheSameWhateverTheTimerPeriod) {
  settings.TitleRollCount = 5;
  std::vector<int> positions;
  for (DWORD period : {1u, 16u, 15u}) {
    window.ShowSubtitle("a long enough line of subtitle text");
    // 1.2 s of ticks of this period (rounded down to whole ticks).
    for (DWORD t = 0; t + period <= 1200; t += period) {
      clock.Advance(period);
      window.Step();
    }
    clock.Advance(1200 % period);
    window.Step();
    positions.push_back(window.TextLeft());
  }
  const int expected = Width() - 1200 * kSubtitleSpeedPxPerSecond / 1000;
  EXPECT_EQ(positions, (std::vector<int>{expected, expected, expected}));
}

TEST_F(SubtitleWndTest, ANewSubtitleRestartsCountAndPositionWithNewSettings) {
  settings.TitleRollCount = 2;
  window.ShowSubtitle("first");
  RunUntilStopped(16, PassMs() + 100);
  EXPECT_EQ(window.Passes(), 1);
  settings.TitleRollCount = 1;
  settings.TitleFontColor = 0x0000FF;
  window.ShowSubtitle("second, longer");
  EXPECT_EQ(window.Passes(), 0);
  EXPECT_EQ(window.TextLeft(), Width());
  EXPECT_EQ(window.Text(), "second, longer");
  RunUntilStopped(16, 10 * PassMs());
  EXPECT_EQ(window.Passes(), 1) << "the new roll count holds";
}

TEST_F(SubtitleWndTest, DoubleClickStops) {
  window.ShowSubtitle("stop me");
  window.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(window.IsRunning());
  EXPECT_FALSE(window.IsWindowVisible());
  // The window timer no longer moves anything.
  const int x = window.TextLeft();
  uitest::Advance(100);
  EXPECT_EQ(window.TextLeft(), x);
}

TEST_F(SubtitleWndTest, PaintsTheTextInItsColoursOverTheBackground) {
  settings.TitleFontColor = 0x00FFFF;  // yellow
  settings.TitleBackColor = 0x800000;  // navy
  window.ShowSubtitle("字幕");
  // Bring the text to the middle.
  clock.Advance(static_cast<DWORD>(Width() / 2 * 1000 / kSubtitleSpeedPxPerSecond));
  window.Step();
  const QImage shot = RenderToImage(&window);
  ASSERT_FALSE(shot.isNull());
  int back = 0, text = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (p == qRgb(0, 0, 0x80)) ++back;
      if (qRed(p) > 0xC0 && qGreen(p) > 0xC0 && qBlue(p) < 0x40) ++text;
    }
  EXPECT_GT(back, shot.width() * shot.height() / 2);
  EXPECT_GT(text, 10);
  // Nothing left of the text's start.
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < window.TextLeft() - 1; ++x) ASSERT_EQ(shot.pixel(x, y), qRgb(0, 0, 0x80)) << x << "," << y;
}

TEST_F(SubtitleWndTest, TheWindowTimerDrivesIt) {
  CSubtitleWnd timed(&settings, &uitest::Clock());
  ASSERT_TRUE(timed.Create(&frame));
  settings.TitleRollCount = 1;
  timed.ShowSubtitle("timer");
  const int start = timed.TextLeft();
  for (int i = 0; i < 10; ++i) uitest::Advance(kSubtitleTimerPeriodMs);
  EXPECT_EQ(timed.TextLeft(), start - static_cast<int>(10 * kSubtitleTimerPeriodMs * kSubtitleSpeedPxPerSecond / 1000));
  timed.DestroyWindow();
}

}  // namespace
