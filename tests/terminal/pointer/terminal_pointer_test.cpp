// The terminal at the mouse: alice (the chair) signed in on a virtual X server, bob beside her
// offscreen, against the fake meeting; every path a person takes with the mouse is taken with the
// X server's real pointer (xdotool), and each test checks what the path does: the terminal's state
// through its probe, the meeting server's state, a file. The probe only answers where things are
// on the screen and what the terminal shows; it never clicks here. One running meeting serves all
// the tests of this program (they run in order, each leaving the terminal as it found it where
// the next one relies on that); screenshots of each step go to build/shots/pointer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "control_ids.h"
#include "fake_mcu.h"
#include "fake_meeting.h"
#include "meeting_fixture.h"
#include "scratch_folder.h"
#include "terminal_process.h"
#include "x_pointer.h"
#include "xvfb_server.h"

namespace {

using e2e::At;
using e2e::CTerminalProcess;
using e2e::Dump;
using e2e::MemberNamed;
using e2e::NowMs;
using e2e::WindowShown;
using pointertest::CXPointer;
using namespace pointertest::ids;

// Commands of the menus (their owner-drawn entries carry no text of their own).
constexpr int kDataWindow = 33042, kChairMode = 32742, kDiscussMode = 32746, kSplit4 = 32723, kSplit6 = 32726;
constexpr int kBroadcastVideo = 33025, kRequestFloor = 32755, kReleaseFloor = 32759;
constexpr int kGrantDataControl = 33023, kLineTool = 32739, kShareNewFolder = 32795;
// Controls: the left panel's layout and record ("会议录制") buttons, the layout chooser's "四分屏"
// and "六分屏".
constexpr int kLayoutButton = 2010, kRecordButton = 563;
constexpr int kChooseSplit4 = 2081, kChooseSplit6 = 2082;

constexpr int kScreenWidth = 1280, kScreenHeight = 800;

// The disk alice records onto (the recorder library's pretend disk): 1 KiB above the 5 MiB a
// recording needs free, so a recording starts and its first chunks leave too little room.
constexpr uint64_t kRecordDiskBytes = (5u << 20) + 1024;

struct Meeting {
  std::unique_ptr<deskcasttest::CXvfbServer> xvfb;
  std::unique_ptr<CXPointer> pointer;
  CScratchFolder scratch;
  std::unique_ptr<fakemeeting::CFakeMeeting> server;
  CTerminalProcess alice, bob;
  qint64 aliceId = 0, bobId = 0;
  std::string failure;  // why the meeting could not be set up
};

Meeting* g_meeting = nullptr;

class PointerTest : public ::testing::Test {
 public:  // the tests' helpers below use the statics too
  static void SetUpTestSuite() {
    g_meeting = new Meeting;
    Meeting& m = *g_meeting;
    if (!CXPointer::Available()) {
      m.failure = "xdotool is not installed (scripts/setup installs it)";
      return;
    }
    m.xvfb = std::make_unique<deskcasttest::CXvfbServer>(kScreenWidth, kScreenHeight);
    if (!m.xvfb->Available()) {
      m.failure = "no virtual X server";
      return;
    }
    m.pointer = std::make_unique<CXPointer>(m.xvfb->Display());
    std::string error;
    fakemcu::Script script;
    if (!m.scratch.Create("", "pointer", &error) || !fakemcu::LoadScript(DEMO_ROOM_JSON, script, error)) {
      m.failure = error;
      return;
    }
    m.server = std::make_unique<fakemeeting::CFakeMeeting>(script);
    if (!m.server->Start(0, &error)) {
      m.failure = error;
      return;
    }
    e2e::TerminalOptions alice = e2e::TerminalFor(CONFDESK_PATH, m.scratch.Dir(), "alice", "alice-pw", m.server->Ports());
    alice.display = m.xvfb->Display();
    // Alice's record files go onto a disk with little room (see the recording test).
    alice.environment = {{"TAPEDECK_DISK_BYTES", std::to_string(kRecordDiskBytes)}};
    e2e::TerminalOptions bob = e2e::TerminalFor(CONFDESK_PATH, m.scratch.Dir(), "bob", "bob-pw", m.server->Ports());
    bob.toneHz = 1500;
    if (!m.alice.Start(alice, &error) || !m.bob.Start(bob, &error)) {
      m.failure = error;
      return;
    }
    QJsonObject last;
    if (!m.alice.WaitFor([](const QJsonObject& s) { return !MemberNamed(s, "bob").isEmpty(); }, 30000, &last) ||
        !m.bob.WaitFor([](const QJsonObject& s) { return !MemberNamed(s, "alice").isEmpty(); }, 20000)) {
      m.failure = "alice and bob do not see each other; alice's last state:\n" + Dump(last);
      return;
    }
    m.aliceId = At(m.alice.State(), "login/ownId").toInteger();
    m.bobId = At(m.bob.State(), "login/ownId").toInteger();
  }

