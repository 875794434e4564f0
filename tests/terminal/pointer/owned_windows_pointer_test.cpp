// Owned windows through the X server's real pointer, each test once on the bare X server and once
// under a window manager (openbox): lobby's invitation dialog and its boxes lie above its
// always-on-top panel and answer clicks; the terminal's minimise hides its subtitle and open
// settings dialog and the restore brings them back above it; the exit question takes the keyboard
// when the terminal is activated from a task bar and stays through the window manager's close;
// a double-click on the caption maximises and restores the terminal every time; the notice of a
// lost connection comes above an open dialog and its 确定 ends the terminal. The stacking is
// read from the X server (testwm::CTopLevelWindows); screenshots go to build/shots/pointer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <string>

#include "control_ids.h"
#include "lobby_on_screen.h"
#include "meeting_fixture.h"
#include "one_screen_meeting.h"
#include "pointer_screen.h"
#include "scratch_folder.h"
#include "terminal_process.h"
#include "top_level_windows.h"
#include "window_manager.h"
#include "x_pointer.h"

namespace {

using e2e::At;
using e2e::Dump;
using e2e::NowMs;
using e2e::WindowShown;
using pointertest::AwaitAnswer;
using pointertest::CLobbyOnScreen;
using pointertest::CXPointer;
using pointertest::ManagedScreen;
using pointertest::OneScreenMeeting;
using pointertest::RectOf;
using pointertest::Screen;
using pointertest::Text;
using pointertest::WindowRect;
using namespace pointertest::ids;

bool Skip(std::string* why) {
  if (!CXPointer::Available()) *why = "xdotool is not installed (scripts/setup installs it)";
  else if (!testwm::CWindowManager::Available()) *why = "openbox is not installed (scripts/setup installs it)";
  return !why->empty();
}

// ================================================================================================
// lobby
// ================================================================================================

class LobbyOwnedWindowsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string why;
    if (Skip(&why)) GTEST_SKIP() << why;
    std::string error;
    ASSERT_TRUE(m_scratch.Create("", "owned-windows-lobby", &error)) << error;
    ASSERT_TRUE(m_screen.Start(QSize(1024, 768), GetParam(), m_scratch.Dir()));
    ASSERT_TRUE(m_lobby.Start(m_scratch.Dir(), m_screen.screen));
    ASSERT_TRUE(m_lobby.Where(QJsonObject{{"class", "CUserTreeCtrl"}, {"item", "周例会"}}, 20000)["ok"].toBool())
        << "lobby shows no group";
  }

  // The rectangle of the shown window of this class, once it shows (empty when it does not).
  QRect AwaitWindow(const QString& cls) {
    const int64_t end = NowMs() + 5000;
    do {
      const QRect r = WindowRect(m_lobby.State(), cls);
      if (!r.isEmpty()) return r;
      usleep(100000);
    } while (NowMs() < end);
    return QRect();
  }

  CScratchFolder m_scratch;
  ManagedScreen m_screen;
  CLobbyOnScreen m_lobby;
};

