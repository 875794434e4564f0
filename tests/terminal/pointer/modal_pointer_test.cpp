// Boxes and dialogs while the meeting goes on, taken with the X server's real pointer on a private
// Xvfb, in the plain build and under the sanitizers: the box a server message opens (the screen
// broadcast the relay cannot give) stays up while the connection is lost and the terminal's notice
// ends the meeting; a message longer than the terminal can take is told as the server's doing and
// its notice ends the meeting; a box left open while the server keeps talking leaves the terminal in the
// meeting; a folder browser and a file offer's question open when the chair closes the room; the
// program ended by SIGTERM while a box is up. Each run ends with the program's own exit: its status,
// the command channel's close and the exit line in its log, and nothing from a sanitizer. The screen
// at each step goes to build/shots/pointer/modal-*.png.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "box_text.h"
#include "closed_port.h"
#include "control_ids.h"
#include "fake_meeting.h"
#include "fast_timings.h"
#include "framed_peer.h"
#include "meeting_fixture.h"
#include "scratch_folder.h"
#include "terminal_process.h"
#include "x_pointer.h"
#include "xvfb_server.h"

namespace {

using e2e::At;
using e2e::CTerminalProcess;
using e2e::Dump;
using e2e::NowMs;
using e2e::ReadFile;
using e2e::WindowShown;
using pointertest::CXPointer;
using namespace pointertest::ids;

// The path dialog's "更改目录" for pictures.
constexpr int kPhotoBrowse = 2033;
const QString kBroadcastBox = QStringLiteral("接收屏幕广播失败");
// The shortened silence after which the server counts as gone (CONFDESK_SILENCE_MS), and how long
// the box stays open: four times that.
constexpr int kSilenceMs = 3000;
constexpr int kBoxOpenMs = 4 * kSilenceMs;
// A member of the room the server knows from the start (the recorder's account).
constexpr uint32_t kRecorderMember = 99;

std::vector<uint8_t> Message(uint16_t code, size_t length) {
  std::vector<uint8_t> m(length, 0);
  m[0] = static_cast<uint8_t>(code);
  m[1] = static_cast<uint8_t>(code >> 8);
  return m;
}
void PutU32(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// 0x81D: a member started broadcasting his screen.
std::vector<uint8_t> ScreenBroadcastOn() {
  std::vector<uint8_t> m = Message(0x81D, 12);
  m[8] = 1;
  return m;
}
std::vector<uint8_t> MemberIn(uint32_t id, const std::string& name) {
  std::vector<uint8_t> m = Message(0x802, 32);
  PutU32(m, 4, id);
  std::copy(name.begin(), name.end(), m.begin() + 8);
  m[29] = 2;
  return m;
}
std::vector<uint8_t> MemberOut(uint32_t id) {
  std::vector<uint8_t> m = Message(0x804, 8);
  PutU32(m, 4, id);
  return m;
}
// 0x807: the chair sent this member out (the room is closed to him).
std::vector<uint8_t> SentOut() { return Message(0x807, 2); }


bool BoxShown(const QJsonObject& state, const QString& text) {
  for (const QJsonValue& b : state["boxes"].toArray())
    if (b.toObject()["text"].toString() == text) return true;
  return false;
}

std::set<QString> MemberNames(const QJsonObject& state) {
  std::set<QString> names;
  for (const QJsonValue& m : state["members"].toArray()) names.insert(m.toObject()["name"].toString());
  return names;
}

class ModalPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CXPointer::Available()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    m_xvfb = std::make_unique<deskcasttest::CXvfbServer>(1024, 768);
    ASSERT_TRUE(m_xvfb->Available()) << "no virtual X server";
    m_pointer = std::make_unique<CXPointer>(m_xvfb->Display());
    std::string error;
    fakemcu::Script script;
    ASSERT_TRUE(m_scratch.Create("", "modal", &error)) << error;
    ASSERT_TRUE(fakemcu::LoadScript(TERMINAL_ROOM_JSON, script, error)) << error;
    m_meeting = std::make_unique<fakemeeting::CFakeMeeting>(script);
    ASSERT_TRUE(m_meeting->Start(0, &error)) << error;
  }

  void TearDown() override {
    m_terminal.Stop(5000);
    if (m_meeting) m_meeting->Stop();
    if (HasFailure() && !m_scratch.Dir().empty()) e2e::KeepArtifacts(m_scratch.Dir(), E2E_ARTIFACTS_DIR, "modal");
  }