  static void TearDownTestSuite() {
    Meeting* m = g_meeting;
    g_meeting = nullptr;
    m->alice.Stop();
    m->bob.Stop();
    if (m->server) m->server->Stop();
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0 && !m->scratch.Dir().empty())
      e2e::KeepArtifacts(m->scratch.Dir(), E2E_ARTIFACTS_DIR, "pointer");
    delete m;
  }

  void SetUp() override {
    ASSERT_NE(g_meeting, nullptr);
    if (!g_meeting->failure.empty() && g_meeting->failure.rfind("xdotool", 0) == 0) GTEST_SKIP() << g_meeting->failure;
    ASSERT_TRUE(g_meeting->failure.empty()) << g_meeting->failure;
    ASSERT_TRUE(g_meeting->alice.Running()) << "alice's terminal is gone";
  }

  // After each test: no popup or dialog of a failed step is left in the next test's way.
  void TearDown() override {
    if (!g_meeting || !g_meeting->failure.empty()) return;
    for (int i = 0; i < 3 && Alice().Ask(QJsonObject{{"cmd", "where"}, {"menuId", 0}})["error"] != "no menu open"; ++i)
      Pointer().Key("Escape");
  }

  static CTerminalProcess& Alice() { return g_meeting->alice; }
  static CXPointer& Pointer() { return *g_meeting->pointer; }

  // Polls a probe request until its answer holds ok; the answer, or the last failed one.
  static QJsonObject AwaitAnswer(CTerminalProcess& t, const QJsonObject& request, int deadlineMs = 5000) {
    const int64_t end = NowMs() + deadlineMs;
    for (;;) {
      QJsonObject answer = t.Ask(request);
      if (answer["ok"].toBool() || NowMs() >= end) return answer;
      usleep(100000);
    }
  }