// The invitation dialog, the box of 进入会议 without a terminal and the box of the lost connection
// each lie above the always-on-top panel they overlap, and their own buttons take the click.
TEST_P(LobbyOwnedWindowsTest, ItsDialogAndBoxesLieAboveItsPanelAndTakeTheirClicks) {
  const QRect panel = AwaitWindow("CDlgPresenceMain");
  ASSERT_FALSE(panel.isEmpty()) << "lobby's panel does not show";
  const std::string shot = std::string("owned-lobby-") + (GetParam() ? "openbox" : "bare");

  ASSERT_TRUE(m_lobby.ClickWhere("right-click the group", QJsonObject{{"class", "CUserTreeCtrl"}, {"item", "周例会"}}, 3));
  ASSERT_TRUE(m_lobby.ClickWhere("邀请进入", QJsonObject{{"menu", "邀请进入"}}));
  const QRect invite = AwaitWindow("CDlgInviteUsers");
  ASSERT_FALSE(invite.isEmpty()) << "no invitation dialog";
  ASSERT_TRUE(invite.intersects(panel)) << "the dialog at " << Text(invite) << " does not overlap the panel";
  EXPECT_TRUE(m_screen.LiesAbove(invite, panel));
  m_screen.screen.Shot(shot + "-invite");
  ASSERT_TRUE(m_lobby.ClickWhere("the dialog's 取消", QJsonObject{{"title", "取消"}}));
  EXPECT_TRUE(m_lobby.AwaitShown("CDlgInviteUsers", false)) << "the dialog's 取消 did not take the click";

  ASSERT_TRUE(m_lobby.ClickWhere("right-click the group", QJsonObject{{"class", "CUserTreeCtrl"}, {"item", "周例会"}}, 3));
  ASSERT_TRUE(m_lobby.ClickWhere("进入会议", QJsonObject{{"menu", "进入会议"}}));
  QRect box = AwaitWindow("CDlgPresenceMsgBox");
  ASSERT_FALSE(box.isEmpty()) << "no box for the missing terminal";
  EXPECT_TRUE(m_screen.LiesAbove(box, panel));
  m_screen.screen.Shot(shot + "-no-terminal");
  ASSERT_TRUE(m_lobby.ClickWhere("the box's 确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}, {"title", "确定"}}));
  EXPECT_TRUE(m_lobby.AwaitShown("CDlgPresenceMsgBox", false)) << "the box's 确定 did not take the click";

  m_lobby.Service().Stop();
  box = AwaitWindow("CDlgPresenceMsgBox");
  ASSERT_FALSE(box.isEmpty()) << "no box for the lost connection";
  EXPECT_TRUE(m_screen.LiesAbove(box, panel));
  m_screen.screen.Shot(shot + "-connection-lost");
  ASSERT_TRUE(m_lobby.ClickWhere("the box's 确定", QJsonObject{{"class", "CCommonButton"}, {"id", kOk}, {"title", "确定"}}));
  EXPECT_TRUE(WIFEXITED(m_lobby.AwaitExit(10000))) << "lobby did not end after the box's 确定";
}

INSTANTIATE_TEST_SUITE_P(Screens, LobbyOwnedWindowsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WindowManager" : "BareServer"; });

// ================================================================================================
// The terminal
// ================================================================================================

// alice alone in the room on a screen of her own, with or without openbox: one for all the tests
// of a screen kind, which leave her window restored or maximised and without boxes.
class TerminalOwnedWindowsTest : public ::testing::TestWithParam<bool> {
 public:
  static void TearDownTestSuite() { pointertest::StopSharedMeetings(); }

 protected:
  void SetUp() override {
    std::string why;
    if (Skip(&why)) GTEST_SKIP() << why;
    const std::string name = GetParam() ? "owned-windows-openbox" : "owned-windows-bare";
    m_t = &pointertest::SharedMeeting(name, [&](OneScreenMeeting& t) { StartWithoutGl(t, name); });
    ASSERT_TRUE(m_t->Ready());
  }

  // alice's terminal at 1024 x 768, with or without openbox as the test's parameter says, without
  // the toolkit's GL integration.
  void StartWithoutGl(OneScreenMeeting& t, const std::string& name) {
    t.Start(name, QSize(1024, 768), GetParam(),
            [](e2e::TerminalOptions& o) { o.environment.emplace_back("QT_XCB_GL_INTEGRATION", "none"); });
  }

  e2e::CTerminalProcess& Alice() { return m_t->alice; }
  CXPointer& Pointer() { return *m_t->screen.screen.pointer; }
  ManagedScreen& Screen() { return m_t->screen; }
  void Shot(const std::string& name) { Screen().screen.Shot("owned-" + name + (GetParam() ? "-openbox" : "-bare")); }
  QRect Frame() { return WindowRect(Alice().State(), "CMainFrame"); }

  ::testing::AssertionResult Await(const std::string& step, const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject last;
    if (Alice().WaitFor(done, 5000, &last)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step: " << step << ", last state:\n" << Dump(last);
  }

  ::testing::AssertionResult ClickWhere(const std::string& step, const QJsonObject& where) {
    return m_t->ClickWhere(step, where);
  }

  ::testing::AssertionResult Choose(const QString& menu, int command) {
    if (auto r = ClickWhere("the menu bar's " + menu.toStdString(), QJsonObject{{"class", "CMenuBar"}, {"button", menu}}); !r)
      return r;
    return ClickWhere("the menu's entry", QJsonObject{{"menuId", command}});
  }

  // The exit question on the screen, asked with the caption's close button.
  ::testing::AssertionResult AskExit() {
    const QRect frame = Frame();
    if (!Pointer().ClickAt(pointertest::CloseX(frame), frame.top() + pointertest::kCaptionButtonY))
      return ::testing::AssertionFailure() << "the caption's close button: xdotool";
    return Await("the exit question shows", [](const QJsonObject& s) { return WindowShown(s, "CAutoDialog"); });
  }

  OneScreenMeeting* m_t = nullptr;
};

// Minimised with the caption's button, the terminal takes its subtitle and its open settings
// dialog along; restored (from a task bar under the window manager, with the caption's button on
// the bare server, where the window stays), it brings them back above it.
TEST_P(TerminalOwnedWindowsTest, MinimiseHidesTheSubtitleAndSettingsDialogAndRestoreBringsThemBackAboveIt) {
  ASSERT_TRUE(Choose("管理", kSubtitle));
  ASSERT_TRUE(Await("the subtitle dialog shows", [](const QJsonObject& s) { return WindowShown(s, "CDlgTitleSet"); }));
  ASSERT_TRUE(ClickWhere("the subtitle's text", QJsonObject{{"id", kSubtitleText}}));
  ASSERT_TRUE(Pointer().Type("owned windows"));
  ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"id", kOk}, {"title", "确定"}}));
  ASSERT_TRUE(Await("the subtitle runs", [](const QJsonObject& s) { return WindowShown(s, "CSubtitleWnd"); }));
  ASSERT_TRUE(Choose("设置", kVideoSettings));
  ASSERT_TRUE(Await("the video settings show", [](const QJsonObject& s) { return WindowShown(s, "CDlgVideoConfig"); }));
  Shot("before-minimise");

  const QJsonObject before = Alice().State();
  const QRect frame = WindowRect(before, "CMainFrame");
  const uint32_t subtitle = Screen().XWindowOf(WindowRect(before, "CSubtitleWnd"));
  const uint32_t dialog = Screen().XWindowOf(WindowRect(before, "CDlgVideoConfig"));
  const uint32_t main = Screen().XWindowOf(frame);
  ASSERT_TRUE(subtitle && dialog && main) << "not every window shows on the X server";
  ASSERT_TRUE(Pointer().ClickAt(pointertest::MinimiseX(frame), frame.top() + pointertest::kCaptionButtonY));
  EXPECT_TRUE(Await("minimised, without its subtitle and dialog", [](const QJsonObject& s) {
    return At(s, "frame/iconic").toBool() && !WindowShown(s, "CSubtitleWnd") && !WindowShown(s, "CDlgVideoConfig");
  }));
  const int64_t end = NowMs() + 5000;
  while ((Screen().x->Viewable(subtitle) || Screen().x->Viewable(dialog)) && NowMs() < end) usleep(50000);
  EXPECT_FALSE(Screen().x->Viewable(subtitle)) << "the subtitle stays on the screen";
  EXPECT_FALSE(Screen().x->Viewable(dialog)) << "the dialog stays on the screen";
  Shot("minimised");

  if (GetParam()) ASSERT_TRUE(Screen().x->Activate(main));
  else ASSERT_TRUE(Pointer().ClickAt(pointertest::MaxRestoreX(frame), frame.top() + pointertest::kCaptionButtonY));
  EXPECT_TRUE(Await("restored, with its subtitle and dialog", [](const QJsonObject& s) {
    return !At(s, "frame/iconic").toBool() && WindowShown(s, "CSubtitleWnd") && WindowShown(s, "CDlgVideoConfig");
  }));
  const QJsonObject after = Alice().State();
  for (const char* cls : {"CSubtitleWnd", "CDlgVideoConfig"}) {
    SCOPED_TRACE(cls);
    EXPECT_TRUE(Screen().LiesAbove(WindowRect(after, cls), WindowRect(after, "CMainFrame")));
  }
  Shot("restored");
  ASSERT_TRUE(ClickWhere("the dialog's 取消", QJsonObject{{"id", kCancel}, {"title", "取消"}}));
  EXPECT_TRUE(Await("the dialog closes", [](const QJsonObject& s) { return !WindowShown(s, "CDlgVideoConfig"); }));
}

