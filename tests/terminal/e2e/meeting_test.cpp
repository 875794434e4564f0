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

#include "fake_mcu.h"
#include "fake_mcu_wire.h"
#include "fake_meeting.h"
#include "scratch_folder.h"
#include "terminal_process.h"

namespace {

using e2e::At;
using e2e::CTerminalProcess;
using e2e::Dump;
using e2e::TerminalOptions;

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

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The member of this name in a state's member list, or null.
QJsonObject MemberNamed(const QJsonObject& state, const QString& name) {
  for (const QJsonValue& m : state["members"].toArray())
    if (m.toObject()["name"].toString() == name) return m.toObject();
  return {};
}

QJsonObject WallItemOf(const QJsonObject& state, qint64 userId) {
  for (const QJsonValue& v : state["wall"].toArray())
    if (v.toObject()["user"].toInteger() == userId) return v.toObject();
  return {};
}

class Meeting : public ::testing::Test {
 protected:
  void SetUp() override {
    fakemcu::Script script;
    std::string error;
    ASSERT_TRUE(scratch.Create("", "e2e-meeting", &error)) << error;
    ASSERT_TRUE(fakemcu::LoadScript(DEMO_ROOM_JSON, script, error)) << error;
    meeting = std::make_unique<fakemeeting::CFakeMeeting>(script);
    ASSERT_TRUE(meeting->Start(0, &error)) << error;
    started = NowMs();
  }
  void TearDown() override {
    alice.Stop();
    bob.Stop();
    if (meeting) meeting->Stop();
    if (HasFailure()) KeepArtifacts();
    std::cerr << "meeting run: " << (NowMs() - started) << " ms\n";
  }
  TerminalOptions Options(const std::string& user, double toneHz) {
    TerminalOptions o = e2e::TerminalFor(CONFDESK_PATH, scratch.Dir(), user, user + "-secret-pw", meeting->Ports());
    o.toneHz = toneHz;
    return o;
  }
  void KeepArtifacts() { e2e::KeepArtifacts(scratch.Dir(), E2E_ARTIFACTS_DIR, "meeting"); }

