// lobby at the mouse: the presence program signed in (automatically, as avconfig.ini's "auto"
// asks) to the fake presence service on a virtual X server of its own, its user tree's context
// menu taken with the X server's real pointer. lobby's probe (CONFDESK_TEST_PROBE) answers where a
// tree item and a menu entry are and which windows show; the clicks are xdotool's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "box_text.h"
#include "control_ids.h"
#include "fake_presence.h"
#include "meeting_fixture.h"
#include "probe_client.h"
#include "scratch_folder.h"
#include "tray_host.h"
#include "x_pointer.h"
#include "xvfb_server.h"

namespace {

using e2e::Dump;
using e2e::NowMs;
using e2e::WindowShown;
using pointertest::CTrayHost;
using pointertest::NoLatinWordsBut;
using pointertest::NoLineBeginsWithClosingPunctuation;
using pointertest::ShownLines;
using pointertest::CXPointer;
using namespace pointertest::ids;

class LobbyPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CXPointer::Available()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    m_xvfb = std::make_unique<deskcasttest::CXvfbServer>(1024, 768);
    ASSERT_TRUE(m_xvfb->Available());
    m_pointer = std::make_unique<CXPointer>(m_xvfb->Display());
    if (WithTray()) {
      if (!CTrayHost::Available()) GTEST_SKIP() << "trayer is not installed (scripts/setup installs it)";
      m_tray = std::make_unique<CTrayHost>(m_xvfb->Display());
      ASSERT_TRUE(m_tray->Start()) << "the tray host did not take the notification area";
    }
    std::string error;
    ASSERT_TRUE(m_scratch.Create("", "lobby-pointer", &error)) << error;
    fakepresence::Script script;
    ASSERT_TRUE(fakepresence::LoadScript(LOBBY_DEMO_JSON, script, error)) << error;
    m_server = std::make_unique<fakepresence::CFakePresence>(script);
    ASSERT_TRUE(m_server->Start());
    const std::string dir = m_scratch.Dir();
    for (const char* sub : {"/home", "/run", "/config"}) std::filesystem::create_directories(dir + sub);
    chmod((dir + "/run").c_str(), 0700);
    std::ofstream(dir + "/avconfig.ini") << "[会议设置]\nauto=1\nmcuip=127.0.0.1\nmcuport=" << m_server->Port()
                                        << "\nusername=alice\nUserPassword=alicepw\n";
    m_probe = dir + "/probe";
    m_pid = Launch(m_probe);
    ASSERT_GE(m_pid, 0);
    // Signed in: the first group shows in the tree.
    ASSERT_TRUE(Where(QJsonObject{{"class", "CUserTreeCtrl"}, {"item", "周例会"}}, 20000)["ok"].toBool())
        << "lobby shows no group";
  }

  // Whether lobby finds a notification area (a tray host runs before it starts).
  virtual bool WithTray() const { return false; }

  // Starts lobby as the user of the test (avconfig.ini, home, runtime and settings folders of the
  // scratch folder) on the test's X server, with its probe at `probe`.
  pid_t Launch(const std::string& probe) {
    const std::string dir = m_scratch.Dir();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("CONFDESK_AVCONFIG", (dir + "/avconfig.ini").c_str(), 1);
      setenv("CONFDESK_HOME", (dir + "/home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
      setenv("CONFDESK_TEST_PROBE", probe.c_str(), 1);
      setenv("DISPLAY", m_xvfb->Display().c_str(), 1);
      unsetenv("QT_QPA_PLATFORM");
      execl(LOBBY_PATH, LOBBY_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(50000);
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
    if (m_server) m_server->Stop();
  }

  QJsonObject Ask(const QJsonObject& request) {
    std::string answer, error;
    if (!AskProbe(m_probe, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString(), 5000, &answer, &error))
      return QJsonObject{{"ok", false}, {"error", QString::fromStdString(error)}};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
  }

  // Polls "where" until it is answered.
  QJsonObject Where(QJsonObject request, int deadlineMs = 5000) {
    request["cmd"] = "where";
    const int64_t end = NowMs() + deadlineMs;
    for (;;) {
      const QJsonObject answer = Ask(request);
      if (answer["ok"].toBool() || NowMs() >= end) return answer;
      usleep(100000);
    }
  }

  ::testing::AssertionResult ClickWhere(const std::string& step, const QJsonObject& where, int button = 1) {
    const QJsonObject place = Where(where);
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << step << ": " << Dump(place);
    const QJsonArray p = place["point"].toArray();
    if (!m_pointer->ClickAt(p[0].toInt(), p[1].toInt(), button)) return ::testing::AssertionFailure() << step << ": xdotool";
    return ::testing::AssertionSuccess();
  }

  // Waits until lobby's probe shows (or no longer shows) a window of this class.
  bool AwaitWindow(const QString& cls, bool shown) {
    const int64_t end = NowMs() + 5000;
    while (NowMs() < end) {
      if (WindowShown(Ask(QJsonObject{{"cmd", "state"}})["state"].toObject(), cls) == shown) return true;
      usleep(100000);
    }
    return false;
  }

  // lobby ends, with status 0, within 10 s.
  void ExpectCleanExit() {
    int status = -1;
    const int64_t end = NowMs() + 10000;
    while (NowMs() < end && waitpid(m_pid, &status, WNOHANG) == 0) usleep(50000);
    ASSERT_TRUE(WIFEXITED(status)) << "lobby did not end after 退出";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    m_pid = -1;
  }

  std::unique_ptr<deskcasttest::CXvfbServer> m_xvfb;
  std::unique_ptr<CXPointer> m_pointer;
  std::unique_ptr<CTrayHost> m_tray;
  CScratchFolder m_scratch;
  std::unique_ptr<fakepresence::CFakePresence> m_server;
  std::string m_probe;
  pid_t m_pid = -1;
};

TEST_F(LobbyPointerTest, TreeMenuInviteOpensTheInvitationAndExitEndsLobby) {
  ASSERT_TRUE(ClickWhere("right-click the group", QJsonObject{{"class", "CUserTreeCtrl"}, {"item", "周例会"}}, 3));
  ASSERT_TRUE(ClickWhere("邀请进入", QJsonObject{{"menu", "邀请进入"}}));
  ASSERT_TRUE(AwaitWindow("CDlgInviteUsers", true)) << "no invitation dialog";
  std::filesystem::create_directories(POINTER_SHOTS_DIR);
  m_pointer->GrabScreen(std::string(POINTER_SHOTS_DIR) + "/lobby-invite.png");
  // 退出 from the same menu ends the program through its normal exit.
  m_pointer->Key("Escape");
  ASSERT_TRUE(AwaitWindow("CDlgInviteUsers", false)) << "the invitation dialog stays";
  ASSERT_TRUE(ClickWhere("right-click the group again", QJsonObject{{"class", "CUserTreeCtrl"}, {"item", "周例会"}}, 3));
  ASSERT_TRUE(ClickWhere("退出", QJsonObject{{"menu", "退出"}}));
  ExpectCleanExit();
}

// 进入会议 on a group when avconfig.ini names no terminal, and when it names one that is not
// there: lobby's box says what is missing and where to write it, or why the program did not
// start, in the user's words; its 确定 closes it.
TEST_F(LobbyPointerTest, EnterMeetingWithoutATerminalSaysWhatToWrite) {
  const std::string avconfig = m_scratch.Dir() + "/avconfig.ini";
  const std::string missing = m_scratch.Dir() + "/no-such-confdesk";
  struct Case {
    const char* name;
    std::string added;  // appended to avconfig.ini
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"no-path", "", {avconfig, "[开始会议]", "path="}},
      {"missing-program", "[开始会议]\npath=" + missing + "\n", {missing, "文件或文件夹不存在", "[开始会议]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(avconfig, std::ios::app) << c.added;
    ASSERT_TRUE(ClickWhere("right-click the group", QJsonObject{{"class", "CUserTreeCtrl"}, {"item", "周例会"}}, 3));
    ASSERT_TRUE(ClickWhere("进入会议", QJsonObject{{"menu", "进入会议"}}));
    ASSERT_TRUE(AwaitWindow("CDlgPresenceMsgBox", true)) << "nothing on the screen";
    const QJsonObject box = Ask(QJsonObject{{"cmd", "text"}, {"class", "Static"}, {"id", kLobbyBoxText}});
    const std::string text = box["text"].toString().toStdString();
    for (const std::string& part : c.told) EXPECT_NE(text.find(part), std::string::npos) << part << " in: " << text;
    EXPECT_TRUE(NoLatinWordsBut(text, {avconfig, missing, "path", "confdesk"}));
    EXPECT_TRUE(NoLineBeginsWithClosingPunctuation(ShownLines(box)));
    std::filesystem::create_directories(POINTER_SHOTS_DIR);
    m_pointer->GrabScreen(std::string(POINTER_SHOTS_DIR) + "/lobby-enter-meeting-" + c.name + ".png");
    ASSERT_TRUE(ClickWhere("确定", QJsonObject{{"class", "CCommonButton"}, {"id", 1}, {"title", "确定"}}));
    ASSERT_TRUE(AwaitWindow("CDlgPresenceMsgBox", false)) << "the box stays";
  }
}

// Texts from more senders than lobby opens conversations for: the waiting ones are summed up in
// one notice, which its OK button closes; closing a conversation with its "关闭" opens the one of
// the sender who waited longest.
TEST_F(LobbyPointerTest, TheNoticeOfWaitingTextsClosesAndAClosedConversationMakesRoom) {
  fakepresence::Flood flood;
  flood.groups = 11;  // their members s0 ... s21 send the texts
  flood.texts = 22;
  ASSERT_EQ(m_server->PushFlood(1, flood), 33u);
  ASSERT_TRUE(AwaitWindow("CTextBacklogNotice", true)) << "no notice of the waiting texts";
  std::filesystem::create_directories(POINTER_SHOTS_DIR);
  m_pointer->GrabScreen(std::string(POINTER_SHOTS_DIR) + "/lobby-waiting-texts.png");
  ASSERT_TRUE(ClickWhere("the notice's 确定", QJsonObject{{"class", "CCommonButton"}, {"id", 1}, {"title", "确定"}}));
  ASSERT_TRUE(AwaitWindow("CTextBacklogNotice", false)) << "the notice stays";
  const QJsonObject waiting{{"cmd", "where"}, {"class", "CDlgTextMessage"}, {"title", "文字消息 - s20"}};
  EXPECT_FALSE(Ask(waiting)["ok"].toBool()) << "a waiting sender's conversation is open";
  ASSERT_TRUE(ClickWhere("a conversation's 关闭", QJsonObject{{"class", "CCommonButton"}, {"id", 2}, {"title", "关闭"}}));
  EXPECT_TRUE(Where(QJsonObject{{"class", "CDlgTextMessage"}, {"title", "文字消息 - s20"}})["ok"].toBool())
      << "the sender who waited longest got no conversation";
}

// lobby beside a tray host: its icon docks there, and the icon's menu, opened with a right-click
// on the icon, hides and shows the panel and ends the program.
class LobbyTrayPointerTest : public LobbyPointerTest {
 protected:
  bool WithTray() const override { return true; }

  // The icon's centre once the tray host has embedded it.
  bool IconCentre(int* x, int* y) {
    const int64_t end = NowMs() + 10000;
    int left = 0, top = 0, width = 0, height = 0;
    while (!m_tray->IconRect("lobby", &left, &top, &width, &height)) {
      if (NowMs() >= end) return false;
      usleep(100000);
    }
    *x = left + width / 2;
    *y = top + height / 2;
    return true;
  }

  // A right-click on the icon, then a click on an entry of the menu it opens (the screen with the
  // menu open goes to `shot` when one is named).
  ::testing::AssertionResult TrayCommand(const QString& entry, const std::string& shot = "") {
    int x = 0, y = 0;
    if (!IconCentre(&x, &y)) return ::testing::AssertionFailure() << "lobby's icon is not in the tray";
    if (!m_pointer->ClickAt(x, y, 3)) return ::testing::AssertionFailure() << "right-click the icon: xdotool";
    const QJsonObject place = Where(QJsonObject{{"menu", entry}});
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << "no tray menu: " << Dump(place);
    // The menu opens at the icon (the pointer), not where the pointer last was over lobby's windows.
    const QJsonArray p = place["point"].toArray();
    if (std::abs(p[0].toInt() - x) > 200 || std::abs(p[1].toInt() - y) > 200)
      return ::testing::AssertionFailure() << "the tray menu opened away from the icon: " << Dump(place);
    if (!shot.empty()) {
      std::filesystem::create_directories(POINTER_SHOTS_DIR);
      m_pointer->GrabScreen(std::string(POINTER_SHOTS_DIR) + "/" + shot);
    }
    return ClickWhere(entry.toStdString(), QJsonObject{{"menu", entry}});
  }
};

// A second lobby for the same user brings the first one's panel forward (here: shows it again
// after the tray menu hid it) and ends with status 0; the first one goes on.
TEST_F(LobbyTrayPointerTest, ASecondLobbyBringsTheFirstOnesPanelForward) {
  ASSERT_TRUE(AwaitWindow("CDlgPresenceMain", true)) << "lobby's panel does not show";
  ASSERT_TRUE(TrayCommand("显示窗口"));
  ASSERT_TRUE(AwaitWindow("CDlgPresenceMain", false)) << "显示窗口 did not hide the shown panel";
  const pid_t second = Launch(m_scratch.Dir() + "/probe-2");
  ASSERT_GT(second, 0);
  int status = -1;
  const int64_t end = NowMs() + 20000;
  while (NowMs() < end && waitpid(second, &status, WNOHANG) == 0) usleep(50000);
  if (!WIFEXITED(status)) {
    kill(second, SIGKILL);
    waitpid(second, &status, 0);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the second lobby did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(AwaitWindow("CDlgPresenceMain", true)) << "the first lobby's panel stays hidden";
  std::filesystem::create_directories(POINTER_SHOTS_DIR);
  m_pointer->GrabScreen(std::string(POINTER_SHOTS_DIR) + "/lobby-second-start.png");
  EXPECT_EQ(waitpid(m_pid, &status, WNOHANG), 0) << "the first lobby ended";
}

TEST_F(LobbyTrayPointerTest, TrayMenuHidesAndShowsThePanelAndExitEndsLobby) {
  // Signed in, the panel shows (and stays: it is the active window).
  ASSERT_TRUE(AwaitWindow("CDlgPresenceMain", true)) << "lobby's panel does not show";
  ASSERT_TRUE(TrayCommand("显示窗口", "lobby-tray-menu.png"));
  ASSERT_TRUE(AwaitWindow("CDlgPresenceMain", false)) << "显示窗口 did not hide the shown panel";
  ASSERT_TRUE(TrayCommand("显示窗口"));
  ASSERT_TRUE(AwaitWindow("CDlgPresenceMain", true)) << "显示窗口 did not show the hidden panel";
  ASSERT_TRUE(TrayCommand("退出"));
  ExpectCleanExit();
}

}  // namespace
