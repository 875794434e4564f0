// The video wall on the window layer (offscreen) with the recording video library: items and their
// renderer calls, status messages by generation, placement, focus, the camera bar, painting on a
// grab, snapshots, closing videos in chaired mode, record taps, the context menu and the chooser.
#include <QColor>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>

#include "dlg_layout.h"
#include "log_writer.h"
#include "session_wall_host.h"
#include "wall_fixture.h"
#include "wall_geometry.h"
#include "scratch_folder.h"

using namespace walltest;

namespace {

void* ContextOf(CVideoItem* item) { return reinterpret_cast<void*>(static_cast<uintptr_t>(item->GetGeneration())); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(WallTest, AddingAVideoTwiceMakesOneItemAndHiddenMembersGetNone) {
  ASSERT_TRUE(wall->AddVideo("成员1", 1));
  EXPECT_TRUE(wall->AddVideo("成员1", 1));  // polling and a broadcast answer
  EXPECT_EQ(wall->ItemCount(), 1u);
  EXPECT_EQ(library.Count("R1.StartPreview"), 1);
  EXPECT_EQ(library.Count("R2.StartPreview"), 0);
  g_MemberTable.AddMember(30, "_录像", 2);
  EXPECT_FALSE(wall->AddVideo("_录像", 30));
  EXPECT_EQ(wall->ItemCount(), 1u);
  // The remote branch binds with the conference, the own and the member's id, and shows nothing yet.
  EXPECT_TRUE(library.Called("R1.Bind(7,100,1)"));
  EXPECT_TRUE(library.Called("R1.SetPreviewPos(0,1,0,1)"));
  wall->SetVideoPort(1, 5000);
  EXPECT_TRUE(library.Called("R1.SendTo(127.0.0.1:5000)"));
}

TEST_F(WallTest, AFailedBindAddsNoItemReleasesTheReceiverAndLogs) {
  CScratchFolder dir{"videowall_bind"};
  const std::string logPath = dir.Path("videowall_bind.log");
  {
    CLogWriter log(LOG_TO_FILE, 9, logPath.c_str(), false);
    host.log = &log;
    library.failBind = true;
    EXPECT_FALSE(wall->AddVideo("成员3", 3));
    host.log = nullptr;
  }
  EXPECT_EQ(wall->ItemCount(), 0u);
  EXPECT_TRUE(library.Called("R1.StopPreview"));
  EXPECT_NE(ReadFile(logPath).find("video receiver bind failed for user 3"), std::string::npos);
}

TEST_F(WallTest, TheOwnVideoUsesThePreviewAndConnectsWithoutAction) {
  ASSERT_TRUE(wall->AddVideo("本人", kOwn));
  EXPECT_TRUE(library.Called("L.StartPreview"));
  EXPECT_TRUE(library.Called("L.SetPreviewPos(0,1,0,1)"));
  library.Clear();
  wall->SetVideoPort(kOwn, 5000);
  EXPECT_TRUE(library.Calls().empty());
  EXPECT_TRUE(wall->FindItem(kOwn)->ConnectToServer(5000));
  wall->RemoveVideo(kOwn);
  EXPECT_TRUE(library.Called("L.StopPreview"));
}

TEST_F(WallTest, PositionsReachTheRendererOnlyAfterTheFirstPictureAndNeverNegative) {
  AddVideos(1, false);
  EXPECT_EQ(library.Count("R1.SetPreviewPos"), 1);  // only the empty start rectangle
  EXPECT_EQ(wall->FindItem(1)->GetRect(), CRect(0, 0, 319, 239));
  Arrive();
  EXPECT_TRUE(wall->FindItem(1)->IsConnected());
  EXPECT_TRUE(library.Called("R1.SetPreviewPos(0,0,319,239)"));
  EXPECT_TRUE(library.Called("R1.DrawText(成员1,1)"));
  library.Clear();
  wall->FindItem(1)->SetPos(-4, 0, 100, 100);
  EXPECT_EQ(library.Count("R1.SetPreviewPos"), 0);
  EXPECT_EQ(wall->FindItem(1)->GetRect(), CRect(-4, 0, 100, 100));
}

TEST_F(WallTest, AStatusForARemovedItemIsIgnoredEvenWhenANewItemTakesItsPlace) {
  AddVideos(1, false);
  void* stale = ContextOf(wall->FindItem(1));
  wall->RemoveVideo(1);
  ASSERT_TRUE(wall->AddVideo("成员2", 2));
  EXPECT_NE(ContextOf(wall->FindItem(2)), stale);
  library.PostStatus(stale, wall->GetSafeHwnd(), 0);
  uitest::Pump();
  EXPECT_FALSE(wall->FindItem(2)->IsConnected());
  library.PostStatus(ContextOf(wall->FindItem(2)), wall->GetSafeHwnd(), 0);
  uitest::Pump();
  EXPECT_TRUE(wall->FindItem(2)->IsConnected());
}

TEST_F(WallTest, TheTipShowsTheRateOfTheVideoUnderTheMouse) {
  AddVideos(2);
  const LPARAM rate = (128 << 16) | 15;
  wall->cursor = wall->FindItem(2)->GetRect().CenterPoint();
  library.PostStatus(ContextOf(wall->FindItem(1)), wall->GetSafeHwnd(), rate);
  uitest::Pump();
  EXPECT_EQ(wall->GetTipText(), "显示码流");
  library.PostStatus(ContextOf(wall->FindItem(2)), wall->GetSafeHwnd(), rate);
  uitest::Pump();
  EXPECT_EQ(wall->GetTipText(), "128kbps 15");
}

TEST_F(WallTest, TheDataPaneTakesSlotZeroAndItemsBeyondTheSlotsAreHiddenNotDestroyed) {
  AddVideos(4);
  wall->ShowDataPane(SW_SHOW);
  wall->Relayout();
  EXPECT_EQ(uitest::ChildRect(*wall, wall->GetDataTabCtrl()), CRect(0, 0, 319, 239));
  EXPECT_EQ(wall->ItemAt(0)->GetRect(), CRect(321, 0, 640, 239));
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(wall->ItemAt(i)->IsShown()) << i;
  EXPECT_FALSE(wall->ItemAt(3)->IsShown());
  EXPECT_EQ(wall->ItemCount(), 4u);
  // Layout 8 with nine items: the ninth is hidden.
  wall->ShowDataPane(SW_HIDE);
  AddVideos(9);
  wall->SetSplit(8);
  EXPECT_EQ(wall->ItemCount(), 9u);
  EXPECT_TRUE(wall->ItemAt(7)->IsShown());
  EXPECT_FALSE(wall->ItemAt(8)->IsShown());
  EXPECT_EQ(wall->ItemAt(7)->GetRect(), CRect(535, 402, 640, 480));
  // The list layout: cells 0.75 of the usable width high; those past the bottom hidden.
  wall->SetSplit(0);
  EXPECT_TRUE(wall->ItemAt(0)->IsShown());
  EXPECT_FALSE(wall->ItemAt(8)->IsShown());
}

TEST_F(WallTest, TheCameraBarTakesFifteenPixelsUnderItsVideo) {
  AddVideos(2);
  wall->SetContextUserId(2);
  wall->ToggleCameraBar();
  ASSERT_TRUE(wall->IsCameraBarShown());
  EXPECT_EQ(wall->FindItem(2)->GetRect(), CRect(321, 0, 640, 224));
  EXPECT_EQ(uitest::ChildRect(*wall, wall->GetCameraBar()), CRect(321, 224, 640, 239));
  wall->Relayout();  // the re-layout keeps it there (camera bar rule of the cell)
  EXPECT_EQ(wall->FindItem(2)->GetRect(), CRect(321, 0, 640, 224));
  EXPECT_EQ(uitest::ChildRect(*wall, wall->GetCameraBar()), CRect(319, 226, 642, 241));
  // Removing the video that carries the bar hides the bar.
  wall->RemoveVideo(2);
  EXPECT_FALSE(wall->IsCameraBarShown());
  EXPECT_FALSE(wall->GetCameraBar().IsWindowVisible());
}

TEST_F(WallTest, SetMainVideoMovesTheItemToTheFront) {
  AddVideos(3);
  library.Clear();
  wall->SetMainVideo(1);  // already first: no re-layout
  EXPECT_TRUE(library.Calls().empty());
  wall->SetMainVideo(42);  // nobody: re-laid out, nothing moved
  EXPECT_FALSE(library.Calls().empty());
  EXPECT_EQ(wall->GetFirstUserId(), 1u);
  g_bRecording = TRUE;
  wall->SetMainVideo(3);
  EXPECT_EQ(wall->GetFirstUserId(), 3u);
  EXPECT_EQ(wall->FindItem(3)->GetRect(), CRect(0, 0, 319, 239));
  EXPECT_EQ(recorder.Calls(), std::vector<std::string>{"MainVideo 3"});
}

TEST_F(WallTest, RemovingTheMaximisedVideoRestoresTheWindowFirst) {
  layouttest::FakeFrame frame;
  CRoomLayout layout(frame, *wall, recorder);
  host.layout = &layout;
  AddVideos(2);
  layout.SetVideoFullScreen(2, TRUE);
  EXPECT_EQ(wall->GetMaximisedUserId(), 2u);
  EXPECT_EQ(wall->FindItem(2)->GetRect(), CRect(0, 0, 640, 480));
  EXPECT_FALSE(wall->FindItem(1)->IsShown());
  wall->RemoveVideo(2);
  EXPECT_EQ(host.calls.front(), "SetVideoFullScreen 2 0");
  EXPECT_FALSE(layout.IsVideoFullScreen());
  EXPECT_EQ(wall->GetMaximisedUserId(), 0xFFFFFFFFu);
  EXPECT_TRUE(wall->FindItem(1)->IsShown());
  host.layout = nullptr;
}

TEST_F(WallTest, ArrowsKeepExactlyOneFocusedVideo) {
  AddVideos(3);
  auto focusedCount = [&] {
    int n = 0;
    for (size_t i = 0; i < wall->ItemCount(); ++i) n += wall->ItemAt(i)->m_bFocused ? 1 : 0;
    return n;
  };
  auto key = [&](UINT vk) {
    MSG msg{};
    msg.hwnd = wall->GetSafeHwnd();
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    EXPECT_TRUE(static_cast<CWnd*>(wall.get())->PreTranslateMessage(&msg));
  };
  key(VK_RIGHT);  // nobody focused: the first
  EXPECT_TRUE(wall->ItemAt(0)->m_bFocused);
  key(VK_RIGHT);
  key(VK_DOWN);
  EXPECT_TRUE(wall->ItemAt(2)->m_bFocused);
  key(VK_LEFT);
  key(VK_UP);
  key(VK_UP);  // before the first: back to the first
  key(VK_RIGHT);
  EXPECT_EQ(focusedCount(), 1);
  EXPECT_TRUE(wall->ItemAt(1)->m_bFocused);
  // The focused video is inset by 2.
  EXPECT_EQ(wall->ItemAt(1)->GetRect(), CRect(323, 2, 638, 237));
  DWORD id = 0;
  EXPECT_EQ(wall->GetFocusedItem(&id), wall->ItemAt(1));
  EXPECT_EQ(id, 2u);
}

TEST_F(WallTest, PaintingOnAGrab) {
  AddVideos(2, false);
  wall->ClickFocus(wall->ItemAt(0));
  wall->Relayout();
  const QImage shot = Grab();
  // Waiting for the first picture: the dark blue fill and the white waiting text.
  EXPECT_EQ(shot.pixel(330, 10), Colour(kVideoWaitingColour));
  int light = 0;  // the text, drawn white (its edges smoothed)
  for (int y = 0; y < 239; ++y)
    for (int x = 321; x < 640; ++x) light += qRed(shot.pixel(x, y)) > 160 && qBlue(shot.pixel(x, y)) > 160;
  EXPECT_GT(light, 20);
  // Cell frames between slot 0 and slot 1, the focused cell's blue line.
  EXPECT_EQ(shot.pixel(319, 120), Colour(kCellOuterFrame));
  EXPECT_EQ(shot.pixel(320, 120), Colour(kCellInnerFrame));
  EXPECT_EQ(shot.pixel(0, 120), Colour(kFocusLine));
  EXPECT_EQ(shot.pixel(1, 120), Colour(kFocusLine));
  // An empty cell shows the empty-cell picture.
  CBitmap empty;
  ASSERT_TRUE(empty.LoadBitmap("Skins\\SmallVideoBkgnd.bmp"));
  std::set<QRgb> colours;
  const QImage picture = empty.Image()->convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y) | 0xFF000000);
  EXPECT_TRUE(colours.count(shot.pixel(480, 360) | 0xFF000000));
  EXPECT_NE(shot.pixel(480, 360), Colour(kVideoWaitingColour));
  // A maximised video: the whole wall is the waiting colour.
  wall->MaximiseVideo(1, TRUE);
  const QImage full = Grab();
  EXPECT_EQ(full.pixel(5, 5), Colour(kVideoWaitingColour));
  EXPECT_EQ(full.pixel(630, 470), Colour(kVideoWaitingColour));
}

