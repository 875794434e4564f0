// The main frame with the terminal's real panes, offscreen, signed in to the local meeting server
// beside a second member: the panes are the real ones and sit where the layout puts them, the
// member list shows both members, a click on the other member's row opens a video on the wall,
// chat lines go both ways through the left panel's chat, the status bar counts the members, and
// the close takes the panes' windows down and leaves the room. The video, recorder and device
// libraries are recording stand-ins.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <chrono>
#include <thread>

#include "collab_host.h"
#include "command_codes.h"
#include "command_manager.h"
#include "dlg_chat.h"
#include "dlg_left.h"
#include "dlg_right.h"
#include "doc_share_tree.h"
#include "fake_meeting.h"
#include "fast_timings.h"
#include "frame_fixtures.h"
#include "frame_probe.h"
#include "main_frame.h"
#include "main_frame_resources.h"
#include "meeting_state.h"
#include "real_frame_panes.h"
#include "recorder_calls.h"
#include "recording_links.h"
#include "screen_broadcast_dlg.h"
#include "settings_devices.h"
#include "terminal/terminal_test_support.h"
#include "ui_app.h"
#include "videowall/fake_video_library.h"
#include "wb_frame.h"
#include "wb_records.h"
#include "wb_view.h"
#include "wb_view_man_view.h"
#include "web_frame.h"
#include "web_share_frame.h"

using namespace terminaltest;

namespace {

// The left panel's record and stop buttons ("会议录制", "停止录制").
constexpr UINT kRecordButton = 563;
constexpr UINT kStopRecordButton = 596;

bool PollUntil(const std::function<bool()>& done, const std::function<void()>& step, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    step();
  }
  return true;
}

std::string WindowText(CWnd& wnd) {
  CString text;
  wnd.GetWindowText(text);
  return text.GetString();
}

// alice's frame beside bob, a second member with a camera.
class RealPanesTest : public RealPanesFixture {
 public:
  LoginInfo bobLogin;
  CMemberTable bobMembers;
  CCommandManager bob{bobLogin, bobMembers};
  std::vector<std::string> bobChat;  // chat messages bob received
  bool bobSawLogout = false;

  void SetUp() override {
    RealPanesFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    bobLogin.serverAddress = "127.0.0.1";
    bobLogin.serverPort = meeting.Ports().command;
    bobLogin.conferenceId = 1001;
    UseFastTimings(bob);
    bobLogin.userName = bobLogin.account = "bob";
    bobLogin.password = "bob-pw";
    ASSERT_TRUE(bob.Login(&bobLogin, error)) << error;
    // bob has a camera, so the chairman can open his video.
    ASSERT_TRUE(bob.ReportDeviceInfo(1, 1, 1, 0));
  }
  void TearDown() override {
    if (frame && frame->GetSafeHwnd()) frame->DestroyWindow();
    frame.reset();
    bob.Close();
    RealPanesFixture::TearDown();
  }

  // bob's side of the room: his member table follows, his chat lines are kept.
  void DrainBob() {
    while (CDataBuffer* b = bob.GetFull(0)) {
      const BYTE* p = b->GetData();
      const std::string bytes(reinterpret_cast<const char*>(p), b->GetLength());
      if (bytes.size() >= 2 && (p[0] | p[1] << 8) == CMD_CHAT && bytes.find("hello from alice") != std::string::npos)
        bobChat.push_back(bytes);
      if (bytes.size() >= 2 && (p[0] | p[1] << 8) == CMD_USER_LOGOUT) bobSawLogout = true;
      bob.PutFree(b);
    }
  }
  void Step() {
    uitest::Advance(10);
    DrainBob();
  }
  bool Until(const std::function<bool()>& done) { return PollUntil(done, [this] { Step(); }); }
};

