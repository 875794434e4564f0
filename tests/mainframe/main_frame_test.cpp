// The main frame offscreen, signed in to the local meeting server: start-up order, the audio port
// check, the heartbeat, the four ways a meeting ends (each with one notice, the close in its order
// and a clean end of the message loop), notices that never nest the drain, boxes and questions
// that never hold it up, the menu's enable and tick table, the hot keys and the exit question. The panes built elsewhere are the frame's
// recording stand-ins; the library calls are recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

#include "collab_host.h"
#include "command_codes.h"
#include "dlg_chat.h"
#include "closed_port.h"
#include "fake_meeting.h"
#include "fast_timings.h"
#include "frame_fixtures.h"
#include "framed_peer.h"
#include "main_frame.h"
#include "main_frame_resources.h"
#include "meeting_state.h"
#include "message_box.h"
#include "pane_stubs.h"
#include "terminal/terminal_test_support.h"
#include "ui_app.h"
#include "global_sign_in.h"

using namespace terminaltest;

namespace {

std::string Hex(const std::vector<BYTE>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (BYTE b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

// A message of the command channel: code, then the bytes set by the caller.
struct Msg {
  std::vector<BYTE> b;
  Msg(WORD code, size_t length) : b(length, 0) {
    b[0] = static_cast<BYTE>(code);
    b[1] = static_cast<BYTE>(code >> 8);
  }
  Msg& U32(size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    return *this;
  }
  Msg& Text(size_t at, const std::string& s) {
    std::copy(s.begin(), s.end(), b.begin() + static_cast<long>(at));
    return *this;
  }
  Msg& U8(size_t at, BYTE v) {
    b[at] = v;
    return *this;
  }
};

// Records what a command's state handler set.
class CRecordingCmdUI : public CCmdUI {
 public:
  int enabled = -1;  // -1: left as it was
  int checked = -1;
  void Enable(BOOL on) override {
    enabled = on ? 1 : 0;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override { checked = check; }
};

class MainFrameTest : public SignedInFrameFixture {
 public:
  std::vector<std::string> library;  // the audio manager's and video sender's calls
  int connectResult = 1;
  CFramePaneStubs* stubs = nullptr;  // the frame's pane set

  MainFrameOptions Options() {
    MainFrameOptions o = BaseOptions();
    o.entries.AudioConnect = [this](uint32_t, uint32_t, const char*, int port) {
      library.push_back("AUDIO_MGR_Connect(" + std::to_string(port) + ")");
      return connectResult;
    };
    o.dispatchEntries.audio.AddSource = [this](uint32_t id) {
      library.push_back("AUDIO_MGR_AddSource(" + std::to_string(id) + ")");
      return 1;
    };
    o.dispatchEntries.recorder.AddAudio = [this](int id) {
      library.push_back("MTR_AddAudio(" + std::to_string(id) + ")");
      return 1;
    };
    return o;
  }
  // Creates the frame over the recording pane stand-ins.
  void Create(MainFrameOptions options) { MakeFrame(FramePaneStubs(&stubs), std::move(options)); }
  void Create() { Create(Options()); }
  std::vector<std::string>& Calls() { return stubs->calls; }
  bool Called(const std::string& call) { return std::find(Calls().begin(), Calls().end(), call) != Calls().end(); }
  // Pumps the frame's 10 ms drain until `done` holds (the server's messages travel a real socket).
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      uitest::Advance(10);
    }
    return true;
  }
  // Waits (without pumping) until `done` holds.
  static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Push(const Msg& m) {
    const std::string reply = meeting.HandleControl(R"({"cmd":"push","user":"alice","hex":")" + Hex(m.b) + "\"}");
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
  }
  size_t Heartbeats() {
    size_t n = 0;
    for (const fakemcu::Received& r : meeting.Room().Requests())
      if (r.userId == g_LoginInfo.ownUserId && r.payload.size() >= 2 && r.payload[0] == 0x2C && r.payload[1] == 0x08) ++n;
    return n;
  }
  void Command(UINT id) { frame->SendMessage(WM_COMMAND, id, 0); }
  CRecordingCmdUI State(UINT id) {
    CRecordingCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(frame.get(), FALSE);
    return ui;
  }
};

TEST(ServerSilence, ThirtySecondsOfNothingCountsWrapSafe) {
  struct Case {
    DWORD now, last;
    bool silent;
  } cases[] = {{29999, 0, false}, {30000, 0, true}, {40000, 10001, false}, {40000, 10000, true},
               {14999, 0xFFFFC568u, false} /* 29 999 ms across the wrap */, {15000, 0xFFFFC568u, true}};
  for (const Case& c : cases) EXPECT_EQ(IsServerSilent(c.now, c.last, 30000), c.silent) << c.now << " " << c.last;
}

TEST_F(MainFrameTest, StartUpConnectsTheAudioChannelReportsTheDevicesAndHearsOtherFloorHolders) {
  const DWORD own = g_LoginInfo.ownUserId;
  g_MemberTable.SetFloorState(99, 2);
  g_MemberTable.SetFloorState(own, 2);
  meeting.Room().ClearRequests();
  Create();
  ASSERT_TRUE(PumpUntil([&] { return Called("left.RefreshMember(" + std::to_string(own) + ")"); }));
  // Creation, then timer 1000: the device starts, the report, the local window, the own row.
  const std::vector<std::string> order = {"wall.SetSplitCount(6)", "layout.RecalcPaneLayout(0)",
                                          "settings.CreateDialogs()", "subtitle.CreateSubtitleWindow()",
                                          "settings.ApplyAll()", "settings.StartAndReport()",
                                          "left.RefreshMember(" + std::to_string(own) + ")"};
  size_t at = 0;
  for (const std::string& call : Calls())
    if (at < order.size() && call == order[at]) ++at;
  EXPECT_EQ(at, order.size()) << "missing or out of order: " << order[std::min(at, order.size() - 1)];
  EXPECT_EQ(library, (std::vector<std::string>{"AUDIO_MGR_Connect(" + std::to_string(g_LoginInfo.audioPortA) + ")",
                                                "AUDIO_MGR_AddSource(99)"}));
  EXPECT_TRUE(meeting.Room().WaitForCode(own, CMD_DEVICE_INFO).has_value());
  EXPECT_EQ(g_MemberTable.HasVideo(own), 1);
  EXPECT_EQ(CollabHost(), frame.get());
  EXPECT_EQ(frame->HandOver().wroteSignIn, false);  // no block open in this test
}

// The pane set is the frame's required argument: without one (an empty factory, or one that makes
// no set) the window is not made, and no stand-in panes take the real ones' place.
TEST_F(MainFrameTest, WithoutAPaneSetTheFrameIsNotCreated) {
  const FramePaneFactory factories[] = {FramePaneFactory(),
                                        [](CMainFrame&) { return std::unique_ptr<IFramePaneSet>(); }};
  for (const FramePaneFactory& panes : factories) {
    frame = std::make_unique<CMainFrame>(panes, Options());
    frame->m_bAutoDelete = FALSE;
    EXPECT_FALSE(frame->CreateMainFrame("视讯终端"));
    EXPECT_EQ(frame->GetSafeHwnd(), nullptr);
    EXPECT_EQ(frame->PaneSet(), nullptr);
    EXPECT_EQ(frame->GetPanes().leftPanel, nullptr);
    EXPECT_NE(CollabHost(), frame.get());
    frame.reset();
  }
}

TEST_F(MainFrameTest, RecordingAddsTheFloorHoldersToTheRecorderToo) {
  g_MemberTable.SetFloorState(99, 2);
  g_bRecording = TRUE;
  Create();
  ASSERT_TRUE(PumpUntil([&] { return library.size() >= 3; }));
  EXPECT_EQ(library[1], "AUDIO_MGR_AddSource(99)");
  EXPECT_EQ(library[2], "MTR_AddAudio(99)");
}

TEST_F(MainFrameTest, AMissingAudioPortBIsNoticedAndTheChannelStillGoesOnPortA) {
  g_LoginInfo.audioPortA = 7100;
  g_LoginInfo.audioPortB = 0;
  Create();
  EXPECT_EQ(frame->Notices()->Shown(), std::vector<std::string>{"无效的音频传输端口"});
  EXPECT_EQ(library.front(), "AUDIO_MGR_Connect(7100)");
}

TEST_F(MainFrameTest, AFailedAudioChannelIsNoticedAndTheMeetingGoesOn) {
  connectResult = 0;
  Create();
  EXPECT_EQ(frame->Notices()->Shown(), std::vector<std::string>{"建立音频通讯信道失败!"});
  EXPECT_FALSE(frame->IsClosed());
}

// Notices raised together show one at a time: the next once the one before has closed, by OK or
// by its time, which counts from when it shows.
TEST_F(MainFrameTest, NoticesRaisedTogetherShowOneAtATime) {
  g_LoginInfo.audioPortA = 7100;
  g_LoginInfo.audioPortB = 0;
  connectResult = 0;
  Create();
  ASSERT_EQ(frame->Notices()->Shown(), (std::vector<std::string>{"无效的音频传输端口", "建立音频通讯信道失败!"}));
  auto textOf = [](HWND box) { return std::string(CWnd::FromHandle(box)->GetDlgItem(IDC_AUTO_DIALOG_TEXT)->GetWindowText()); };
  std::vector<HWND> open = frame->Notices()->OpenNotices();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(textOf(open[0]), "无效的音频传输端口");
  EXPECT_EQ(frame->Notices()->Waiting(), 1u);
  // Its time runs out after 5 s; the second shows then and gets 5 s of its own.
  uitest::Advance(4000);
  const HWND first = open[0];
  ASSERT_TRUE(PumpUntil([&] {
    open = frame->Notices()->OpenNotices();
    return open.size() == 1 && open[0] != first;
  }));
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_EQ(textOf(open[0]), "建立音频通讯信道失败!");
  EXPECT_EQ(frame->Notices()->Waiting(), 0u);
  uitest::Advance(3000);
  EXPECT_EQ(frame->Notices()->OpenNotices(), open) << "still open before its own time";
  ::PostMessage(open[0], WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(PumpUntil([&] { return frame->Notices()->OpenNotices().empty(); }));
  EXPECT_FALSE(frame->IsClosed());
}

TEST_F(MainFrameTest, AHeartbeatGoesOutEveryTwoSecondsAndTheServerSeesIt) {
  Create();
  const size_t before = Heartbeats();
  uitest::Advance(2000);
  ASSERT_TRUE(WaitUntil([&] { return Heartbeats() >= before + 1; }));
  uitest::Advance(2000);
  ASSERT_TRUE(WaitUntil([&] { return Heartbeats() >= before + 2; }));
  EXPECT_FALSE(frame->IsClosed());
}

// Each way a meeting ends: one notice, the close in its order, the message loop ended with 0.
struct Ending {
  const char* name;
  std::function<void(MainFrameTest&)> cause;
  std::string notice;
  // How the notice ends: OK pressed (no time-out) or its time running out.
  bool pressOk;
  DWORD timeoutMs;
};

class MainFrameEndingTest : public MainFrameTest, public ::testing::WithParamInterface<int> {};

std::vector<Ending> Endings() {
  return {
      {"server killed", [](MainFrameTest& t) { t.meeting.HandleControl(R"({"cmd":"kill"})"); }, kConnectionLostText,
       true, 0},
      {"server error", [](MainFrameTest& t) { t.Push(Msg(CMD_SERVER_ERROR, 4).U8(2, 1)); }, "", false, 15000},
      {"expelled", [](MainFrameTest& t) { t.Push(Msg(CMD_EXPEL, 2)); }, "你已被主持人请出会议室", false, 15000},
      {"silent server",
       [](MainFrameTest& t) {
         t.meeting.HandleControl(R"({"cmd":"silence"})");
         const DWORD last = g_CommandManager.GetLastReceiveTime();
         uitest::Clock().Set(last + 29900);
         t.frame->SendMessage(WM_TIMER, kHeartbeatTimer, 0);
         EXPECT_TRUE(t.frame->Notices()->Shown().empty()) << "29.9 s of silence keeps the meeting";
         uitest::Clock().Set(last + 30000);
         t.frame->SendMessage(WM_TIMER, kHeartbeatTimer, 0);
       },
       kConnectionLostText, true, 0},
      // Messages the channel cannot take: the notice says so, not that the network failed.
      {"oversized chat",
       [](MainFrameTest& t) {
         testkit::Bytes chat(65515, 'x');
         chat[0] = CMD_CHAT & 0xFF;
         chat[1] = CMD_CHAT >> 8;
         chat[16] = 65495 & 0xFF;
         chat[17] = 65495 >> 8;
         EXPECT_TRUE(t.meeting.Room().PushRaw(g_LoginInfo.ownUserId, testkit::MakeFrame(2, chat)));
       },
       "MCU发来一条65515字节的消息，超出终端能接收的32768字节，终端无法处理，会议连接已断开。"
       "这不是网络故障，请与MCU管理员联系。",
       true, 0},
      {"one byte message",
       [](MainFrameTest& t) {
         EXPECT_TRUE(t.meeting.Room().PushRaw(g_LoginInfo.ownUserId, testkit::MakeFrame(2, testkit::Bytes{0x28})));
       },
       "MCU发来一条只有1字节的残缺消息，终端无法处理，会议连接已断开。这不是网络故障，请与MCU管理员联系。", true, 0},
  };
}

TEST_P(MainFrameEndingTest, OneNoticeThenTheCloseInOrderAndExitCodeZero) {
  const Ending ending = Endings()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(ending.name);
  CWinApp app("mainframe_tests");
  Create();
  app.m_pMainWnd = frame.get();
  ending.cause(*this);
  ASSERT_TRUE(PumpUntil([&] { return !frame->Notices()->Shown().empty(); }));
  ASSERT_EQ(frame->Notices()->Shown().size(), 1u);
  if (!ending.notice.empty()) {
    EXPECT_EQ(frame->Notices()->Shown()[0], ending.notice);
  }
  EXPECT_FALSE(frame->IsClosed()) << "the notice is shown before the meeting ends";
  const std::vector<HWND> open = frame->Notices()->OpenNotices();
  ASSERT_EQ(open.size(), 1u);
  // The message loop runs what ends the notice and the frame (a pump would take the loop's end).
  if (ending.pressOk) {
    ::PostMessage(open[0], WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  } else {
    uitest::Advance(ending.timeoutMs - 100);
    EXPECT_EQ(frame->Notices()->OpenNotices().size(), 1u) << "still open before its time";
    EXPECT_FALSE(frame->IsClosed());
    ::PostMessage(open[0], WM_TIMER, kPromptTimerId, 0);  // its time runs out
  }
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  watchdog.start(10000);
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(frame->IsClosed());
  EXPECT_EQ(frame->GetSafeHwnd(), nullptr);
  EXPECT_EQ(frame->Notices()->Shown().size(), 1u);
  const std::vector<std::string> closeOrder = {
      "VIDEO_SMGR_StopSend", "AUDIO_MGR_Disconnect", "AUDIO_MGR_StopCapture", "AUDIO_MGR_StopPlay",
      "VIDEO_SMGR_StopCapture", "channel.Close", "wall.CloseAll()", "settings.DestroyDialogs()",
      "destroy left panel", "destroy video wall", "subtitle.DestroySubtitleWindow()", "destroy menu bar",
      "destroy status bar"};
  auto first = std::find(Calls().begin(), Calls().end(), "VIDEO_SMGR_StopSend");
  ASSERT_NE(first, Calls().end());
  EXPECT_EQ(std::vector<std::string>(first, Calls().end()), closeOrder);
  EXPECT_FALSE(g_CommandManager.IsConnected());
  EXPECT_EQ(CollabHost(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Endings, MainFrameEndingTest, ::testing::Range(0, static_cast<int>(Endings().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = Endings()[static_cast<size_t>(info.param)].name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_F(MainFrameTest, MessagesBehindAnOpenNoticeAreHandledInOrderWithoutNesting) {
  Create();
  Push(Msg(CMD_FLOOR_FULL, 2));
  Push(Msg(CMD_USER_LOGIN, 32).U32(4, 77).Text(8, "zhao").U8(29, 2));
  Push(Msg(CMD_USER_LOGIN, 32).U32(4, 78).Text(8, "qian").U8(29, 2));
  ASSERT_TRUE(PumpUntil([&] { return Called("left.AddMember(78)"); }));
  EXPECT_EQ(frame->Notices()->Shown(), std::vector<std::string>{"发言人数已满!"});
  EXPECT_EQ(frame->Notices()->OpenNotices().size(), 1u) << "the notice is still open";
  const auto a = std::find(Calls().begin(), Calls().end(), "left.AddMember(77)");
  const auto b = std::find(Calls().begin(), Calls().end(), "left.AddMember(78)");
  EXPECT_LT(a, b);
  EXPECT_EQ(frame->MaxDrainDepth(), 1);
  EXPECT_EQ(frame->StatusBar().PaneText(IDS_PANE_MEMBERS), "        与会人数: " + std::to_string(g_MemberTable.GetCount()));
  uitest::Advance(5000);
  EXPECT_TRUE(frame->Notices()->OpenNotices().empty()) << "the floor-full notice closes itself after 5 s";
  EXPECT_FALSE(frame->IsClosed());
}

// The standard message boxes on screen.
std::vector<QMessageBox*> ShownStandardBoxes() {
  std::vector<QMessageBox*> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown.push_back(box);
  return shown;
}


// A box a server message opens (the screen broadcast that cannot be received) shows while the
// drain goes on: the messages behind it are handled with the box up, a second such box waits for
// the first, and the drain never nests.
TEST_F(MainFrameTest, ABoxAServerMessageOpensDoesNotHoldUpTheMessagesBehindIt) {
  const int deskcastPort = g_Settings.deskcastPort;
  g_Settings.deskcastPort = testkit::ClosedLoopbackPort();
  Create();
  Push(Msg(CMD_SCREEN_BROADCAST_STATE, 12).U8(8, 1));
  Push(Msg(CMD_USER_LOGIN, 32).U32(4, 77).Text(8, "zhao").U8(29, 2));
  Push(Msg(CMD_SCREEN_BROADCAST_STATE, 12).U8(8, 1));
  Push(Msg(CMD_USER_LOGOUT, 8).U32(4, 77));
  // A drain that waits for its box is stuck inside it: the boxes are closed this late so that the
  // test reports instead of hanging.
  bool checked = false;
  QTimer rescue;
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    if (checked) return;
    for (QMessageBox* box : ShownStandardBoxes()) box->reject();
  });
  rescue.start(3000);
  const bool handled = PumpUntil([&] { return Called("left.RemoveMember(77)"); }, 20000);
  const std::vector<QMessageBox*> shown = ShownStandardBoxes();
  checked = true;
  g_Settings.deskcastPort = deskcastPort;
  ASSERT_TRUE(handled);
  ASSERT_EQ(shown.size(), 1u) << "the first box is still up, the second waits behind it";
  EXPECT_EQ(shown[0]->text(), QStringLiteral("接收屏幕广播失败"));
  EXPECT_EQ(BoxesInLine(), 2u);
  EXPECT_EQ(frame->MaxDrainDepth(), 1);
  shown[0]->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(PumpUntil([&] { return ShownStandardBoxes().size() == 1 && BoxesInLine() == 1; }));
  ShownStandardBoxes()[0]->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(PumpUntil([&] { return BoxesInLine() == 0; }));
  EXPECT_FALSE(frame->IsClosed());
}

// A question a handler opens waits for its answer, and the drain goes on inside it: the server's
// messages are handled in order while it is up.
TEST_F(MainFrameTest, TheDrainGoesOnInsideAQuestionAHandlerOpened) {
  Create();
  int answer = 0;
  bool asking = false, memberCameWhileAsked = false;
  stubs->onCall = [&](const std::string& call) {
    if (call == "left.AddMember(78)") memberCameWhileAsked = asking;
    if (call != "board.SendCurrentSubPage()") return;
    asking = true;
    answer = AskTimedMessage("发送当前页吗？", kNoTimeout);
    asking = false;
  };
  // The window timers run on the test's clock: a real timer moves it while the question is up,
  // and answers the question once the member behind it was handled (or after a while).
  int ticks = 0;
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, [&] {
    uitest::Clock().Advance(10);
    UiRunDueTimers();
    if (!Called("left.AddMember(78)") && ++ticks < 1000) return;
    EnumWindows(
        [](HWND h, LPARAM) -> BOOL {
          if (dynamic_cast<CMessageBox*>(CWnd::FromHandle(h))) ::PostMessage(h, WM_COMMAND, IDOK, 0);
          return TRUE;
        },
        0);
  });
  clock.start(5);
  Push(Msg(CMD_RELAYED_DATA, 14).U32(4, 99).U8(8, 2).U8(12, 0x40));
  Push(Msg(CMD_USER_LOGIN, 32).U32(4, 78).Text(8, "sun").U8(29, 2));
  ASSERT_TRUE(PumpUntil([&] { return answer != 0; }, 20000));
  clock.stop();
  stubs->onCall = nullptr;
  EXPECT_EQ(answer, IDOK);
  EXPECT_TRUE(memberCameWhileAsked) << "the member behind the question waited for its answer";
  EXPECT_EQ(frame->MaxDrainDepth(), 2);
}

TEST_F(MainFrameTest, TheMenuStatesFollowRoleAndMeeting) {
  Create();
  const DWORD own = g_LoginInfo.ownUserId;
  struct Case {
    const char* name;
    BYTE role, mode, floor, data, hasAudio;
    UINT id;
    int enabled, checked;  // -1: not set
  } cases[] = {
      {"chair: chaired mode", 1, 0, 0, 0, 1, ID_CHAIR_MODE, 1, 0},
      {"chair: discussion ticked", 1, 0, 0, 0, 1, ID_DISCUSS_MODE, 1, 1},
      {"chair: lock", 1, 0, 0, 0, 1, ID_LOCK_ROOM, 1, 0},
      {"member: mode", 2, 0, 0, 0, 1, ID_CHAIR_MODE, 0, 0},
      {"member: lock", 2, 2, 0, 0, 1, ID_LOCK_ROOM, 0, 0},
      {"member, chaired, no control: split", 2, 2, 0, 0, 1, ID_SPLIT_4, 0, 0},
      {"member, chaired, no control: split 6 ticked", 2, 2, 0, 0, 1, ID_SPLIT_6, 0, 1},
      {"member, discussion: split", 2, 0, 0, 0, 1, ID_SPLIT_4, 1, 0},
      {"member, chaired, control: data pane", 2, 2, 0, 2, 1, ID_DATA_WINDOW, 1, 0},
      {"member, chaired, control: subtitle", 2, 2, 0, 2, 1, ID_SUBTITLE, 1, -1},
      {"member, discussion, control: subtitle", 2, 0, 0, 2, 1, ID_SUBTITLE, 0, -1},
      {"member: request floor", 2, 0, 0, 0, 1, ID_REQUEST_FLOOR, 1, -1},
      {"member: release floor without it", 2, 0, 0, 0, 1, ID_RELEASE_FLOOR, 0, -1},
      {"member holding the floor: release", 2, 0, 2, 0, 1, ID_RELEASE_FLOOR, 1, -1},
      {"member holding the floor: request", 2, 0, 2, 0, 1, ID_REQUEST_FLOOR, 0, -1},
      {"member without audio: request floor", 2, 0, 0, 0, 0, ID_REQUEST_FLOOR, 0, -1},
      {"listener: request floor", 3, 0, 0, 0, 1, ID_REQUEST_FLOOR, 0, -1},
      {"listener: request data", 3, 0, 0, 0, 1, ID_REQUEST_DATA, 0, -1},
      {"member: request data", 2, 0, 0, 0, 1, ID_REQUEST_DATA, 1, -1},
      {"member holding data: release", 2, 0, 0, 2, 1, ID_RELEASE_DATA, 1, -1},
      {"chat shown", 2, 0, 0, 0, 1, ID_SHOW_CHAT, -1, 1},
      {"no settings dialog shown", 2, 0, 0, 0, 1, ID_AUDIO_PARAM, -1, 0},
      {"polling off", 1, 0, 0, 0, 1, ID_VIDEO_POLLING, -1, 0},
  };
  for (const Case& c : cases) {
    g_LoginInfo.ownRole = c.role;
    g_LoginInfo.meetingMode = c.mode;
    g_MemberTable.SetFloorState(own, c.floor);
    g_MemberTable.SetDataControlState(own, c.data);
    g_MemberTable.SetHasAudio(own, c.hasAudio);
    const CRecordingCmdUI ui = State(c.id);
    EXPECT_EQ(ui.enabled, c.enabled) << c.name;
    EXPECT_EQ(ui.checked, c.checked) << c.name;
  }
  // The ticks follow the panes' state.
  g_LoginInfo.ownRole = 1;
  Command(ID_AUDIO_PARAM);
  Command(ID_SPLIT_9);
  Command(ID_VIDEO_POLLING);
  EXPECT_EQ(State(ID_AUDIO_PARAM).checked, 1);
  EXPECT_EQ(State(ID_SPLIT_9).checked, 1);
  EXPECT_EQ(State(ID_SPLIT_6).checked, 0);
  EXPECT_EQ(State(ID_VIDEO_POLLING).checked, 1);
}

TEST_F(MainFrameTest, ChairCommandsChangeTheRoomAndAMemberCannotGiveThem) {
  Create();
  g_LoginInfo.ownRole = 2;
  Command(ID_LOCK_ROOM);
  Command(ID_CHAIR_MODE);
  EXPECT_EQ(g_LoginInfo.roomLocked, 0u);
  EXPECT_EQ(g_LoginInfo.meetingMode, 0);
  g_LoginInfo.ownRole = 1;
  meeting.Room().ClearRequests();
  Command(ID_LOCK_ROOM);
  EXPECT_EQ(g_LoginInfo.roomLocked, 1u);
  EXPECT_TRUE(Called("left.SetLockButtons(1)"));
  EXPECT_EQ(frame->StatusBar().PaneText(IDS_PANE_LOCK), "        锁定: 已锁定");
  EXPECT_TRUE(meeting.Room().WaitForCode(g_LoginInfo.ownUserId, CMD_LOCK_ROOM).has_value());
  Command(ID_CHAIR_MODE);
  EXPECT_EQ(g_LoginInfo.meetingMode, 2);
  EXPECT_TRUE(Called("layout.EnableLayoutMaster()"));
  EXPECT_TRUE(meeting.Room().WaitForCode(g_LoginInfo.ownUserId, CMD_MEETING_MODE).has_value());
}

TEST_F(MainFrameTest, AMemberHasNoManageButtonAndTheChairmanHasIt) {
  g_LoginInfo.ownRole = 2;
  Create();
  EXPECT_TRUE(frame->MenuBar().GetToolBarCtrl().IsButtonHidden(kManageButtonId));
  QDir().mkpath(MAINFRAME_SHOTS_DIR);
  EXPECT_TRUE(RenderToImage(frame.get()).save(MAINFRAME_SHOTS_DIR "/member-menu-bar.png"));
  frame->DestroyWindow();
  g_LoginInfo.ownRole = 1;
  Create();
  EXPECT_FALSE(frame->MenuBar().GetToolBarCtrl().IsButtonHidden(kManageButtonId));
  EXPECT_TRUE(RenderToImage(frame.get()).save(MAINFRAME_SHOTS_DIR "/chairman-menu-bar.png"));
}

TEST_F(MainFrameTest, TheExitQuestionClickedTwiceClosesTheFirst) {
  Create();
  Command(ID_EXIT_ROOM);
  const HWND first = frame->ExitQuestion();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(IsWindowVisible(first));
  Command(ID_EXIT_ROOM);
  uitest::Pump();
  EXPECT_EQ(frame->ExitQuestion(), nullptr);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(frame->IsClosed()) << "closing the question is no answer";
}

TEST_F(MainFrameTest, TheExitQuestionsOkClosesTheFrame) {
  Create();
  Command(ID_EXIT_ROOM);
  ASSERT_NE(frame->ExitQuestion(), nullptr);
  ::PostMessage(frame->ExitQuestion(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  uitest::Pump();
  uitest::Pump();
  EXPECT_TRUE(frame->IsClosed());
}

TEST_F(MainFrameTest, SysCloseWithZeroAsksAndWithACursorPositionClosesAtOnce) {
  Create();
  frame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_NE(frame->ExitQuestion(), nullptr);
  EXPECT_FALSE(frame->IsClosed());
  frame->SendMessage(WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  EXPECT_FALSE(frame->IsClosed());
  frame->SendMessage(WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(300, 10));
  uitest::Pump();
  EXPECT_TRUE(frame->IsClosed());
}

TEST_F(MainFrameTest, HotKeysReachThePanesAndTheChatInputKeepsSelectAll) {
  Create();
  struct Case {
    int key;
    const char* call;
  } cases[] = {{Qt::Key_1, "left.SelectTab(0)"},          {Qt::Key_2, "left.SelectTab(1)"},
               {Qt::Key_3, "left.ToggleLayoutChooser()"}, {Qt::Key_A, "left.StepVolume(0,10)"},
               {Qt::Key_B, "left.StepVolume(0,-10)"},     {Qt::Key_C, "left.StepVolume(1,10)"},
               {Qt::Key_D, "left.StepVolume(1,-10)"},     {Qt::Key_5, "board.PreviousSubPage()"},
               {Qt::Key_6, "board.NextSubPage()"},        {Qt::Key_4, "layout.ShowOrStepDataPane()"}};
  frame->SetFocus();  // not in a text control
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
  for (const Case& c : cases) {
    Calls().clear();
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::ControlModifier);
    QApplication::sendEvent(target ? static_cast<QObject*>(target) : qApp, &press);
    uitest::Pump();
    EXPECT_EQ(Calls(), std::vector<std::string>{c.call}) << c.call;
  }
  // Ctrl+A in the chat's input selects its text; no volume changes.
  CWnd* input = frame->Chat()->GetDlgItem(IDC_CHAT_INPUT);
  ASSERT_NE(input, nullptr);
  input->SetWindowText("你好");
  input->SetFocus();
  Calls().clear();
  frame->SendMessage(WM_HOTKEY, kHotKeySpeakerUp, 0);
  frame->SendMessage(WM_HOTKEY, kHotKeySpeakerDown, 0);
  EXPECT_TRUE(Calls().empty());
  DWORD from = 1, to = 0;
  input->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 2u);
}

// The frame's first activation puts the keyboard into the chat's input, where a member types
// after sign-in; a later one leaves it where the member has put it.
TEST_F(MainFrameTest, TheFirstActivationGivesTheChatInputTheKeyboard) {
  Create();
  CWnd* input = frame->Chat()->GetDlgItem(IDC_CHAT_INPUT);
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(CWnd::GetActiveWindow(), frame.get());
  EXPECT_EQ(CWnd::GetFocus(), input);
  frame->SetFocus();
  uitest::CSpyWnd other;
  ASSERT_TRUE(other.CreateTop(CRect(0, 0, 100, 100), WS_POPUP | WS_VISIBLE));
  other.SetActiveWindow();
  frame->SetActiveWindow();
  ASSERT_EQ(CWnd::GetActiveWindow(), frame.get());
  EXPECT_NE(CWnd::GetFocus(), input);
  other.DestroyWindow();
}

TEST_F(MainFrameTest, TheWindowIsNeverSmallerThan640By480) {
  Create();
  MINMAXINFO info{};
  frame->SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 640);
  EXPECT_EQ(info.ptMinTrackSize.y, 480);
}

}  // namespace