TEST_F(WallTest, SnapshotsTakeASafeNameAndASuffixWithinTheMinute) {
  CScratchFolder scratch{"videowall_photos"};
  const std::filesystem::path folder = scratch.Dir();
  host.folder = folder.string() + "/";
  struct tm t {};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 12;
  t.tm_min = 34;
  t.tm_sec = 10;
  t.tm_isdst = -1;
  host.now = mktime(&t);
  g_MemberTable.AddMember(21, "../x", 2);
  ASSERT_TRUE(wall->AddVideo("../x", 21));
  wall->SetContextUserId(21);
  const std::filesystem::path first = wall->TakeSnapshot();
  host.now += 40;  // the same minute on the injected clock
  const std::filesystem::path second = wall->TakeSnapshot();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(first.parent_path(), folder);
  EXPECT_EQ(second.parent_path(), folder);
  const std::string a = first.filename().string(), b = second.filename().string();
  EXPECT_NE(a.find("(2026-12-15 12：34).bmp"), std::string::npos) << a;
  const std::string stem = a.substr(0, a.find('('));
  EXPECT_EQ(b, stem + "_1" + a.substr(stem.size())) << b;
  EXPECT_EQ(ReadFile(first.string()), "BM");
  wall->SetContextUserId(99);  // no such video: nothing
  EXPECT_EQ(wall->TakeSnapshot(), "");
}

