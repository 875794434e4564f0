// A whole meeting of two real terminals against the fake meeting server: they see each other,
// watch each other's camera, hear each other's microphone while they hold the floor, chat, draw on
// the whiteboard, shrug off malformed server messages, and leave. Every wait polls against a
// deadline that is a limit, not an expected time; every check is made at the receiving side; a
// failure names the step, the deadline and the receiver's last probe state.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_mcu_wire.h"
#include "meeting_fixture.h"

namespace {

using e2e::At;
using e2e::CTerminalProcess;
using e2e::Dump;
using e2e::MemberNamed;
using e2e::NowMs;
using e2e::ReadFile;
using e2e::WallItemOf;

constexpr int kRate = 48000;
constexpr int kWindowMs = 200;
// A tone counts as present at or above this level (dB of full scale) and as absent at or below
// it minus the margin; the microphones feed a sine at -12 dB.
constexpr double kPresentDb = -40;
constexpr double kMarginDb = 20;

// Controls of the terminal the test drives.
constexpr int kRequestFloor = 583, kReleaseFloorCommand = 32759, kMicMute = 2013;
constexpr int kChatInput = 574, kChatTarget = 1048;
constexpr int kChairMode = 32742, kExitRoom = 32784, kLineTool = 32739;
constexpr int kGrantDataControl = 33023, kDataWindow = 33042;
// The video wall's "抓取图像" (its menu is owner-drawn, so the entry is chosen by its command).
constexpr int kVideoSnapshot = 33023;
constexpr int kOk = 1;
// The whiteboard's default pen colour (COLORREF 0xFF0000).
const QColor kPenColour(0, 0, 255);

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class Meeting : public e2e::MeetingFixture {
 protected:
  Meeting() : MeetingFixture("meeting") {}

  // The level of a tone in the newest 200 ms of the receiver's playback.
  double Level(CTerminalProcess& receiver, double hz) {
    const std::vector<int16_t> tail = e2e::ReadTail(receiver.PlaybackPath(), kWindowMs, kRate);
    if (tail.size() < size_t(kRate * kWindowMs / 1000)) return -200;
    return e2e::ToneLevelDb(tail.data(), tail.size(), hz, kRate);
  }

  // Polls the receiver's playback until the tone is present (or absent) in a 200 ms window.
  ::testing::AssertionResult AwaitTone(CTerminalProcess& receiver, double hz, bool present, const std::string& step,
                                       int deadlineMs) {
    const int64_t end = NowMs() + deadlineMs;
    std::ostringstream seen;
    for (;;) {
      const double db = Level(receiver, hz);
      if (present ? db >= kPresentDb : db <= kPresentDb - kMarginDb) return ::testing::AssertionSuccess();
      seen << " " << int(db);
      if (NowMs() >= end) break;
      usleep(100000);
    }
    return ::testing::AssertionFailure() << "step: " << step << ", deadline " << deadlineMs << " ms: " << hz
                                         << " Hz never " << (present ? "present" : "absent") << " at "
                                         << receiver.Options().user << ", levels seen (dB):" << seen.str()
                                         << "\nlast state:\n"
                                         << Dump(receiver.State());
  }

  // The tone stays absent in every window for `forMs`.
  ::testing::AssertionResult StaysAbsent(CTerminalProcess& receiver, double hz, const std::string& step, int forMs) {
    const int64_t end = NowMs() + forMs;
    while (NowMs() < end) {
      const double db = Level(receiver, hz);
      if (db > kPresentDb - kMarginDb)
        return ::testing::AssertionFailure() << "step: " << step << ": " << hz << " Hz at " << db << " dB at "
                                             << receiver.Options().user << " within " << forMs << " ms";
      usleep(100000);
    }
    return ::testing::AssertionSuccess();
  }

  // A right-click on the sender's cell and "抓取图像": a BMP of the pattern in the photo folder.
  void Snapshot(CTerminalProcess& t, qint64 sender) {
    const std::string step = t.Options().user + " takes a snapshot";
    ASSERT_TRUE(RightClickCell(t, sender, step));
    ASSERT_TRUE(ChooseFromMenu(t, step, QJsonObject{{"id", kVideoSnapshot}}));
    std::string why = "no BMP under " + t.Home();
    const int64_t end = NowMs() + 5000;
    for (;;) {
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(t.Home(), ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".bmp") continue;
        const QImage bmp(QString::fromStdString(it->path().string()), "BMP");
        uint32_t number = 0;
        if (!bmp.isNull() && e2e::ReadPatternNumber(bmp, QJsonArray{0, 0, bmp.width(), bmp.height()}, &number, &why)) return;
        why = it->path().string() + ": " + why;
      }
      ASSERT_LT(NowMs(), end) << "step: " << step << ", deadline 5000 ms: " << why;
      usleep(100000);
    }
  }

