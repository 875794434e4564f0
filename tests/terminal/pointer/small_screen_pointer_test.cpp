// The terminal at its least size (640 x 480, the size scripts/demo gives each window on a small
// screen) through the X server's real pointer: alice (the chair) on a 1024 x 768 screen and bob on
// a 1280 x 1024 one, each with a work area of 640 x 480 so that the maximised window is the least
// one. A click on the other's member row opens his video; a drag of the restored window's corner
// sizes it (never below its least size); a size set from outside (xdotool windowsize, as a window
// manager or a desktop's snap sets one) is followed, below the least size pushed back to it; a
// subtitle stays over alice's window after the caption's minimise and restore. Screenshots of each
// step go to build/shots/pointer.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <string>

#include "control_ids.h"
#include "fake_mcu.h"
#include "fake_meeting.h"
#include "meeting_fixture.h"
#include "pointer_screen.h"
#include "scratch_folder.h"
#include "terminal_process.h"

// A namespace of its own: this file shares its unity build with window_pointer_test.cpp.
namespace smallscreen {

using e2e::At;
using e2e::CTerminalProcess;
using e2e::Dump;
using e2e::MemberNamed;
using e2e::WindowShown;
using pointertest::AwaitAnswer;
using pointertest::CXPointer;
using pointertest::RectOf;
using pointertest::Screen;
using pointertest::Text;
using pointertest::WindowRect;
using namespace pointertest::ids;

constexpr int kLeastWidth = 640, kLeastHeight = 480;
using pointertest::kCaptionButtonY;
using pointertest::MaxRestoreX;
using pointertest::MinimiseX;

using Meeting = pointertest::TwoScreenMeeting;
Meeting* g_meeting = nullptr;

class SmallScreenPointerTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    g_meeting = new Meeting;
    g_meeting->Start("small-screen-pointer", QSize(1024, 768), QSize(1280, 1024), [](e2e::TerminalOptions& o) {
      o.environment.push_back({"CONFDESK_WORKAREA", "1,1,640,480"});
    });
  }

  static void TearDownTestSuite() {
    g_meeting->Stop("small-screen-pointer");
    delete g_meeting;
    g_meeting = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(g_meeting, nullptr);
    if (g_meeting->skip) GTEST_SKIP() << g_meeting->failure;
    ASSERT_TRUE(g_meeting->Ready());
  }

  static CTerminalProcess& Alice() { return g_meeting->alice; }
  static CTerminalProcess& Bob() { return g_meeting->bob; }
  static Screen& ScreenOf(CTerminalProcess& t) { return &t == &Bob() ? g_meeting->bobScreen : g_meeting->aliceScreen; }

  static ::testing::AssertionResult Await(CTerminalProcess& t, const std::string& step, int deadlineMs,
                                          const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject last;
    if (t.WaitFor(done, deadlineMs, &last)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step: " << step << ", last state:\n" << Dump(last);
  }

  static ::testing::AssertionResult ClickWhere(CTerminalProcess& t, const std::string& step, QJsonObject where) {
    where["cmd"] = "where";
    const QJsonObject place = AwaitAnswer([&t](const QJsonObject& r) { return t.Ask(r); }, where);
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << "step: " << step << ": " << Dump(place);
    const QJsonArray p = place["point"].toArray();
    if (!ScreenOf(t).pointer->ClickAt(p[0].toInt(), p[1].toInt()))
      return ::testing::AssertionFailure() << "step: " << step << ": xdotool failed";
    return ::testing::AssertionSuccess();
  }

  static QRect Frame(CTerminalProcess& t) { return WindowRect(t.State(), "CMainFrame"); }

  // The window's panes follow its size: the status bar along its bottom, inside the 4-pixel border.
  static ::testing::AssertionResult PanesFollow(CTerminalProcess& t, const QRect& frame) {
    const QJsonObject bar = t.Ask(QJsonObject{{"cmd", "where"}, {"class", "CMainStatusBar"}});
    const QRect r = RectOf(bar["rect"]);
    if (!bar["ok"].toBool() || r.bottom() != frame.bottom() - 4 || r.right() != frame.right() - 5)
      return ::testing::AssertionFailure() << "the status bar at " << Text(r) << " in the window at " << Text(frame);
    return ::testing::AssertionSuccess();
  }
};