TEST_F(WallTest, ClosingNonBroadcastVideosWithAMaximisedVideoDoesNotDeadlock) {
  layouttest::FakeFrame frame;
  CRoomLayout layout(frame, *wall, recorder);
  host.layout = &layout;
  AddVideos(3);
  g_MemberTable.SetVideoBroadcast(1, 1);
  g_MemberTable.SetDataControlState(7, 2);
  layout.SetVideoFullScreen(2, TRUE);
  host.calls.clear();
  wall->CloseNonBroadcastVideos();
  EXPECT_EQ(wall->ItemCount(), 1u);
  EXPECT_EQ(wall->GetFirstUserId(), 1u);
  EXPECT_EQ(host.Count("GrantDataControl 7 0"), 1);
  EXPECT_EQ(host.Count("RefreshMember 2"), 1);
  EXPECT_EQ(host.Count("RefreshMember 3"), 1);
  EXPECT_FALSE(layout.IsVideoFullScreen());
  EXPECT_EQ(wall->GetMaximisedUserId(), 0xFFFFFFFFu);
  host.layout = nullptr;
}

TEST_F(WallTest, RecordTapsWriteOnlyWhileRecording) {
  AddVideos(2);
  BYTE frame[10] = {};
  library.RunTap(1, frame, sizeof frame);
  EXPECT_TRUE(recorder.Calls().empty());
  g_bRecording = TRUE;
  wall->SyncRecording();
  EXPECT_EQ(recorder.Calls(), (std::vector<std::string>{"AddVideo 1", "AddVideo 2"}));
  recorder.Clear();
  library.RunTap(1, frame, sizeof frame);
  EXPECT_EQ(recorder.Calls(), std::vector<std::string>{"Write 1 10"});
  recorder.Clear();
  g_bRecording = FALSE;  // still switched on, but no recording runs
  library.RunTap(1, frame, sizeof frame);
  EXPECT_TRUE(recorder.Calls().empty());
  // The destructor switches the tap off before it stops the preview.
  library.Clear();
  wall->RemoveVideo(1);
  const auto calls = library.Calls();
  const auto off = std::find(calls.begin(), calls.end(), "R1.SetRecord(0)");
  const auto stop = std::find(calls.begin(), calls.end(), "R1.StopPreview");
  ASSERT_NE(off, calls.end());
  ASSERT_NE(stop, calls.end());
  EXPECT_LT(off, stop);
}