TEST_F(RealPanesTest, ThePanesAreTheRealOnesWhereTheLayoutPutsThem) {
  Create();
  CDlgLeft& panel = *Panel();
  CDlgRight& wall = *Wall();
  // The chat is the left panel's; the data pane holds the four collaboration frames.
  EXPECT_EQ(frame->Chat(), panel.m_chat.get());
  EXPECT_TRUE(dynamic_cast<CWBFrame*>(wall.GetPage(0)));
  EXPECT_TRUE(dynamic_cast<CWebShareFrame*>(wall.GetPage(1)));
  EXPECT_TRUE(dynamic_cast<CWebFrame*>(wall.GetPage(2)));
  EXPECT_TRUE(dynamic_cast<CDlgScreenBroadcast*>(wall.GetPage(3)));
  EXPECT_TRUE(dynamic_cast<CDocShareTree*>(panel.m_docTree.get()));
  // The left panel on the left of the area between the bars, the wall filling the rest, also
  // after the frame was resized.
  for (int width : {1024, 900}) {
    frame->SetWindowPos(nullptr, 0, 0, width, 700, SWP_NOZORDER);
    const CRect area = frame->PaneArea();
    CRect left, right;
    panel.GetWindowRect(&left);
    wall.GetWindowRect(&right);
    frame->ScreenToClient(&left);
    frame->ScreenToClient(&right);
    EXPECT_TRUE(panel.IsWindowVisible());
    EXPECT_EQ(left.left, area.left) << width;
    EXPECT_EQ(left.top, area.top) << width;
    EXPECT_EQ(right.left, left.right) << width;
    EXPECT_EQ(right.right, area.right) << width;
    EXPECT_EQ(right.bottom, area.bottom) << width;
  }
  // Ctrl+4 shows the data pane through the room layout; the menu's tick follows.
  EXPECT_FALSE(wall.IsDataPaneVisible());
  frame->SendMessage(WM_HOTKEY, kHotKeyDataPane, 0);
  EXPECT_TRUE(wall.IsDataPaneVisible());
  // The collaboration panes' host role reaches the wall's tabs.
  static_cast<ICollabHost*>(frame.get())->SelectDataTab(2);
  EXPECT_EQ(wall.GetDataTab(), 2);
  // Ctrl+6 and Ctrl+5 turn the shown whiteboard page's sub-pages, within its count, only while the
  // data pane shows the whiteboard.
  auto& board = *dynamic_cast<CWBFrame*>(wall.GetPage(0));
  WBNewPageInfo page;
  page.pageId = 0x71;
  page.size = {600, 800};
  page.subPageCount = 3;
  page.title = "远端";
  const std::string record = BuildNewPageRecord(page);
  board.OnReceiveRecords(reinterpret_cast<const BYTE*>(record.data()), record.size());
  CWBView* view = board.GetManView() ? board.GetManView()->GetActiveView() : nullptr;
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->GetSubPageCount(), 3);
  struct Turn {
    int tab;
    UINT key;
    int expected;
  };
  for (const Turn& t : {Turn{0, kHotKeyNextPage, 1}, Turn{0, kHotKeyNextPage, 2}, Turn{0, kHotKeyNextPage, 2},
                        Turn{2, kHotKeyPreviousPage, 2}, Turn{0, kHotKeyPreviousPage, 1},
                        Turn{0, kHotKeyPreviousPage, 0}, Turn{0, kHotKeyPreviousPage, 0}}) {
    static_cast<ICollabHost*>(frame.get())->SelectDataTab(t.tab);
    frame->SendMessage(WM_HOTKEY, t.key, 0);
    EXPECT_EQ(view->GetCurSubPage(), t.expected) << "tab " << t.tab << " key " << t.key;
  }
  // Ctrl+3 makes and shows the layout chooser, and hides it again.
  frame->SendMessage(WM_HOTKEY, kHotKeyLayoutChooser, 0);
  ASSERT_TRUE(panel.m_layoutChooser);
  EXPECT_TRUE(panel.m_layoutChooser->IsVisible());
  frame->SendMessage(WM_HOTKEY, kHotKeyLayoutChooser, 0);
  EXPECT_FALSE(panel.m_layoutChooser->IsVisible());
}

TEST_F(RealPanesTest, TwoMembersSeeEachOtherChatAndOpenVideosThroughTheRealPanes) {
  Create();
  CDlgLeft& panel = *Panel();
  CDlgRight& wall = *Wall();
  const DWORD alice = g_LoginInfo.ownUserId, bobId = bobLogin.ownUserId;
  ASSERT_NE(alice, bobId);

  // Both rows in the member list; the status bar counts the room.
  ASSERT_TRUE(Until([&] { return panel.m_memberList->FindRow(bobId) >= 0 && g_MemberTable.HasVideo(bobId); }));
  EXPECT_GE(panel.m_memberList->FindRow(alice), 0);
  const std::string count = frame->StatusBar().PaneText(IDS_PANE_MEMBERS);
  EXPECT_NE(count.find(std::to_string(g_MemberTable.GetCount())), std::string::npos) << count;

  // The chairman's click on bob's name opens his video on the wall and asks the server for it.
  CRect row;
  panel.m_memberList->GetItemRect(panel.m_memberList->FindRow(bobId), &row);
  const CPoint at(row.left + 20, row.CenterPoint().y);
  panel.m_memberList->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  panel.m_memberList->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  EXPECT_NE(wall.FindItem(bobId), nullptr);
  EXPECT_TRUE(meeting.Room().WaitForCode(alice, CMD_OPEN_VIDEO).has_value());

  // bob's chat line reaches the chat history in alice's left panel ...
  ASSERT_TRUE(bob.SendChat(0, 0, "hello from bob"));
  EXPECT_TRUE(Until([&] { return WindowText(panel.m_chat->m_editHistory).find("hello from bob") != std::string::npos; }));
  // ... and alice's, typed there, reaches bob.
  panel.m_chat->m_editInput.SetWindowText("hello from alice");
  panel.m_chat->OnSend();
  EXPECT_TRUE(Until([&] { return !bobChat.empty(); }));

  // The close: the panes' windows go, the channel closes and bob sees alice leave.
  const HWND panelWnd = panel.m_hWnd, wallWnd = wall.m_hWnd;
  frame->SendMessage(WM_CLOSE);
  EXPECT_TRUE(frame->IsClosed());
  EXPECT_FALSE(::IsWindow(panelWnd));
  EXPECT_FALSE(::IsWindow(wallWnd));
  EXPECT_TRUE(Until([&] { return bobSawLogout; }));
}