  // Polls the terminal's state until `done` holds; the failure names the step, the deadline and
  // the last state.
  ::testing::AssertionResult Await(CTerminalProcess& t, const std::string& step, int deadlineMs,
                                   const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject last;
    if (t.WaitFor(done, deadlineMs, &last)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step: " << step << ", deadline " << deadlineMs << " ms, at "
                                         << t.Options().user << ", last state:\n"
                                         << Dump(last);
  }

  // One probe request that must be answered with ok.
  ::testing::AssertionResult Do(CTerminalProcess& t, const std::string& step, const QJsonObject& request) {
    const QJsonObject answer = t.Ask(request);
    if (answer["ok"].toBool()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step: " << step << ", " << t.Options().user << " answered "
                                         << Dump(answer);
  }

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

  // Grabs the receiver's video wall and reads the pattern's frame number in the sender's cell.
  ::testing::AssertionResult GrabNumber(CTerminalProcess& receiver, qint64 sender, const std::string& name,
                                        uint32_t* number) {
    const QJsonObject item = WallItemOf(receiver.State(), sender);
    const std::string path = receiver.Folder() + "/" + name + ".png";
    const QJsonObject answer =
        receiver.Ask(QJsonObject{{"cmd", "grab"}, {"class", "CDlgRight"}, {"path", QString::fromStdString(path)}});
    if (!answer["ok"].toBool()) return ::testing::AssertionFailure() << "grab " << name << ": " << Dump(answer);
    const QImage grab(QString::fromStdString(path));
    std::string why;
    if (grab.isNull() || !e2e::ReadPatternNumber(grab, item["rect"].toArray(), number, &why))
      return ::testing::AssertionFailure() << "grab " << name << " (" << path << "): " << why << ", item "
                                           << Dump(item);
    return ::testing::AssertionSuccess();
  }

  // The video of `sender` opened at `receiver` by a click on its row: connected, the pattern, and
  // a frame number that advances between two grabs a second apart.
  void WatchVideo(CTerminalProcess& receiver, qint64 sender, const std::string& who) {
    const std::string step = receiver.Options().user + " watches " + who;
    // The row takes a click once it shows the member's camera (the member's device report has
    // arrived after the member itself).
    ASSERT_TRUE(Await(receiver, step + ": the camera shows in the row", 10000, [&](const QJsonObject& s) {
      for (const QJsonValue& m : s["members"].toArray())
        if (m.toObject()["id"].toInteger() == sender) return m.toObject()["hasVideo"].toInt() == 1;
      return false;
    }));
    // The click puts the item on the wall at once. A click made while the list was being refilled
    // (the member's row moving to its place) may meet another row or none: the user clicks again.
    bool onWall = false;
    for (int attempt = 0; attempt < 3 && !onWall; ++attempt) {
      ASSERT_TRUE(Do(receiver, step, QJsonObject{{"cmd", "member"}, {"user", sender}, {"zone", "row"}}));
      onWall = receiver.WaitFor([&](const QJsonObject& s) { return !WallItemOf(s, sender).isEmpty(); }, 2000);
      if (!onWall) std::cerr << step << ": no item after the click, clicking again\n";
    }
    ASSERT_TRUE(Await(receiver, step + ": item connected", 10000,
                      [&](const QJsonObject& s) { return WallItemOf(s, sender)["connected"].toBool(); }));
    uint32_t first = 0, second = 0;
    // The first decoded picture may still be on its way to the cell: read until the pattern shows.
    const int64_t end = NowMs() + 5000;
    ::testing::AssertionResult read = ::testing::AssertionFailure();
    while (!(read = GrabNumber(receiver, sender, who + "-1", &first)) && NowMs() < end) usleep(200000);
    ASSERT_TRUE(read) << "step: " << step << ": pattern in the cell, deadline 5000 ms";
    const int64_t firstAt = NowMs();
    // A second later (measured, never slept on blindly): the number has moved on.
    const int64_t secondEnd = firstAt + 6000;
    for (;;) {
      if (NowMs() - firstAt >= 1000) {
        read = GrabNumber(receiver, sender, who + "-2", &second);
        if (read && second > first) break;
      }
      ASSERT_LT(NowMs(), secondEnd) << "step: " << step << ": frame number advances, deadline 6000 ms; first "
                                    << first << ", then " << second << " " << read.message();
      usleep(200000);
    }
    EXPECT_LT(second - first, 10000u) << "frame numbers " << first << " then " << second;
  }

  // Chooses the entry of the popup menu a click opened (it opens once the click was handled).
  ::testing::AssertionResult ChooseFromMenu(CTerminalProcess& t, const std::string& step, QJsonObject entry) {
    QJsonObject answer;
    const int64_t end = NowMs() + 5000;
    entry["cmd"] = "menu";
    for (;;) {
      answer = t.Ask(entry);
      if (answer["ok"].toBool()) return ::testing::AssertionSuccess();
      if (NowMs() >= end) break;
      usleep(100000);
    }
    return ::testing::AssertionFailure() << "step: " << step << ": menu entry " << Dump(entry)
                                         << ", deadline 5000 ms, last answer " << Dump(answer) << "\nlast state:\n"
                                         << Dump(t.State());
  }

  // A right-click on the sender's cell and "抓取图像": a BMP of the pattern in the photo folder.
  void Snapshot(CTerminalProcess& t, qint64 sender) {
    const std::string step = t.Options().user + " takes a snapshot";
    const QJsonArray rect = WallItemOf(t.State(), sender)["rect"].toArray();
    ASSERT_EQ(rect.size(), 4) << step;
    ASSERT_TRUE(Do(t, step + ": right-click the cell",
                   QJsonObject{{"cmd", "click"}, {"class", "CDlgRight"}, {"button", "right"},
                               {"x", (rect[0].toInt() + rect[2].toInt()) / 2},
                               {"y", (rect[1].toInt() + rect[3].toInt()) / 2}}));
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
  // dies: bob shows one connection-lost notice, ends when it is answered, and exits 0. No password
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
    EXPECT_TRUE(WIFEXITED(bobStatus) && WEXITSTATUS(bobStatus) == 0) << "bob's status " << bobStatus;
    const std::string bobLog = ReadFile(bob.LogPath());
    for (CTerminalProcess* t : {&alice, &bob}) {
      const std::string log = ReadFile(t->LogPath());
      EXPECT_NE(log.find("程序退出"), std::string::npos) << t->Options().user;
      EXPECT_EQ(log.find(t->Options().password), std::string::npos) << t->Options().user;
      EXPECT_EQ(ReadFile(t->Home() + "/confdesk.ini").find(t->Options().password), std::string::npos);
      EXPECT_EQ(ReadFile(t->Folder() + "/stdout.txt").find(t->Options().password), std::string::npos);
    }
  }

  CScratchFolder scratch;
  std::unique_ptr<fakemeeting::CFakeMeeting> meeting;
  CTerminalProcess alice, bob;
  int64_t started = 0;
};

TEST_F(Meeting, TwoTerminalsSeeHearChatDrawAndLeave) {
  std::string error;
  ASSERT_TRUE(alice.Start(Options("alice", 1000), &error)) << error;
  ASSERT_TRUE(bob.Start(Options("bob", 1500), &error)) << error;

  // Sign-in: each sees the other.
  ASSERT_TRUE(Await(alice, "alice sees bob", 20000, [](const QJsonObject& s) { return !MemberNamed(s, "bob").isEmpty(); }));
  ASSERT_TRUE(Await(bob, "bob sees alice", 10000, [](const QJsonObject& s) { return !MemberNamed(s, "alice").isEmpty(); }));
  const qint64 aliceId = At(alice.State(), "login/ownId").toInteger();
  const qint64 bobId = At(bob.State(), "login/ownId").toInteger();
  ASSERT_NE(aliceId, 0);
  ASSERT_NE(bobId, 0);
  ASSERT_EQ(At(alice.State(), "login/role").toInt(), 1) << "alice is the chair";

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