TEST_F(WallTest, ContextMenuIsDrawnByTheMenuPainterWhileOpen) {
  // The wall's menu is owner-drawn only between opening and closing, and keeps its states.
  AddVideos(2);
  ASSERT_TRUE(wall->PrepareContextMenu(wall->FindItem(2)->GetRect().CenterPoint()));
  CMenu& menu = wall->GetMenu();
  const WPARAM handle = reinterpret_cast<WPARAM>(menu.GetSafeHmenu());
  EXPECT_FALSE(menu.GetMenuState(ID_VIDEO_SNAPSHOT, MF_BYCOMMAND) & MF_OWNERDRAW);
  wall->SendMessage(WM_INITMENUPOPUP, handle, 0);
  EXPECT_TRUE(menu.GetMenuState(ID_VIDEO_SNAPSHOT, MF_BYCOMMAND) & MF_OWNERDRAW);
  EXPECT_TRUE(menu.GetMenuState(32723, MF_BYCOMMAND) & MF_CHECKED);
  wall->SendMessage(WM_UNINITMENUPOPUP, handle, 0);
  EXPECT_FALSE(menu.GetMenuState(ID_VIDEO_SNAPSHOT, MF_BYCOMMAND) & MF_OWNERDRAW);
  CString text;
  menu.GetMenuString(ID_VIDEO_SNAPSHOT, text, MF_BYCOMMAND);
  EXPECT_EQ(std::string(text), "抓取图像");
}