// The exit question open: the terminal activated from a task bar gives the keyboard to the
// question, so Esc answers it (the terminal stays in the room); the window manager's close of the
// terminal brings the question forward, and the terminal runs on until Esc answers it. (A bare
// server has no task bar; its close comes as WM_DELETE_WINDOW.)
TEST_P(TerminalOwnedWindowsTest, TheExitQuestionTakesTheKeyboardAndOutlivesTheWindowManagersClose) {
  if (GetParam()) {
    ASSERT_TRUE(AskExit());
    const uint32_t main = Screen().XWindowOf(Frame());
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(Screen().x->Activate(main));
    usleep(300000);
    ASSERT_TRUE(Pointer().Key("Escape"));
    EXPECT_TRUE(Await("Esc answers the question", [](const QJsonObject& s) { return !WindowShown(s, "CAutoDialog"); }));
    ASSERT_TRUE(Alice().Running());
  }
  ASSERT_TRUE(AskExit());
  const uint32_t main = Screen().XWindowOf(Frame());
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(Screen().x->AskToClose(main));
  usleep(500000);
  Shot("exit-question-after-close");
  const QJsonObject state = Alice().State();
  EXPECT_TRUE(WindowShown(state, "CAutoDialog")) << "the close removed the question";
  ASSERT_TRUE(Alice().Running()) << "the close ended the terminal";
  ASSERT_TRUE(Pointer().Key("Escape"));
  EXPECT_TRUE(Await("Esc answers the question", [](const QJsonObject& s) { return !WindowShown(s, "CAutoDialog"); }));
  usleep(300000);
  EXPECT_TRUE(Alice().Running());
  EXPECT_TRUE(WindowShown(Alice().State(), "CMainFrame"));
}