  static ::testing::AssertionResult Await(CTerminalProcess& t, const std::string& step, int deadlineMs,
                                          const std::function<bool(const QJsonObject&)>& done) {
    QJsonObject last;
    if (t.WaitFor(done, deadlineMs, &last)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step: " << step << ", deadline " << deadlineMs << " ms, last state:\n"
                                         << Dump(last);
  }

  // Clicks the place the probe answered for `where` (with the pointer's `button`).
  static ::testing::AssertionResult ClickWhere(const std::string& step, const QJsonObject& where, int button = 1) {
    QJsonObject request = where;
    request["cmd"] = "where";
    const QJsonObject place = AwaitAnswer(Alice(), request);
    if (!place["ok"].toBool()) return ::testing::AssertionFailure() << "step: " << step << ": " << Dump(place);
    if (place.contains("enabled") && !place["enabled"].toBool())
      return ::testing::AssertionFailure() << "step: " << step << ": greyed " << Dump(place);
    const QJsonArray p = place["point"].toArray();
    if (!Pointer().ClickAt(p[0].toInt(), p[1].toInt(), button))
      return ::testing::AssertionFailure() << "step: " << step << ": xdotool failed";
    return ::testing::AssertionSuccess();
  }

  // A top-level menu's button on the menu bar, then the entry of the popup it opened.
  static ::testing::AssertionResult ChooseFromMenuBar(const std::string& menu, int command) {
    auto opened = ClickWhere("the menu bar's " + menu, QJsonObject{{"class", "CMenuBar"}, {"button", QString::fromStdString(menu)}});
    if (!opened) return opened;
    Shot(menu + "-open");
    return ClickWhere(menu + " → " + std::to_string(command), QJsonObject{{"menuId", command}});
  }

  // The whole screen, for a person to look at.
  static void Shot(const std::string& name) {
    std::filesystem::create_directories(POINTER_SHOTS_DIR);
    Pointer().GrabScreen(std::string(POINTER_SHOTS_DIR) + "/" + name + ".png");
  }
};

TEST_F(PointerTest, ViewMenuDataWindowShowsTheDataPane) {
  ASSERT_EQ(At(Alice().State(), "layout/dataPane").toInt(), 0) << "the data pane is hidden at the start";
  ASSERT_TRUE(ChooseFromMenuBar("视图", kDataWindow));
  ASSERT_TRUE(Await(Alice(), "the data pane shows", 5000,
                    [](const QJsonObject& s) { return At(s, "layout/dataPane").toInt() == 1; }));
  Shot("view-data-window");
  // The same entry hides it again.
  ASSERT_TRUE(ChooseFromMenuBar("视图", kDataWindow));
  ASSERT_TRUE(Await(Alice(), "the data pane hides", 5000,
                    [](const QJsonObject& s) { return At(s, "layout/dataPane").toInt() == 0; }));
}

TEST_F(PointerTest, ManageMenuChairModeChangesTheMode) {
  ASSERT_EQ(Alice().State()["mode"].toInt(), 0);
  ASSERT_TRUE(ChooseFromMenuBar("管理", kChairMode));
  ASSERT_TRUE(Await(Alice(), "the meeting is chaired", 5000, [](const QJsonObject& s) { return s["mode"].toInt() == 2; }));
  ASSERT_TRUE(Await(g_meeting->bob, "bob hears of the chaired meeting", 5000,
                    [](const QJsonObject& s) { return s["mode"].toInt() == 2; }));
  Shot("manage-chair-mode");
  ASSERT_TRUE(ChooseFromMenuBar("管理", kDiscussMode));
  ASSERT_TRUE(Await(Alice(), "back to discussion", 5000, [](const QJsonObject& s) { return s["mode"].toInt() == 0; }));
}

TEST_F(PointerTest, RowClickOpensBobsVideoAndTheWallMenuChangesTheSplit) {
  const qint64 bob = g_meeting->bobId;
  const auto cellOf = [bob](const QJsonObject& s) {
    for (const QJsonValue& v : s["wall"].toArray())
      if (v.toObject()["user"].toInteger() == bob) return v.toObject();
    return QJsonObject();
  };
  ASSERT_TRUE(cellOf(Alice().State()).isEmpty()) << "bob's video is not open yet";
  ASSERT_TRUE(ClickWhere("a click on bob's row", QJsonObject{{"user", bob}, {"zone", "row"}}));
  ASSERT_TRUE(Await(Alice(), "bob's video on alice's wall", 10000,
                    [&](const QJsonObject& s) { return cellOf(s)["connected"].toBool(); }));
  for (const int entry : {kSplit4, kSplit6}) {
    const int split = entry == kSplit4 ? 4 : 6;
    SCOPED_TRACE(split);
    // The cell's middle on the screen: its rectangle is in the wall's client coordinates.
    const QJsonArray cell = cellOf(Alice().State())["rect"].toArray();
    const QJsonObject wall = Alice().Ask(QJsonObject{{"cmd", "text"}, {"class", "CDlgRight"}});
    ASSERT_EQ(cell.size(), 4);
    ASSERT_TRUE(wall["ok"].toBool()) << Dump(wall);
    const QJsonArray origin = wall["rect"].toArray();
    ASSERT_TRUE(Pointer().ClickAt(origin[0].toInt() + (cell[0].toInt() + cell[2].toInt()) / 2,
                                  origin[1].toInt() + (cell[1].toInt() + cell[3].toInt()) / 2, 3));
    Shot("wall-menu-open");
    ASSERT_TRUE(ClickWhere("the wall menu's split entry", QJsonObject{{"menuId", entry}}));
    ASSERT_TRUE(Await(Alice(), "the split changes", 5000,
                      [split](const QJsonObject& s) { return At(s, "layout/split").toInt() == split; }));
  }
}

TEST_F(PointerTest, MemberRowMenuBroadcastsBobsVideo) {
  ASSERT_TRUE(Await(Alice(), "bob's camera shows in his row", 10000,
                    [](const QJsonObject& s) { return MemberNamed(s, "bob")["hasVideo"].toInt() == 1; }));
  ASSERT_TRUE(ClickWhere("right-click bob's row", QJsonObject{{"user", g_meeting->bobId}, {"zone", "row"}}, 3));
  Shot("member-menu-open");
  ASSERT_TRUE(ClickWhere("广播视频", QJsonObject{{"menuId", kBroadcastVideo}}));
  // The server holds bob's video as broadcast: the request reached it.
  const int64_t end = NowMs() + 5000;
  bool broadcast = false;
  std::string last;
  while (!broadcast && NowMs() < end) {
    last = g_meeting->server->StateJson();
    for (const QJsonValue& m : QJsonDocument::fromJson(QByteArray::fromStdString(last)).object()["members"].toArray())
      broadcast = broadcast || (m.toObject()["name"].toString() == "bob" && m.toObject()["broadcast"].toBool());
    if (!broadcast) usleep(100000);
  }
  EXPECT_TRUE(broadcast) << "the server does not hold bob's video as broadcast:\n" << last;
}

TEST_F(PointerTest, HelpMenuAboutOpensTheAboutBoxAndAClickClosesIt) {
  ASSERT_TRUE(ChooseFromMenuBar("帮助", kAbout));
  ASSERT_TRUE(Await(Alice(), "the about box shows", 5000,
                    [](const QJsonObject& s) { return WindowShown(s, "CAboutDlg"); }));
  Shot("help-about");
  ASSERT_TRUE(ClickWhere("a click on the about box", QJsonObject{{"class", "CAboutDlg"}}));
  ASSERT_TRUE(Await(Alice(), "the about box closes", 5000,
                    [](const QJsonObject& s) { return !WindowShown(s, "CAboutDlg"); }));
}

TEST_F(PointerTest, LeftPanelFloorButtonTakesTheFloor) {
  ASSERT_TRUE(ClickWhere("the floor button", QJsonObject{{"class", "CSkinButton"}, {"id", kFloorButton}}));
  ASSERT_TRUE(Await(Alice(), "alice has the floor", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "alice")["floor"].toInt() == 2; }));
  ASSERT_TRUE(ClickWhere("the floor button again", QJsonObject{{"class", "CSkinButton"}, {"id", kFloorButton}}));
  ASSERT_TRUE(Await(Alice(), "alice gives the floor back", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "alice")["floor"].toInt() == 0; }));
}