TEST_F(WallTest, ContextMenuStates) {
  AddVideos(2);
  g_MemberTable.SetVideoBroadcast(2, 1);
  auto state = [&](UINT id) { return wall->GetMenu().GetMenuState(id, MF_BYCOMMAND); };
  const CPoint onTwo = wall->FindItem(2)->GetRect().CenterPoint();
  // A member in a discussion: may operate, but is not the chair.
  g_LoginInfo.ownRole = 2;
  g_LoginInfo.meetingMode = 0;
  ASSERT_TRUE(wall->PrepareContextMenu(onTwo));
  EXPECT_EQ(wall->GetContextUserId(), 2u);
  EXPECT_TRUE(state(ID_VIDEO_CLOSE) & MF_GRAYED);            // a broadcast video
  EXPECT_TRUE(state(ID_VIDEO_REMOTE_SETTINGS) & MF_GRAYED);  // not the chair
  EXPECT_TRUE(state(ID_VIDEO_CAMERA_BAR) & MF_GRAYED);       // not the own video
  EXPECT_FALSE(state(ID_VIDEO_MAIN) & MF_GRAYED);
  EXPECT_TRUE(state(32723) & MF_CHECKED);  // layout 4 is shown
  EXPECT_FALSE(state(32726) & MF_CHECKED);
  // The chair: everything but the remote settings of the own video.
  g_LoginInfo.ownRole = 1;
  ASSERT_TRUE(wall->PrepareContextMenu(onTwo));
  EXPECT_FALSE(state(ID_VIDEO_CLOSE) & MF_GRAYED);
  EXPECT_FALSE(state(ID_VIDEO_REMOTE_SETTINGS) & MF_GRAYED);
  EXPECT_FALSE(state(ID_VIDEO_CAMERA_BAR) & MF_GRAYED);
  // No video under the point, or no member entry: no menu.
  EXPECT_FALSE(wall->PrepareContextMenu(CPoint(-10, -10)));
  // Commands: closing the menu's video tells the server, the member table and the left panel.
  wall->SetContextUserId(1);
  wall->SendMessage(WM_COMMAND, ID_VIDEO_CLOSE, 0);
  EXPECT_EQ(host.Count("CloseVideo 1"), 1);
  EXPECT_EQ(host.Count("RefreshMember 1"), 1);
  EXPECT_FALSE(wall->HasVideo(1));
  wall->SetContextUserId(2);
  wall->SendMessage(WM_COMMAND, ID_VIDEO_REMOTE_SETTINGS, 0);
  wall->SendMessage(WM_COMMAND, 32732, 0);
  EXPECT_EQ(host.Count("OpenRemoteSettings 2"), 1);
  EXPECT_EQ(host.Count("Layout 32732"), 1);
}