  // The chairman gives data control from the member's row menu ("授予数据控制权", an owner-drawn
  // entry, chosen by its command); both see it.
  void GrantDataControl(qint64 userId, const std::string& name) {
    const std::string step = "alice grants data control to " + name;
    ASSERT_TRUE(Do(alice, step + ": right-click the row",
                   QJsonObject{{"cmd", "member"}, {"user", userId}, {"zone", "row"}, {"button", "right"}}));
    ASSERT_TRUE(ChooseFromMenu(alice, step, QJsonObject{{"id", kGrantDataControl}}));
    for (CTerminalProcess* t : {&alice, &bob})
      ASSERT_TRUE(Await(*t, step + ": seen", 5000, [&](const QJsonObject& s) {
        return MemberNamed(s, QString::fromStdString(name))["data"].toInt() == 2;
      }));
  }

  // The line tool and a drag on the drawer's whiteboard: the drawer's shown sub-page holds
  // `count` objects, the last a line, and the watcher's shown sub-page the same objects (kind and
  // bounds). The drawer's last object.
  QJsonObject Draw(CTerminalProcess& drawer, CTerminalProcess& watcher, QJsonArray from, QJsonArray to, int count) {
    const std::string step = drawer.Options().user + " draws a line";
    QJsonObject line;
    [&] {
      ASSERT_TRUE(Do(drawer, step + ": the line tool", QJsonObject{{"cmd", "command"}, {"class", "CWBFrame"}, {"id", kLineTool}}));
      ASSERT_TRUE(Do(drawer, step + ": drag", QJsonObject{{"cmd", "drag"}, {"class", "CWBView"}, {"from", from}, {"to", to}}));
      ASSERT_TRUE(Await(drawer, step + ": on the drawer's page", 5000,
                        [&](const QJsonObject& s) { return s["board"].toArray().size() == count; }));
      line = drawer.State()["board"].toArray().last().toObject();
      ASSERT_EQ(line["kind"].toString(), "CLineObj") << Dump(line);
      const QJsonArray drawn = drawer.State()["board"].toArray();
      ASSERT_TRUE(Await(watcher, step + ": the same objects on " + watcher.Options().user + "'s page", 5000,
                        [&](const QJsonObject& s) { return s["board"].toArray() == drawn; }));
    }();
    return line;
  }