// At the least size, the member list shows the other's row; a click on it opens his video, on
// either screen.
TEST_F(SmallScreenPointerTest, AClickOnAMemberRowAtTheLeastSizeOpensHisVideo) {
  for (auto [viewer, shown, name] : {std::tuple{&Alice(), "bob", "least-size-1024x768"}, {&Bob(), "alice", "least-size-1280x1024"}}) {
    SCOPED_TRACE(name);
    const QRect frame = Frame(*viewer);
    EXPECT_EQ(frame.size(), QSize(kLeastWidth + 2, kLeastHeight + 2)) << "maximised in a 640 x 480 work area";
    const qint64 id = MemberNamed(viewer->State(), shown)["id"].toInteger();
    ASSERT_TRUE(ClickWhere(*viewer, std::string("a click on ") + shown + "'s row", QJsonObject{{"user", id}, {"zone", "row"}}));
    EXPECT_TRUE(Await(*viewer, std::string(shown) + "'s video opens", 15000,
                      [shown](const QJsonObject& s) { return MemberNamed(s, shown)["video"].toInt() != 0; }));
    ScreenOf(*viewer).Shot(name);
  }
}

// The restored window follows a drag of its bottom-right corner, its panes with it; a drag far
// inwards stops at the least size.
TEST_F(SmallScreenPointerTest, ADragOfTheCornerSizesTheWindowNotBelowItsLeastSize) {
  CXPointer& pointer = *ScreenOf(Alice()).pointer;
  if (At(Alice().State(), "frame/zoomed").toBool()) {
    const QRect max = Frame(Alice());
    ASSERT_TRUE(pointer.ClickAt(MaxRestoreX(max), max.top() + kCaptionButtonY)) << "the caption's restore button";
    ASSERT_TRUE(Await(Alice(), "the window is restored", 5000, [](const QJsonObject& s) { return !At(s, "frame/zoomed").toBool(); }));
  }
  const QRect before = Frame(Alice());
  ASSERT_TRUE(pointer.Drag(before.right() - 2, before.bottom() - 2, before.right() + 148, before.bottom() + 98));
  EXPECT_TRUE(Await(Alice(), "the window grew by the drag", 5000, [&](const QJsonObject& s) {
    return WindowRect(s, "CMainFrame") == before.adjusted(0, 0, 150, 100);
  }));
  EXPECT_TRUE(PanesFollow(Alice(), Frame(Alice())));
  ScreenOf(Alice()).Shot("least-size-corner-dragged");
  const QRect grown = Frame(Alice());
  ASSERT_TRUE(pointer.Drag(grown.right() - 2, grown.bottom() - 2, grown.left() + 100, grown.top() + 100));
  EXPECT_TRUE(Await(Alice(), "the window stopped at its least size", 5000, [&](const QJsonObject& s) {
    return WindowRect(s, "CMainFrame") == QRect(grown.topLeft(), QSize(kLeastWidth, kLeastHeight));
  }));
  ScreenOf(Alice()).Shot("least-size-corner-dragged-in");
}