TEST_F(RealPanesTest, TheRecordButtonRecordsAndTheCloseStopsIt) {
  g_Settings.MeetRecordPath = env.home.Dir();  // the record folder goes with the test
  Create();
  CDlgLeft& panel = *Panel();
  const std::string before = frame->StatusBar().PaneText(IDS_PANE_RECORDING);
  CSkinButton* record = panel.Button(kRecordButton);
  ASSERT_TRUE(record && record->IsWindowVisible());
  panel.SendMessage(WM_COMMAND, MAKEWPARAM(kRecordButton, BN_CLICKED), reinterpret_cast<LPARAM>(record->m_hWnd));
  // The recording runs: the panel shows its stop button, the status bar says so, the split
  // timer runs on the frame.
  EXPECT_TRUE(g_bRecording.load());
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"start"});
  EXPECT_TRUE(panel.Button(kStopRecordButton)->IsWindowVisible());
  EXPECT_FALSE(record->IsWindowVisible());
  EXPECT_NE(frame->StatusBar().PaneText(IDS_PANE_RECORDING), before);
  // The close stops it.
  frame->SendMessage(WM_CLOSE);
  EXPECT_FALSE(g_bRecording.load());
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(RealPanesTest, TheProbeSeesThePanesAndClicksAMembersRow) {
  Create();
  const DWORD alice = g_LoginInfo.ownUserId, bobId = bobLogin.ownUserId;
  ASSERT_TRUE(Until([&] { return Panel()->m_memberList->FindRow(bobId) >= 0 && g_MemberTable.HasVideo(bobId); }));
  ASSERT_TRUE(bob.SendChat(0, 0, "hello from bob"));
  ASSERT_TRUE(Until([&] { return FrameProbeState(frame.get())["chat"].toString().contains("hello from bob"); }));

  // Members and clicks nobody can see, and zones a row does not have, are refused.
  const struct {
    DWORD user;
    const char* zone;
  } refused[] = {{4711, "row"}, {bobId, "elsewhere"}};
  for (const auto& r : refused) EXPECT_FALSE(FrameProbeClickMember(frame.get(), r.user, r.zone, FALSE)) << r.zone;
  EXPECT_FALSE(FrameProbeClickMember(nullptr, bobId, "row", FALSE));
  // A click on bob's name goes through the event queue and opens his video.
  ASSERT_TRUE(FrameProbeClickMember(frame.get(), bobId, "row", FALSE));
  ASSERT_TRUE(Until([&] { return Wall()->FindItem(bobId) != nullptr; }));

  const QJsonObject state = FrameProbeState(frame.get());
  EXPECT_EQ(state["login"].toObject()["ownId"].toInteger(), alice);
  std::vector<qint64> members;
  for (const auto& m : state["members"].toArray()) members.push_back(m.toObject()["id"].toInteger());
  EXPECT_NE(std::find(members.begin(), members.end(), alice), members.end());
  EXPECT_NE(std::find(members.begin(), members.end(), bobId), members.end());
  const QJsonArray wall = state["wall"].toArray();
  ASSERT_EQ(wall.size(), 1);
  EXPECT_EQ(wall[0].toObject()["user"].toInteger(), bobId);
  EXPECT_EQ(wall[0].toObject()["rect"].toArray().size(), 4);
  EXPECT_EQ(state["layout"].toObject()["split"].toInt(), Wall()->GetSplit());
  EXPECT_FALSE(state["leftPanel"].toObject()["buttons"].toArray().isEmpty());
  EXPECT_TRUE(state["board"].isArray());
  // The password is never reported.
  const QByteArray text = QJsonDocument(state).toJson();
  EXPECT_FALSE(text.contains("alice-pw")) << text.constData();
}

}  // namespace