  // The pen's colour (alice's grab, the drag's middle) shows along the line on the watcher's
  // whiteboard: at most of the points along the drag, within two pixels.
  ::testing::AssertionResult PenAlong(CTerminalProcess& watcher, QJsonArray from, QJsonArray to) {
    const std::string path = watcher.Folder() + "/board.png";
    const QJsonObject answer = watcher.Ask(QJsonObject{{"cmd", "grab"}, {"class", "CWBView"}, {"path", QString::fromStdString(path)}});
    const QImage grab(QString::fromStdString(path));
    if (!answer["ok"].toBool() || grab.isNull()) return ::testing::AssertionFailure() << "grab: " << Dump(answer);
    const QPoint a(from[0].toInt(), from[1].toInt()), b(to[0].toInt(), to[1].toInt());
    int onLine = 0;
    constexpr int kPoints = 20;
    for (int i = 1; i < kPoints; ++i) {
      const QPoint p = a + (b - a) * i / kPoints;
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx)
          found = grab.valid(p + QPoint(dx, dy)) && QColor(grab.pixel(p + QPoint(dx, dy))) == kPenColour;
      onLine += found ? 1 : 0;
    }
    if (onLine >= kPoints * 3 / 4) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pen's colour at " << onLine << " of " << kPoints - 1
                                         << " points along the line in " << path;
  }

  // Types a chat line into the sender's chat pane and sends it, to everybody (`to` empty) or to
  // the member of that name (chosen in the addressee list, which the keyboard drives).
  void Chat(CTerminalProcess& sender, const std::string& to, const std::string& text) {
    const std::string step = sender.Options().user + " chats \"" + text + "\"";
    ASSERT_TRUE(Do(sender, step + ": choose the addressee",
                   QJsonObject{{"cmd", "select"}, {"class", "CCJFlatComboBox"}, {"id", kChatTarget},
                               {"text", to.empty() ? QString("所有人") : QString::fromStdString(to)}}));
    // The pane's send button has no width: Enter sends.
    ASSERT_TRUE(Do(sender, step + ": type and Enter", QJsonObject{{"cmd", "type"}, {"class", "CSkinEdit"},
                                                                  {"id", kChatInput},
                                                                  {"text", QString::fromStdString(text + "\n")}}));
  }

  // The receiver's chat history shows the sender's name line followed by the text within 5 s.
  ::testing::AssertionResult AwaitChat(CTerminalProcess& receiver, const std::string& sender, const std::string& text,
                                       const std::string& step) {
    const QString lines = QString::fromStdString(sender + "说: " + text + "\r\n");
    ::testing::AssertionResult seen =
        Await(receiver, step, 5000, [&](const QJsonObject& s) { return s["chat"].toString().contains(lines); });
    if (!seen) {
      CTerminalProcess& from = &receiver == &alice ? bob : alice;
      seen << "\nthe sender's own chat history: " << At(from.State(), "chat").toString().toStdString();
    }
    return seen;
  }

  // alice leaves through the exit question: bob's list drops her and she exits 0; then the server
  // dies: bob shows one connection-lost notice, ends when it is answered, and exits 1 (it lost its
  // server). No password
  // in any log or ini.
  void Leave() {
    ASSERT_TRUE(Do(alice, "alice asks to leave", QJsonObject{{"cmd", "command"}, {"id", kExitRoom}}));
    ASSERT_TRUE(Await(alice, "the exit question shows", 5000, [](const QJsonObject& s) {
      for (const QJsonValue& w : s["windows"].toArray())
        if (w.toObject()["class"].toString() == "CAutoDialog") return true;
      return false;
    }));
    ASSERT_TRUE(Do(alice, "alice answers the exit question", QJsonObject{{"cmd", "answer"}, {"id", kOk}}));
    ASSERT_TRUE(Await(bob, "bob's list drops alice", 10000,
                      [](const QJsonObject& s) { return MemberNamed(s, "alice").isEmpty(); }));
    const int aliceStatus = alice.WaitExit(20000);
    EXPECT_TRUE(WIFEXITED(aliceStatus) && WEXITSTATUS(aliceStatus) == 0) << "alice's status " << aliceStatus;

    meeting->Room().Kill();
    const auto lostNotices = [](const QJsonObject& s) {
      int n = 0;
      for (const QJsonValue& notice : s["notices"].toArray()) n += notice.toString().contains("和MCU连接中断") ? 1 : 0;
      return n;
    };
    ASSERT_TRUE(Await(bob, "bob notices the lost connection", 10000,
                      [&](const QJsonObject& s) { return lostNotices(s) > 0; }));
    // Both of bob's ways of noticing (the closed socket, the silent server) have had their time.
    QJsonObject later;
    bob.WaitFor([](const QJsonObject&) { return false; }, 1500, &later);
    EXPECT_EQ(lostNotices(later), 1) << Dump(later);
    ASSERT_TRUE(Do(bob, "bob closes the notice", QJsonObject{{"cmd", "answer"}, {"id", kOk}}));
    const int bobStatus = bob.WaitExit(20000);
    EXPECT_TRUE(WIFEXITED(bobStatus) && WEXITSTATUS(bobStatus) == 1) << "bob's status " << bobStatus;
    const std::string bobLog = ReadFile(bob.LogPath());
    for (CTerminalProcess* t : {&alice, &bob}) {
      const std::string log = ReadFile(t->LogPath());
      EXPECT_NE(log.find("程序退出"), std::string::npos) << t->Options().user;
      EXPECT_EQ(log.find(t->Options().password), std::string::npos) << t->Options().user;
      EXPECT_EQ(ReadFile(t->Home() + "/confdesk.ini").find(t->Options().password), std::string::npos);
      EXPECT_EQ(ReadFile(t->Folder() + "/stdout.txt").find(t->Options().password), std::string::npos);
    }
  }
};