// A double-click on the restored window's caption maximises it and one on the maximised window's
// restores it, five times out of five.
TEST_P(TerminalOwnedWindowsTest, ADoubleClickOnTheCaptionMaximisesAndRestoresEveryTime) {
  if (At(Alice().State(), "frame/zoomed").toBool()) {
    const QRect max = Frame();
    ASSERT_TRUE(Pointer().ClickAt(pointertest::MaxRestoreX(max), max.top() + pointertest::kCaptionButtonY));
    ASSERT_TRUE(Await("restored", [](const QJsonObject& s) { return !At(s, "frame/zoomed").toBool(); }));
  }
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    for (const bool zoomed : {true, false}) {
      const QRect frame = Frame();
      const int x = frame.left() + frame.width() / 3, y = frame.top() + 12;
      ASSERT_TRUE(Pointer().MoveTo(x - 1, y) && Pointer().MoveTo(x, y) && Pointer().DoubleClick());
      EXPECT_TRUE(Await(zoomed ? "the double-click maximises" : "the double-click restores",
                        [zoomed](const QJsonObject& s) { return At(s, "frame/zoomed").toBool() == zoomed; }));
      usleep(300000);
    }
  }
  Shot("caption-double-clicked");
}

// The server goes away while the video settings dialog is open (a terminal of its own, since the
// notice ends it): the notice of the lost connection lies wholly on the screen above the dialog
// and the terminal, a click on its 确定 through the pointer reaches it, and the terminal ends with
// the status of a lost server.
TEST_P(TerminalOwnedWindowsTest, TheLostConnectionsNoticeLiesAboveAnOpenDialogAndItsOkEndsTheTerminal) {
  OneScreenMeeting own;
  StartWithoutGl(own, GetParam() ? "owned-lost-openbox" : "owned-lost-bare");
  struct StopAtEnd {
    OneScreenMeeting& m;
    ~StopAtEnd() { m.Stop(); }
  } stop{own};
  ASSERT_TRUE(own.Ready());
  m_t = &own;
  ASSERT_TRUE(Choose("设置", kVideoSettings));
  ASSERT_TRUE(Await("the video settings show", [](const QJsonObject& s) { return WindowShown(s, "CDlgVideoConfig"); }));
  ASSERT_TRUE(own.meeting->Room().Disconnect(own.aliceId));
  QJsonObject last;
  ASSERT_TRUE(Alice().WaitFor([](const QJsonObject& s) { return WindowShown(s, "CNoticeDialog"); }, 10000, &last))
      << "no notice of the lost connection; the last state:\n" << Dump(last);
  const QJsonObject state = Alice().State();
  const QRect notice = WindowRect(state, "CNoticeDialog");
  Shot("lost-connection");
  EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(notice)) << "the notice at " << Text(notice) << " is not wholly on the screen";
  if (WindowShown(state, "CDlgVideoConfig")) EXPECT_TRUE(Screen().LiesAbove(notice, WindowRect(state, "CDlgVideoConfig")));
  EXPECT_TRUE(Screen().LiesAbove(notice, WindowRect(state, "CMainFrame")));
  ASSERT_TRUE(ClickWhere("the notice's 确定", QJsonObject{{"id", kOk}, {"title", "确定"}}));
  const int status = Alice().WaitExit(20000);
  ASSERT_NE(status, -1) << "the terminal did not end after the notice's 确定";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "; a lost server ends with 1";
}

INSTANTIATE_TEST_SUITE_P(Screens, TerminalOwnedWindowsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WindowManager" : "BareServer"; });

}  // namespace