// A size set from outside: 900 x 700 is taken (the panes laid out and painted to the new edges);
// 200 x 150 is pushed back to the least size, so that the caption's buttons and the status bar
// stay whole.
TEST_F(SmallScreenPointerTest, ASizeSetFromOutsideIsFollowedAndKeptAtLeastTheLeastSize) {
  CXPointer& pointer = *ScreenOf(Alice()).pointer;
  const QPoint at = Frame(Alice()).topLeft();
  for (auto [width, height, expected] : {std::tuple{900, 700, QSize(900, 700)}, {200, 150, QSize(kLeastWidth, kLeastHeight)}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    ASSERT_TRUE(pointer.SizeWindowNamed(" - Demo$", width, height));
    EXPECT_TRUE(Await(Alice(), "the window takes the size", 5000, [&](const QJsonObject& s) {
      return WindowRect(s, "CMainFrame") == QRect(at, expected);
    }));
    EXPECT_TRUE(PanesFollow(Alice(), Frame(Alice())));
    usleep(500000);
    const QImage screen = ScreenOf(Alice()).Shot("least-size-outside-" + std::to_string(width) + "x" + std::to_string(height));
    ASSERT_FALSE(screen.isNull());
    // The window's bottom-right corner area is painted (the status bar), not left black.
    const QRgb corner = screen.pixel(at.x() + expected.width() - 30, at.y() + expected.height() - 12);
    EXPECT_GT(qRed(corner) + qGreen(corner) + qBlue(corner), 60) << "unpainted at the window's bottom right";
  }
}

// The subtitle covers the bottom of alice's window after the caption's minimise and restore: its
// grey ("TitleBackColor" 0x808080) shows on the screen where the program places it.
TEST_F(SmallScreenPointerTest, ASubtitleStaysOverTheWindowAfterMinimiseAndRestore) {
  CXPointer& pointer = *ScreenOf(Alice()).pointer;
  ASSERT_TRUE(ClickWhere(Alice(), "the menu bar's 管理", QJsonObject{{"class", "CMenuBar"}, {"button", "管理"}}));
  ASSERT_TRUE(ClickWhere(Alice(), "字幕设置", QJsonObject{{"menuId", kSubtitle}}));
  ASSERT_TRUE(Await(Alice(), "the subtitle dialog shows", 5000, [](const QJsonObject& s) { return WindowShown(s, "CDlgTitleSet"); }));
  ASSERT_TRUE(ClickWhere(Alice(), "the subtitle's text", QJsonObject{{"id", kSubtitleText}}));
  ASSERT_TRUE(pointer.Type("room 2 after lunch"));
  ASSERT_TRUE(ClickWhere(Alice(), "确定", QJsonObject{{"id", kOk}, {"title", "确定"}}));
  ASSERT_TRUE(Await(Alice(), "the subtitle runs", 5000, [](const QJsonObject& s) { return At(s, "subtitle/running").toBool(); }));

  const QRect frame = Frame(Alice());
  ASSERT_TRUE(pointer.ClickAt(MinimiseX(frame), frame.top() + kCaptionButtonY)) << "the caption's minimise button";
  ASSERT_TRUE(Await(Alice(), "the window is minimised", 5000, [](const QJsonObject& s) { return At(s, "frame/iconic").toBool(); }));
  ASSERT_TRUE(pointer.ClickAt(MaxRestoreX(frame), frame.top() + kCaptionButtonY)) << "the caption's restore button";
  ASSERT_TRUE(Await(Alice(), "the window is back", 5000, [](const QJsonObject& s) { return !At(s, "frame/iconic").toBool(); }));
  pointer.MoveTo(frame.center().x(), frame.top() + 60);
  usleep(500000);
  const QJsonObject state = Alice().State();
  ASSERT_TRUE(At(state, "subtitle/running").toBool()) << "the subtitle ended before it could be seen";
  const QRect strip = WindowRect(state, "CSubtitleWnd");
  ASSERT_FALSE(strip.isEmpty()) << Dump(state);
  const QImage screen = ScreenOf(Alice()).Shot("least-size-subtitle-after-restore");
  ASSERT_FALSE(screen.isNull());
  int grey = 0, all = 0;
  for (int y = strip.top() + 1; y < strip.bottom(); y += 2)
    for (int x = strip.left() + 1; x < strip.right(); x += 4, ++all) {
      const QRgb c = screen.pixel(x, y);
      grey += std::abs(qRed(c) - 128) < 16 && std::abs(qGreen(c) - 128) < 16 && std::abs(qBlue(c) - 128) < 16;
    }
  EXPECT_GT(grey * 2, all) << grey << " of " << all << " samples of the subtitle at " << Text(strip)
                           << " show its grey: it is behind the window";
}

}  // namespace smallscreen