TEST_F(Meeting, TwoTerminalsSeeHearChatDrawAndLeave) {
  // Sign-in: each sees the other; alice is the chair.
  SignIn(Options("alice", 1000), Options("bob", 1500));
  if (HasFatalFailure()) return;

  // No password on a command line while they run.
  for (CTerminalProcess* t : {&alice, &bob}) {
    const std::string cmdline = ReadFile("/proc/" + std::to_string(t->Pid()) + "/cmdline");
    EXPECT_NE(cmdline.find(t->Options().user), std::string::npos);
    EXPECT_EQ(cmdline.find(t->Options().password), std::string::npos) << t->Options().user;
  }

  // Video both ways in discussion mode.
  WatchVideo(bob, aliceId, "alice");
  if (HasFatalFailure()) return;
  Snapshot(bob, aliceId);
  if (HasFatalFailure()) return;
  WatchVideo(alice, bobId, "bob");
  if (HasFatalFailure()) return;

  // Audio both ways, each on the other's side: nobody holds the floor yet.
  ASSERT_TRUE(AwaitTone(bob, 1000, false, "alice's tone absent at bob before her floor", 5000));
  ASSERT_TRUE(AwaitTone(alice, 1500, false, "bob's tone absent at alice before his floor", 5000));
  ASSERT_TRUE(Do(alice, "alice asks for the floor", QJsonObject{{"cmd", "click"}, {"class", "CSkinButton"}, {"id", kRequestFloor}}));
  ASSERT_TRUE(Do(bob, "bob asks for the floor", QJsonObject{{"cmd", "click"}, {"class", "CSkinButton"}, {"id", kRequestFloor}}));
  ASSERT_TRUE(Await(bob, "alice's floor granted, seen at bob", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "alice")["floor"].toInt() == 2; }));
  ASSERT_TRUE(AwaitTone(bob, 1000, true, "alice's tone present at bob after the grant", 3000));
  ASSERT_TRUE(Await(alice, "bob's floor granted, seen at alice", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "bob")["floor"].toInt() == 2; }));
  ASSERT_TRUE(AwaitTone(alice, 1500, true, "bob's tone present at alice after the grant", 3000));
  ASSERT_TRUE(Do(alice, "alice mutes", QJsonObject{{"cmd", "click"}, {"class", "CSkinButton"}, {"id", kMicMute}}));
  ASSERT_TRUE(Do(bob, "bob mutes", QJsonObject{{"cmd", "click"}, {"class", "CSkinButton"}, {"id", kMicMute}}));
  ASSERT_TRUE(AwaitTone(bob, 1000, false, "alice's tone absent at bob after she muted", 2000));
  ASSERT_TRUE(AwaitTone(alice, 1500, false, "bob's tone absent at alice after he muted", 2000));
  // Released from the menu ("放弃发言").
  ASSERT_TRUE(Do(alice, "alice releases the floor", QJsonObject{{"cmd", "command"}, {"id", kReleaseFloorCommand}}));
  ASSERT_TRUE(Do(bob, "bob releases the floor", QJsonObject{{"cmd", "command"}, {"id", kReleaseFloorCommand}}));
  ASSERT_TRUE(Await(bob, "alice's floor released, seen at bob", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "alice")["floor"].toInt() == 0; }));
  EXPECT_TRUE(StaysAbsent(bob, 1000, "alice's tone absent at bob after she released", 2000));
  EXPECT_TRUE(StaysAbsent(alice, 1500, "bob's tone absent at alice after he released", 2000));

  // Chat: alice to everybody, bob privately to alice.
  Chat(alice, "", "hello everybody 1");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(AwaitChat(bob, "alice", "hello everybody 1", "bob reads alice's chat"));
  Chat(bob, "alice", "just for alice 2");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(AwaitChat(alice, "bob", "just for alice 2", "alice reads bob's private chat"));

  // Malformed messages from the server are dropped with a log line; the meeting goes on.
  {
    fakemcu::Bytes shortChat(23, 0);  // a chat whose text length says 200 but carries 3 bytes
    fakemcu::PutU16(shortChat, 0, 0x828);
    fakemcu::PutU32(shortChat, 8, uint32_t(aliceId));
    fakemcu::PutU16(shortChat, 16, 200);
    ASSERT_TRUE(meeting->Room().Push(uint32_t(bobId), shortChat));
    fakemcu::Bytes floorTooShort(5, 0);  // a floor state without its state byte
    fakemcu::PutU16(floorTooShort, 0, 0x809);
    ASSERT_TRUE(meeting->Room().Push(uint32_t(bobId), floorTooShort));
  }
  Chat(alice, "", "still here 3");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(AwaitChat(bob, "alice", "still here 3", "bob reads alice's chat after the malformed messages"));
  {
    const std::string log = ReadFile(bob.LogPath());
    EXPECT_NE(log.find("dropped message 0x828"), std::string::npos) << "bob's log:\n" << log;
    EXPECT_NE(log.find("dropped message 0x809"), std::string::npos) << "bob's log:\n" << log;
    EXPECT_EQ(CountOf(At(bob.State(), "chat").toString().toStdString(), "alice说:"), 2u)
        << "the malformed chat was shown";
  }

  // Whiteboard in a chaired meeting.
  ASSERT_TRUE(Do(alice, "alice makes the meeting chaired", QJsonObject{{"cmd", "command"}, {"id", kChairMode}}));
  ASSERT_TRUE(Await(bob, "chaired: bob's video of alice closes", 10000, [&](const QJsonObject& s) {
    return s["mode"].toInt() == 2 && WallItemOf(s, aliceId).isEmpty();
  }));
  ASSERT_TRUE(Await(bob, "bob's layout record equals alice's", 10000,
                    [&](const QJsonObject& s) { return s["layout"] == alice.State()["layout"]; }));
  GrantDataControl(aliceId, "alice");
  if (HasFatalFailure()) return;
  // alice shows the data pane (the whiteboard's tab); bob's layout follows hers.
  ASSERT_TRUE(Do(alice, "alice shows the data pane", QJsonObject{{"cmd", "command"}, {"id", kDataWindow}}));
  ASSERT_TRUE(Await(alice, "alice's data pane shows", 5000,
                    [](const QJsonObject& s) { return At(s, "layout/dataPane").toInteger() != 0; }));
  ASSERT_TRUE(Await(bob, "bob's layout record equals alice's with the data pane", 10000,
                    [&](const QJsonObject& s) { return s["layout"] == alice.State()["layout"]; }));
  const QJsonObject aliceLine = Draw(alice, bob, {40, 40}, {200, 120}, 1);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(PenAlong(bob, {40, 40}, {200, 120}));
  GrantDataControl(bobId, "bob");
  if (HasFatalFailure()) return;
  Draw(bob, alice, {60, 150}, {220, 60}, 2);
  if (HasFatalFailure()) return;

  Leave();
}

}  // namespace