  // Starts `user`'s terminal on the Xvfb, its screen-broadcast relay out of reach, and waits until
  // it is in the room.
  void SignIn(const std::string& user, std::vector<std::pair<std::string, std::string>> environment = {}) {
    e2e::TerminalOptions o =
        e2e::TerminalFor(CONFDESK_PATH, m_scratch.Dir(), user, user + "-pw", m_meeting->Ports());
    o.display = m_xvfb->Display();
    o.baseIni = "deskcastPort=" + std::to_string(testkit::ClosedLoopbackPort()) + "\n";
    // The Xvfb has no GPU: without the toolkit's GL integration, WebEngine's start makes no GLX
    // context (whose driver keeps an allocation LeakSanitizer reports).
    environment.emplace_back("QT_XCB_GL_INTEGRATION", "none");
    o.environment = std::move(environment);
    std::string error;
    ASSERT_TRUE(m_terminal.Start(o, &error)) << error;
    ASSERT_TRUE(Await("the terminal is in the room", 30000, [](const QJsonObject& s) {
      return At(s, "login/ownId").toInteger() != 0 && WindowShown(s, "CMainFrame");
    }));
    m_ownId = static_cast<uint32_t>(At(m_terminal.State(), "login/ownId").toInteger());
  }

  void Push(const std::vector<uint8_t>& message) { ASSERT_TRUE(m_meeting->Room().Push(m_ownId, message)); }