TEST_F(PointerTest, MeetingMenuRequestsAndReleasesTheFloor) {
  ASSERT_TRUE(ChooseFromMenuBar("会议", kRequestFloor));
  ASSERT_TRUE(Await(Alice(), "alice has the floor", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "alice")["floor"].toInt() == 2; }));
  ASSERT_TRUE(ChooseFromMenuBar("会议", kReleaseFloor));
  ASSERT_TRUE(Await(Alice(), "alice gives the floor back", 5000,
                    [](const QJsonObject& s) { return MemberNamed(s, "alice")["floor"].toInt() == 0; }));
}

TEST_F(PointerTest, SettingsMenuOpensEachSettingsDialogAndCancelAndOkCloseIt) {
  const struct {
    int command;
    QString dialog;
  } dialogs[] = {{kVideoSettings, "CDlgVideoConfig"}, {kAudioSettings, "CDlgAudioConfig"}, {kPathSettings, "CDlgPathConfig"}};
  for (const auto& d : dialogs) {
    for (const int button : {kCancel, kOk}) {
      SCOPED_TRACE(d.dialog.toStdString() + (button == kOk ? " 确定" : " 取消"));
      ASSERT_TRUE(ChooseFromMenuBar("设置", d.command));
      ASSERT_TRUE(Await(Alice(), "the dialog shows", 5000, [&](const QJsonObject& s) { return WindowShown(s, d.dialog); }));
      Shot("settings-" + d.dialog.toStdString());
      ASSERT_TRUE(ClickWhere("the dialog's button", QJsonObject{{"id", button}, {"title", button == kOk ? "确定" : "取消"}}));
      ASSERT_TRUE(Await(Alice(), "the dialog closes", 5000, [&](const QJsonObject& s) { return !WindowShown(s, d.dialog); }));
    }
  }
}

