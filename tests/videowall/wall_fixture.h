// The video wall in a plain top window (offscreen) with the recording video library, a recording
// host (optionally forwarding the layout calls to a real CRoomLayout) and placeholder pages.
#pragma once
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_bar_host.h"
#include "dlg_right.h"
#include "fake_video_library.h"
#include "generated_skins.h"
#include "layout_fakes.h"
#include "login_info.h"
#include "meeting_state.h"
#include "member_table.h"
#include "room_layout.h"
#include "ui_test_env.h"

namespace walltest {

// Lies outside the ids 1 to 20 that SetUp adds as the other members, so no added video is the
// terminal's own unless a test changes ownUserId.
constexpr DWORD kOwn = 100;

// Requests are written to calls before they are forwarded, so the record stands whether or not a
// layout is set. The plain queries leave no entry.
struct FakeWallHost : IVideoWallHost {
  CRoomLayout* layout = nullptr;  // the layout calls go there when set
  std::vector<std::string> calls;
  std::string folder;
  time_t now = 0;
  CLogWriter* log = nullptr;

  void SetVideoFullScreen(DWORD id, BOOL on) override {
    calls.push_back("SetVideoFullScreen " + std::to_string(id) + " " + std::to_string(on));
    if (layout) layout->SetVideoFullScreen(id, on);
  }
  void LeaveFullScreen() override {
    calls.push_back("LeaveFullScreen");
    if (layout) layout->LeaveFullScreen();
  }
  void SetMainVideo(DWORD id) override {
    calls.push_back("SetMainVideo " + std::to_string(id));
    if (layout) layout->SetMainVideo(id);
  }
  void OnLayoutCommand(UINT id) override {
    calls.push_back("Layout " + std::to_string(id));
    if (layout) layout->OnCommand(id);
  }
  BOOL IsFullScreenMode() override { return layout && layout->IsFullScreenMode(); }
  BOOL GetLayoutMaximisedUser(DWORD* id) override {
    // On FALSE the caller's id is left unwritten, both without a layout and when no video is full
    // screen.
    if (!layout || !layout->IsVideoFullScreen()) return FALSE;
    *id = layout->Current().mainVideoUserId;
    return TRUE;
  }
  void RefreshMember(DWORD id) override { calls.push_back("RefreshMember " + std::to_string(id)); }
  void OpenRemoteSettings(DWORD id) override { calls.push_back("OpenRemoteSettings " + std::to_string(id)); }
  BOOL CloseVideo(DWORD id) override {
    calls.push_back("CloseVideo " + std::to_string(id));
    return TRUE;
  }
  BOOL GrantDataControl(DWORD id, BYTE on) override {
    // to_string promotes the BYTE to int, so 1 is recorded as the digit "1" and not as a raw
    // character.
    calls.push_back("GrantDataControl " + std::to_string(id) + " " + std::to_string(on));
    return TRUE;
  }
  std::string SnapshotFolder() override { return folder; }
  time_t Now() override { return now; }
  CLogWriter* Log() override { return log; }
  // Compares whole entries, arguments included: "CloseVideo 1" does not count "CloseVideo 12".
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

struct FakeCameraHost : ICameraBarHost {
  DWORD GetOwnUserId() override { return kOwn; }
  BOOL SendCameraControl(DWORD, const BYTE*, DWORD) override { return TRUE; }
  CameraBarSettings GetCameraSettings() override { return {}; }
  CLogWriter* GetLog() override { return nullptr; }
};

// The wall with the mouse where the test puts it.
class CTestWall : public CDlgRight {
 public:
  using CDlgRight::CDlgRight;
  // Starts outside the client area, so the mouse is over no cell until a test moves it.
  CPoint cursor{-1, -1};

 protected:
  CPoint CursorClientPoint() override { return cursor; }
};

class WallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::MakeGeneratedSkinFolder("videowall_test"); }
  void SetUp() override {
    // The login info is global to the process; TearDown puts this copy back so that a test's
    // changes don't reach the next one.
    saved = g_LoginInfo;
    g_LoginInfo.ownUserId = kOwn;
    g_LoginInfo.ownRole = 1;
    g_LoginInfo.meetingMode = 2;
    g_LoginInfo.conferenceId = 7;
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_MemberTable.RemoveAll();
    g_MemberTable.AddMember(kOwn, "本人", 1);
    for (DWORD id = 1; id <= 20; ++id) g_MemberTable.AddMember(id, "成员" + std::to_string(id), 2);
    ASSERT_TRUE(top.CreateTop(CRect(0, 0, 640, 480)));
    MakeWall();
  }
  void TearDown() override {
    // The wall goes first, while its parent window and the fakes it was given still exist.
    wall.reset();
    top.DestroyWindow();
    g_bRecording = FALSE;
    g_MemberTable.RemoveAll();
    g_LoginInfo = saved;
  }
  // When a wall already exists, the assignment builds the new one before destroying the old; reset
  // it first if the two must not overlap.
  void MakeWall() {
    wall = std::make_unique<CTestWall>(host, library, recorder, cameraHost, PlaceholderDataPanePages());
    ASSERT_TRUE(wall->Create(&top));
    wall->MoveWindow(0, 0, 640, 480);
    wall->ShowWindow(SW_SHOW);
    // With this split in 640 x 480, slot 0 is (0, 0) to (319, 239).
    wall->SetSplit(4);
    uitest::Pump();
  }
  // Adds members 1..n and lets every first picture arrive.
  void AddVideos(DWORD n, bool arrive = true) {
    // A failed assertion leaves only this helper; the calling test runs on.
    for (DWORD id = 1; id <= n; ++id) ASSERT_TRUE(wall->AddVideo("成员" + std::to_string(id), id));
    if (arrive) Arrive();
  }
  // Posts status 0 for each item with its generation number, cast to a pointer, as the context;
  // the number is never an address. Pump then lets the wall handle the posts before this returns.
  void Arrive() {
    for (size_t i = 0; i < wall->ItemCount(); ++i) {
      CVideoItem* item = wall->ItemAt(i);
      library.PostStatus(reinterpret_cast<void*>(static_cast<uintptr_t>(item->GetGeneration())), wall->GetSafeHwnd(), 0);
    }
    uitest::Pump();
  }
  QImage Grab() {
    // Forces a repaint and handles it before the grab, so the image shows the current state.
    wall->Invalidate(TRUE);
    uitest::Pump();
    return wall->GetWidget()->grab().toImage();
  }
  // COLORREF keeps red in its lowest byte and QRgb keeps blue there, so the channels are moved one
  // by one: 0x000000FF becomes 0xFFFF0000, opaque red.
  static QRgb Colour(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

  LoginInfo saved;
  uitest::CSpyWnd top;
  FakeVideoLibrary library;
  layouttest::FakeRecorder recorder;
  FakeWallHost host;
  FakeCameraHost cameraHost;
  std::unique_ptr<CTestWall> wall;
};

}  // namespace walltest