  ::testing::AssertionResult Await(const std::string& step, int deadlineMs,
                                   const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject last;
    if (m_terminal.WaitFor(done, deadlineMs, &last)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step: " << step << ", deadline " << deadlineMs << " ms, last state:\n"
                                         << Dump(last);
  }

  // Clicks where the probe says `where` is.
  ::testing::AssertionResult ClickWhere(const std::string& step, QJsonObject where) {
    where["cmd"] = "where";
    QJsonObject place;
    const int64_t end = NowMs() + 10000;
    while (!(place = m_terminal.Ask(where))["ok"].toBool() && NowMs() < end) usleep(100000);
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << "step: " << step << ": " << Dump(place);
    const QJsonArray p = place["point"].toArray();
    if (!m_pointer->ClickAt(p[0].toInt(), p[1].toInt())) return ::testing::AssertionFailure() << step << ": xdotool";
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult ChooseFromMenuBar(const std::string& menu, int command) {
    auto opened = ClickWhere("the menu bar's " + menu, QJsonObject{{"class", "CMenuBar"}, {"button", QString::fromStdString(menu)}});
    if (!opened) return opened;
    return ClickWhere(menu + " → " + std::to_string(command), QJsonObject{{"menuId", command}});
  }

  // The program ended by itself with `code`: no signal, nothing from a sanitizer (the tests run it
  // under them in their stage) on its console or in its log (where the program sends its console),
  // its log closed as it does at every exit.
  ::testing::AssertionResult EndedCleanly(int status, int code) {
    const std::string log = ReadFile(m_terminal.LogPath());
    for (const std::string& text : {ReadFile(m_terminal.Folder() + "/stdout.txt"), log})
      for (const char* report : {"Sanitizer", "runtime error:", "double free", "corrupted"})
        if (text.find(report) != std::string::npos)
          return ::testing::AssertionFailure() << "\"" << report << "\" on the console or in the log:\n" << text;
    if (status == -1) return ::testing::AssertionFailure() << "the program did not end";
    if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != code) return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(status);
    if (log.find("程序退出") == std::string::npos)
      return ::testing::AssertionFailure() << "the log has no exit line:\n" << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    // The UI thread got to the close (the main window's or the exit's closes the command channel),
    // whether or not the signal's watchdog, which acts 3 s after a signal, ended the rest.
    if (log.find("Closed command manager!") == std::string::npos)
      return ::testing::AssertionFailure() << "the command channel was never closed:\n" << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    return ::testing::AssertionSuccess();
  }

  int WaitExit(int ms) { return m_terminal.WaitExit(ms * static_cast<int>(testkit::kSanitizerSlowdown)); }

  void Shot(const std::string& name) {
    std::filesystem::create_directories(POINTER_SHOTS_DIR);
    m_pointer->GrabScreen(std::string(POINTER_SHOTS_DIR) + "/modal-" + name + ".png");
  }

  std::unique_ptr<deskcasttest::CXvfbServer> m_xvfb;
  std::unique_ptr<CXPointer> m_pointer;
  CScratchFolder m_scratch;
  std::unique_ptr<fakemeeting::CFakeMeeting> m_meeting;
  CTerminalProcess m_terminal;
  uint32_t m_ownId = 0;
};

// The screen broadcast cannot be received and its box is up; the server goes away: the terminal
// sees it at once, its notice shows beside the box, and 确定 on the notice ends the program.
TEST_F(ModalPointerTest, TheBroadcastBoxStaysWhileTheConnectionIsLostAndTheNoticeEndsTheTerminal) {
  SignIn("alice");
  Push(ScreenBroadcastOn());
  ASSERT_TRUE(Await("the broadcast box", 10000, [](const QJsonObject& s) { return BoxShown(s, kBroadcastBox); }));
  Shot("broadcast-box");
  ASSERT_TRUE(m_meeting->Room().Disconnect(m_ownId));
  ASSERT_TRUE(Await("the notice of the lost connection beside the box", 10000, [](const QJsonObject& s) {
    return WindowShown(s, "CNoticeDialog") && BoxShown(s, kBroadcastBox);
  }));
  Shot("connection-lost");
  ASSERT_TRUE(ClickWhere("the notice's 确定", QJsonObject{{"id", kOk}, {"title", "确定"}}));
  EXPECT_TRUE(EndedCleanly(WaitExit(20000), 1)) << "a lost server ends the program with status 1";
}

// The server sends a chat of 65,515 bytes, which its 16-bit length allows and the terminal's
// 32,768-byte buffer cannot hold: the notice says that the server sent something the terminal
// cannot take, not that the network failed; the log names the message; 确定 ends the program as a
// lost server does.
TEST_F(ModalPointerTest, AServerMessageTooLongForTheTerminalIsToldAsTheServersAndTheNoticeEndsTheTerminal) {
  SignIn("alice");
  std::vector<uint8_t> chat = Message(0x828, 65515);
  chat[16] = 65495 & 0xFF;  // the text's length
  chat[17] = 65495 >> 8;
  ASSERT_TRUE(m_meeting->Room().PushRaw(m_ownId, testkit::MakeFrame(2, chat)));
  ASSERT_TRUE(Await("the notice", 10000, [](const QJsonObject& s) { return WindowShown(s, "CNoticeDialog"); }));
  const QJsonObject text = m_terminal.Ask(QJsonObject{{"cmd", "text"}, {"class", "Static"}, {"id", kNoticeText}});
  const std::string shown = text["text"].toString().toStdString();
  EXPECT_NE(shown.find("MCU发来一条65515字节的消息"), std::string::npos) << shown;
  EXPECT_NE(shown.find("这不是网络故障"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("请检查网络"), std::string::npos) << "the network is blamed: " << shown;
  EXPECT_TRUE(pointertest::NoLineBeginsWithClosingPunctuation(pointertest::ShownLines(text)));
  Shot("message-too-long");
  ASSERT_TRUE(ClickWhere("the notice's 确定", QJsonObject{{"id", kOk}, {"title", "确定"}}));
  EXPECT_TRUE(EndedCleanly(WaitExit(20000), 1));
  EXPECT_NE(ReadFile(m_terminal.LogPath()).find("the server sent a message of 65515 bytes (code 0x0828, CMD_CHAT)"),
            std::string::npos);
}

// The box stays unanswered for four times the silence after which a server counts as gone, while
// the server answers the heartbeats and members come and go: the terminal stays in the meeting and
// its member list follows, before and after the box's 确定.
TEST_F(ModalPointerTest, ABoxLeftOpenKeepsTheTerminalInTheMeetingWhileTheServerTalks) {
  SignIn("alice", {{"CONFDESK_SILENCE_MS", std::to_string(kSilenceMs)}});
  Push(ScreenBroadcastOn());
  ASSERT_TRUE(Await("the broadcast box", 10000, [](const QJsonObject& s) { return BoxShown(s, kBroadcastBox); }));
  std::set<QString> expected = MemberNames(m_terminal.State());
  const int64_t end = NowMs() + kBoxOpenMs;
  for (uint32_t i = 0; NowMs() < end; ++i) {
    // A member comes every half second; every other one leaves again.
    const QString name = QString("member%1").arg(i);
    Push(MemberIn(300 + i, name.toStdString()));
    expected.insert(name);
    if (i % 2 == 1) {
      Push(MemberOut(300 + i - 1));
      expected.erase(QString("member%1").arg(i - 1));
    }
    usleep(500000);
  }
  ASSERT_TRUE(Await("the member list, the box still up", 10000, [&](const QJsonObject& s) {
    return BoxShown(s, kBroadcastBox) && MemberNames(s) == expected;
  }));
  Shot("box-left-open");
  EXPECT_EQ(ReadFile(m_terminal.LogPath()).find("is lost"), std::string::npos) << "the terminal counted the server gone";
  EXPECT_FALSE(WindowShown(m_terminal.State(), "CNoticeDialog"));
  bool listed = false;
  for (const auto& m : m_meeting->Room().Members()) listed = listed || m.id == m_ownId;
  EXPECT_TRUE(listed) << "the server still has the terminal in the room";
  ASSERT_TRUE(ClickWhere("the box's 确定", QJsonObject{{"box", "确定"}}));
  ASSERT_TRUE(Await("the box closed, the member list as the server left it", 10000, [&](const QJsonObject& s) {
    return s["boxes"].toArray().isEmpty() && MemberNames(s) == expected;
  }));
  EXPECT_TRUE(EndedCleanly(m_terminal.Stop(20000 * static_cast<int>(testkit::kSanitizerSlowdown)), 0));
}

// A member has the folder browser of 设置 → 路径设置 open and a file offer's question up when the
// chair sends him out of the room: the notice times out, the meeting ends under the browser, and
// the program ends without a fault.
TEST_F(ModalPointerTest, AFolderBrowserAndAFileOfferOpenWhenTheChairClosesTheRoom) {
  SignIn("bob");
  ASSERT_TRUE(ChooseFromMenuBar("设置", kPathSettings));
  ASSERT_TRUE(Await("the path settings", 10000, [](const QJsonObject& s) { return WindowShown(s, "CDlgPathConfig"); }));
  ASSERT_TRUE(ClickWhere("更改目录 for the pictures", QJsonObject{{"id", kPhotoBrowse}}));
  ASSERT_TRUE(Await("the folder browser", 10000, [](const QJsonObject& s) { return s.contains("modal"); }));
  ASSERT_TRUE(m_meeting->Room().OfferFile(m_ownId, kRecorderMember, 7, "议程.doc"));
  ASSERT_TRUE(Await("the file offer's question", 10000, [](const QJsonObject& s) { return WindowShown(s, "CAutoDialog"); }));
  Push(SentOut());
  ASSERT_TRUE(Await("the notice", 10000, [](const QJsonObject& s) { return WindowShown(s, "CNoticeDialog"); }));
  Shot("room-closed");
  // The notice closes itself after 15 s and the meeting ends.
  EXPECT_TRUE(EndedCleanly(WaitExit(40000), 0));
}

// SIGTERM while a box is up ends the terminal through its normal exit: the box a server message
// opened, and the about box (a modal dialog) opened from the menu.
TEST_F(ModalPointerTest, SigtermWhileABoxIsUpEndsTheTerminalCleanly) {
  struct Case {
    const char* name;
    const char* shot;
    std::function<::testing::AssertionResult()> open;
  } cases[] = {
      {"the broadcast box", "sigterm-broadcast-box",
       [this] {
         Push(ScreenBroadcastOn());
         return Await("the broadcast box", 10000, [](const QJsonObject& s) { return BoxShown(s, kBroadcastBox); });
       }},
      {"the about box", "sigterm-about-box",
       [this] {
         auto chosen = ChooseFromMenuBar("帮助", kAbout);
         if (!chosen) return chosen;
         return Await("the about box", 10000, [](const QJsonObject& s) { return WindowShown(s, "CAboutDlg"); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignIn("alice");
    ASSERT_TRUE(c.open());
    Shot(c.shot);
    const int64_t signalled = NowMs();
    EXPECT_TRUE(EndedCleanly(m_terminal.Stop(20000 * static_cast<int>(testkit::kSanitizerSlowdown)), 0));
    std::cerr << c.name << ": ended " << NowMs() - signalled << " ms after SIGTERM\n";
    EXPECT_NE(ReadFile(m_terminal.LogPath()).find("Signal 15"), std::string::npos);
  }
}

}  // namespace