TEST_F(PointerTest, LayoutChooserAppliesTheClickedLayout) {
  for (const int choice : {kChooseSplit4, kChooseSplit6}) {
    const int split = choice == kChooseSplit4 ? 4 : 6;
    SCOPED_TRACE(split);
    ASSERT_TRUE(ClickWhere("the layout button", QJsonObject{{"class", "CSkinButton"}, {"id", kLayoutButton}}));
    ASSERT_TRUE(Await(Alice(), "the chooser shows", 5000, [](const QJsonObject& s) { return WindowShown(s, "CDlgLayout"); }));
    Shot("layout-chooser");
    ASSERT_TRUE(ClickWhere("the chooser's button", QJsonObject{{"id", choice}}));
    ASSERT_TRUE(Await(Alice(), "the layout applies and the chooser hides", 5000, [split](const QJsonObject& s) {
      return At(s, "layout/split").toInt() == split && !WindowShown(s, "CDlgLayout");
    }));
  }
}

// The pane's send button has no width (Enter sends): the hand clicks into the input, the keyboard
// types and sends.
TEST_F(PointerTest, ChatInputTakesTheClickAndEnterSendsTheTypedText) {
  ASSERT_TRUE(ClickWhere("the chat's input", QJsonObject{{"class", "Edit"}, {"id", kChatInput}}));
  ASSERT_TRUE(Pointer().Type("hello from the pointer"));
  Shot("chat-typed");
  ASSERT_TRUE(Pointer().Key("Return"));
  ASSERT_TRUE(Await(g_meeting->bob, "bob reads alice's line", 5000,
                    [](const QJsonObject& s) { return s["chat"].toString().contains("hello from the pointer"); }));
}

// The chair makes the meeting chaired and takes data control, with the mouse: what drawing and
// editing the shared documents need.
void ChairWithDataControl() {
  ASSERT_TRUE(PointerTest::ChooseFromMenuBar("管理", kChairMode));
  ASSERT_TRUE(PointerTest::Await(PointerTest::Alice(), "the meeting is chaired", 5000,
                                 [](const QJsonObject& s) { return s["mode"].toInt() == 2; }));
  if (MemberNamed(PointerTest::Alice().State(), "alice")["data"].toInt() == 2) return;
  ASSERT_TRUE(PointerTest::ClickWhere("right-click alice's row", QJsonObject{{"user", g_meeting->aliceId}, {"zone", "row"}}, 3));
  ASSERT_TRUE(PointerTest::ClickWhere("授予数据控制权", QJsonObject{{"menuId", kGrantDataControl}}));
  ASSERT_TRUE(PointerTest::Await(PointerTest::Alice(), "alice holds data control", 5000,
                                 [](const QJsonObject& s) { return MemberNamed(s, "alice")["data"].toInt() == 2; }));
}

TEST_F(PointerTest, WhiteboardLineToolAndADragDrawALine) {
  ChairWithDataControl();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ChooseFromMenuBar("视图", kDataWindow));
  ASSERT_TRUE(Await(Alice(), "the data pane shows", 5000,
                    [](const QJsonObject& s) { return At(s, "layout/dataPane").toInt() == 1; }));
  // The line tool on whichever of the whiteboard's tool bars holds it.
  QJsonObject tool;
  for (int index = 0; index < 8 && !tool["ok"].toBool(); ++index)
    tool = Alice().Ask(QJsonObject{{"cmd", "where"}, {"class", "ToolbarWindow32"}, {"index", index}, {"command", kLineTool}});
  ASSERT_TRUE(tool["ok"].toBool()) << "no tool bar holds the line tool: " << Dump(tool);
  const QJsonArray toolAt = tool["point"].toArray();
  ASSERT_TRUE(Pointer().ClickAt(toolAt[0].toInt(), toolAt[1].toInt()));
  const QJsonObject page = AwaitAnswer(Alice(), QJsonObject{{"cmd", "where"}, {"class", "CWBView"}});
  ASSERT_TRUE(page["ok"].toBool()) << Dump(page);
  const QJsonArray r = page["rect"].toArray();
  const int x = r[0].toInt(), y = r[1].toInt();
  ASSERT_TRUE(Pointer().Drag(x + 40, y + 40, x + 200, y + 120));
  ASSERT_TRUE(Await(Alice(), "a line on the page", 5000, [](const QJsonObject& s) {
    const QJsonArray board = s["board"].toArray();
    return !board.isEmpty() && board.last().toObject()["kind"].toString() == "CLineObj";
  }));
  ASSERT_TRUE(Await(g_meeting->bob, "bob sees the line", 5000, [](const QJsonObject& s) {
    const QJsonArray board = s["board"].toArray();
    return !board.isEmpty() && board.last().toObject()["kind"].toString() == "CLineObj";
  }));
  Shot("whiteboard-line");
  ASSERT_TRUE(ChooseFromMenuBar("视图", kDataWindow));
  ASSERT_TRUE(ChooseFromMenuBar("管理", kDiscussMode));
  ASSERT_TRUE(Await(Alice(), "back to discussion", 5000, [](const QJsonObject& s) { return s["mode"].toInt() == 0; }));
}