TEST_F(WallTest, TheSessionHostReachesTheRoomLayoutAndThePanelFunctions) {
  layouttest::FakeFrame frame;
  CRoomLayout layout(frame, *wall, recorder);
  CSessionVideoWallHost session(layout);
  std::vector<DWORD> refreshed;
  session.refreshMember = [&](DWORD id) { refreshed.push_back(id); };
  AddVideos(2);
  DWORD user = 0;
  session.SetVideoFullScreen(2, TRUE);
  EXPECT_EQ(wall->GetMaximisedUserId(), 2u);
  ASSERT_TRUE(session.GetLayoutMaximisedUser(&user));
  EXPECT_EQ(user, 2u);
  session.LeaveFullScreen();
  EXPECT_FALSE(session.GetLayoutMaximisedUser(&user));
  session.OnLayoutCommand(32732);
  EXPECT_EQ(wall->GetSplit(), 16);
  session.RefreshMember(5);
  session.OpenRemoteSettings(5);  // nothing set: nothing happens
  EXPECT_EQ(refreshed, std::vector<DWORD>{5});
}

// ---- The layout chooser -------------------------------------------------------------------------------

struct FakeChooserTarget : ILayoutChooserTarget {
  std::vector<std::string> calls;
  void OnSplit(int n) override { calls.push_back("split " + std::to_string(n)); }
  void OnFullScreenMode() override { calls.push_back("full screen"); }
};

TEST_F(WallTest, TheChooserPlacesItsButtonsAndAClickChoosesAndHides) {
  FakeChooserTarget target;
  CDlgLayout chooser(target);
  chooser.Toggle();
  uitest::Pump();
  ASSERT_TRUE(chooser.IsWindowVisible());
  for (int i = 0; i < 14; ++i) {
    const LayoutChoice& c = LayoutChoices()[i];
    EXPECT_EQ(uitest::ChildRect(chooser, chooser.Button(i)), CRect(c.rect)) << c.caption;
  }
  chooser.SendMessage(WM_COMMAND, MAKEWPARAM(2093, BN_CLICKED), 0);  // "六分屏全屏"
  EXPECT_EQ(target.calls, (std::vector<std::string>{"split 6", "full screen"}));
  EXPECT_FALSE(chooser.IsWindowVisible());
  // Two toggles: shown and hidden again without a choice.
  target.calls.clear();
  chooser.Toggle();
  EXPECT_TRUE(chooser.IsWindowVisible());
  chooser.Toggle();
  EXPECT_FALSE(chooser.IsWindowVisible());
  EXPECT_TRUE(target.calls.empty());
}

TEST_F(WallTest, AClickByAMemberWhoMayNotOperateOnlyHidesTheChooser) {
  layouttest::FakeFrame frame;
  CRoomLayout layout(frame, *wall, recorder);
  g_LoginInfo.ownRole = 2;  // chaired meeting, no data control
  CDlgLayout chooser(layout);
  chooser.Toggle();
  chooser.SendMessage(WM_COMMAND, MAKEWPARAM(2085, BN_CLICKED), 0);  // "十六分屏"
  chooser.SendMessage(WM_COMMAND, MAKEWPARAM(2079, BN_CLICKED), 0);  // "全屏"
  EXPECT_FALSE(chooser.IsWindowVisible());
  EXPECT_EQ(wall->GetSplit(), 4);
  EXPECT_FALSE(layout.IsFullScreenMode());
}

}  // namespace