// The document tree's tab, then its menu on the web list's root: 新建类别 makes a folder there.
TEST_F(PointerTest, DocumentTreeMenuMakesANewFolder) {
  ChairWithDataControl();
  if (HasFatalFailure()) return;
  // The left panel's tab strip along the control's top: 用户 on the left half, 文档 on the right.
  const QJsonObject tabs = AwaitAnswer(Alice(), QJsonObject{{"cmd", "where"}, {"class", "CLeftTabCtrl"}});
  ASSERT_TRUE(tabs["ok"].toBool()) << Dump(tabs);
  const QJsonArray t = tabs["rect"].toArray();
  ASSERT_TRUE(Pointer().ClickAt(t[0].toInt() + t[2].toInt() * 3 / 4, t[1].toInt() + 12));
  const QJsonObject root{{"class", "CDocShareTree"}, {"item", "Web共享文档"}};
  ASSERT_TRUE(Await(Alice(), "the document tree shows", 5000, [](const QJsonObject&) {
    return Alice().Ask(QJsonObject{{"cmd", "text"}, {"class", "CDocShareTree"}})["visible"].toBool();
  }));
  ASSERT_TRUE(ClickWhere("right-click the web list", root, 3));
  Shot("document-tree-menu");
  ASSERT_TRUE(ClickWhere("新建类别", QJsonObject{{"menuId", kShareNewFolder}}));
  // The folder comes into the closed list: a double-click on the list opens it.
  const QJsonObject folder{{"cmd", "where"}, {"class", "CDocShareTree"}, {"item", "新建类别"}};
  const int64_t end = NowMs() + 5000;
  QJsonObject found = Alice().Ask(folder);
  while (found["error"].toString() == "no such item" && NowMs() < end) {
    usleep(100000);
    found = Alice().Ask(folder);
  }
  if (!found["ok"].toBool()) {
    const QJsonObject place = AwaitAnswer(Alice(), QJsonObject{{"cmd", "where"}, {"class", "CDocShareTree"}, {"item", "Web共享文档"}});
    const QJsonArray p = place["point"].toArray();
    ASSERT_TRUE(Pointer().MoveTo(p[0].toInt(), p[1].toInt()) && Pointer().DoubleClick());
  }
  EXPECT_TRUE(AwaitAnswer(Alice(), folder)["ok"].toBool()) << "no new folder in the tree: " << Dump(found);
  Shot("document-tree-folder");
  ASSERT_TRUE(Pointer().ClickAt(t[0].toInt() + t[2].toInt() / 4, t[1].toInt() + 12));
  ASSERT_TRUE(ChooseFromMenuBar("管理", kDiscussMode));
  ASSERT_TRUE(Await(Alice(), "back to discussion", 5000, [](const QJsonObject& s) { return s["mode"].toInt() == 0; }));
}

// The status bar's recording pane ("录制: ...") as the screen shows it.
QString RecordingPane(const QJsonObject& s) {
  for (const QJsonValue& pane : s["statusBar"].toArray())
    if (pane.toString().contains("录制:")) return pane.toString().trimmed();
  return QString();
}

// The last notice the terminal showed, "" when none.
QString LastNotice(const QJsonObject& s) {
  const QJsonArray notices = s["notices"].toArray();
  return notices.isEmpty() ? QString() : notices.last().toString();
}

// 会议录制 on a disk with little room: the recording starts, its first chunks leave less than a
// recording needs, and within two seconds of that the recording has stopped by itself: the status
// bar says it stopped and why, the record button is back and a notice names the reason and the
// file; the notice stays until its OK is clicked (a user who looked away still finds it), and the
// status bar keeps the reason. 会议录制 again is refused at once with the reason and the folder.
TEST_F(PointerTest, ARecordingOnADiskWithLittleRoomStopsWithANotice) {
  const QJsonObject before = Alice().State();
  ASSERT_FALSE(before["recording"].toBool());
  ASSERT_EQ(RecordingPane(before), "录制: 未开始录制") << Dump(before);
  const int noticesBefore = before["notices"].toArray().size();

  ASSERT_TRUE(ClickWhere("会议录制", QJsonObject{{"class", "CSkinButton"}, {"id", kRecordButton}}));
  const int64_t clicked = NowMs();
  ASSERT_TRUE(Await(Alice(), "the recording starts", 3000, [noticesBefore](const QJsonObject& s) {
    return s["recording"].toBool() || s["notices"].toArray().size() > noticesBefore;
  }));
  Shot("recording-started");
  // The first chunks go to the file about a second after the start; the disk is then too full, and
  // the notice follows within two seconds. On the old terminal it came at the 60 s timer.
  ASSERT_TRUE(Await(Alice(), "the recording stops with a notice", 5000, [noticesBefore](const QJsonObject& s) {
    return !s["recording"].toBool() && s["notices"].toArray().size() > noticesBefore;
  }));
  std::cerr << "recording stopped with its notice " << NowMs() - clicked << " ms after the click\n";
  QJsonObject s = Alice().State();
  Shot("recording-disk-full");
  const QString stoppedPane = "录制: 已停止（磁盘空间不够,请检查磁盘剩余空间）";
  EXPECT_EQ(RecordingPane(s), stoppedPane);
  EXPECT_TRUE(At(s, "leftPanel/buttons").toArray().contains(kRecordButton)) << "会议录制 is shown again";
  const QString stopped = LastNotice(s);
  EXPECT_TRUE(stopped.startsWith("录制已停止：磁盘空间不够,请检查磁盘剩余空间\n文件：")) << stopped.toStdString();
  EXPECT_TRUE(stopped.endsWith(".smr")) << stopped.toStdString();
  // Well past the 5 s the notices of the meeting close after, this one is still on the screen.
  usleep(7 * 1000 * 1000);
  s = Alice().State();
  EXPECT_TRUE(WindowShown(s, "CNoticeDialog")) << "the notice closed by itself: " << Dump(s);
  EXPECT_EQ(RecordingPane(s), stoppedPane);
  Shot("recording-disk-full-later");
  ASSERT_TRUE(ClickWhere("the notice's OK", QJsonObject{{"id", kOk}, {"title", "确定"}}));
  ASSERT_TRUE(Await(Alice(), "the notice closes", 5000, [](const QJsonObject& st) { return !WindowShown(st, "CNoticeDialog"); }));
  EXPECT_EQ(RecordingPane(Alice().State()), stoppedPane) << "the status bar keeps the reason";

  // The disk has not got more room: the next start is refused at once.
  const int noticesNow = s["notices"].toArray().size();
  ASSERT_TRUE(ClickWhere("会议录制 again", QJsonObject{{"class", "CSkinButton"}, {"id", kRecordButton}}));
  ASSERT_TRUE(Await(Alice(), "the start is refused with a notice", 3000, [noticesNow](const QJsonObject& st) {
    return st["notices"].toArray().size() > noticesNow;
  }));
  s = Alice().State();
  Shot("recording-refused");
  EXPECT_FALSE(s["recording"].toBool());
  EXPECT_EQ(RecordingPane(s), "录制: 没有开始（磁盘空间不够,请检查磁盘剩余空间）");
  const QString refused = LastNotice(s);
  EXPECT_TRUE(refused.startsWith("录制没有开始：磁盘空间不够,请检查磁盘剩余空间\n文件夹：")) << refused.toStdString();
  ASSERT_TRUE(ClickWhere("the notice's OK", QJsonObject{{"id", kOk}, {"title", "确定"}}));
}

}  // namespace
