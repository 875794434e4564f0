// The camera control bar with a fake terminal: a held button repeats every 100 ms on the manual
// clock, every release on the bar stops, the target decides between the remote member and the
// own camera (a PELCO-D controller on a pty), remote bytes, reopening, and the bar's picture
// under a video.
#include <QTest>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "generated_skins.h"
#include "pty_fixture.h"
#include "serial_cameras.h"
#include "test_fixtures.h"
#include "ui_test_env.h"
#include "video_control_dlg.h"

namespace {

using camtest::Bytes;
using camtest::Pty;
using uitest::Advance;
using uitest::CSpyWnd;
using uitest::Pump;

const Bytes kPelcoLeft = {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25};
const Bytes kPelcoStop = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};

class FakeTerminal : public ICameraBarHost {
 public:
  DWORD ownId = 100;
  CameraBarSettings settings;
  std::vector<std::pair<DWORD, Bytes>> sent;
  CLogWriter* log = nullptr;

  DWORD GetOwnUserId() override { return ownId; }
  BOOL SendCameraControl(DWORD target, const BYTE* data, DWORD n) override {
    sent.emplace_back(target, Bytes(data, data + n));
    return TRUE;
  }
  CameraBarSettings GetCameraSettings() override { return settings; }
  CLogWriter* GetLog() override { return log; }
};

class CameraBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::MakeGeneratedSkinFolder("camera_bar_test"); }

  void SetUp() override {
    terminal.settings.cameraType = 4;  // PELCO-D
    terminal.settings.options.devicePattern = pty.SlaveName();
    ASSERT_TRUE(wall.CreateTop(CRect(0, 0, 400, 200)));
  }
  void TearDown() override {
    bar.reset();
    wall.DestroyWindow();
  }

  // Creates the bar on the wall and lays it over the bottom of a video of the wall's width.
  void MakeBar() {
    bar = std::make_unique<VideoControl_Dlg>(terminal);
    ASSERT_TRUE(bar->Create(&wall));
    bar->SetWindowPos(nullptr, 0, kBarTop, 400, kCameraBarHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
    Pump();
  }
  // Presses and releases go to the window under the pointer (or to the one holding the mouse).
  CWnd& Button(UINT id) { return *bar->GetDlgItem(id); }
  static QPoint Centre(CWnd& w) {
    CRect r;
    w.GetClientRect(&r);
    return QPoint(r.CenterPoint().x, r.CenterPoint().y);
  }
  void Press(CWnd& w, QPoint p) {
    QTest::mouseMove(w.GetWidget(), p + QPoint(1, 1));
    QTest::mouseMove(w.GetWidget(), p);
    QTest::mousePress(w.GetWidget(), Qt::LeftButton, Qt::NoModifier, p);
    Pump();
  }
  void Press(UINT id) { Press(Button(id), Centre(Button(id))); }
  void Release(CWnd& w, QPoint p) {
    QTest::mouseRelease(w.GetWidget(), Qt::LeftButton, Qt::NoModifier, p);
    Pump();
  }
  void Release(UINT id) { Release(Button(id), Centre(Button(id))); }
  Bytes Line() { return pty.Drain(bar->GetController()->Port()); }

  static constexpr int kBarTop = 150;
  Pty pty;
  FakeTerminal terminal;
  CSpyWnd wall;
  std::unique_ptr<VideoControl_Dlg> bar;
};

TEST_F(CameraBarTest, HoldingZoomInOnARemoteVideoRepeatsEvery100MsAndStopsOnRelease) {
  MakeBar();
  bar->SetTarget(200);
  Press(IDC_CAMERA_ZOOM_IN);
  using Sent = std::vector<std::pair<DWORD, Bytes>>;
  EXPECT_EQ(terminal.sent, (Sent{{200, {5}}}));
  Advance(99);
  EXPECT_EQ(terminal.sent.size(), 1u);
  Advance(1);
  Advance(100);
  EXPECT_EQ(terminal.sent, (Sent{{200, {5}}, {200, {5}}, {200, {5}}}));
  EXPECT_EQ(bar->GetHeldCommand(), CAMERA_ZOOM_IN);
  // Released away from the button (the button holds the mouse): one stop, and the repeat ends.
  Release(*bar, QPoint(300, 6));
  EXPECT_EQ(terminal.sent.back(), (std::pair<DWORD, Bytes>{200, {0}}));
  EXPECT_EQ(terminal.sent.size(), 4u);
  Advance(500);
  EXPECT_EQ(terminal.sent.size(), 4u);
  EXPECT_EQ(bar->GetHeldCommand(), -1);
  EXPECT_EQ(Line(), Bytes{});  // nothing reached the own camera
}

TEST_F(CameraBarTest, EveryReleaseOnTheBarStopsAndTheCloseButtonAsksTheWallToHideIt) {
  MakeBar();
  bar->SetTarget(300);
  Press(*bar, QPoint(200, 6));  // the bar's empty part
  Release(*bar, QPoint(200, 6));
  ASSERT_EQ(terminal.sent.size(), 1u);
  EXPECT_EQ(terminal.sent[0], (std::pair<DWORD, Bytes>{300, {0}}));
  EXPECT_EQ(wall.Count(WM_CAMERA_BAR_CLOSED), 0);
  Press(IDC_CAMERA_CLOSE);
  EXPECT_EQ(terminal.sent.size(), 1u);  // the close button is no direction
  Release(IDC_CAMERA_CLOSE);
  ASSERT_EQ(terminal.sent.size(), 2u);
  EXPECT_EQ(terminal.sent[1], (std::pair<DWORD, Bytes>{300, {0}}));
  EXPECT_EQ(wall.Count(WM_CAMERA_BAR_CLOSED), 1);
}

TEST_F(CameraBarTest, NoTargetOrTheOwnIdSteersTheOwnCamera) {
  MakeBar();
  for (DWORD target : {VideoControl_Dlg::kNoTarget, terminal.ownId}) {
    SCOPED_TRACE(target);
    bar->SetTarget(target);
    Press(IDC_CAMERA_LEFT);
    Advance(300);  // repeats: PELCO-D sends the motion once
    Release(IDC_CAMERA_LEFT);
    EXPECT_EQ(Line(), camtest::Concat({kPelcoLeft, kPelcoStop}));
  }
  EXPECT_TRUE(terminal.sent.empty());
}

TEST_F(CameraBarTest, RemoteBytesRunOnTheOwnCameraAndUnknownOnesStop) {
  MakeBar();
  const BYTE left = CAMERA_LEFT, unknown = 9, zoomIn = CAMERA_ZOOM_IN;
  bar->OnRemoteCommand(&left, 1);
  bar->OnRemoteCommand(&unknown, 1);
  bar->OnRemoteCommand(&zoomIn, 0);  // n = 0: nothing
  bar->OnRemoteCommand(nullptr, 1);
  EXPECT_EQ(Line(), camtest::Concat({kPelcoLeft, kPelcoStop}));
}

TEST_F(CameraBarTest, ChangingTheTypeOrTheBaudRateReopensThePort) {
  terminal.settings.baud = 2400;
  MakeBar();
  SerialSettings s;
  ASSERT_TRUE(GetSerialSettings(bar->GetController()->Port().GetHandle(), s));
  EXPECT_EQ(s.outputBaud, 2400u);
  bar->OpenController(1, 14400);
  ASSERT_TRUE(bar->GetController()->Port().IsOpen());
  ASSERT_TRUE(GetSerialSettings(bar->GetController()->Port().GetHandle(), s));
  EXPECT_EQ(s.outputBaud, 14400u);

  terminal.settings.baud = 4800;
  bar->ChangeCameraType(3);  // TAC on the same device: the old controller let it go first
  ASSERT_NE(dynamic_cast<CTacCamera*>(bar->GetController()), nullptr);
  ASSERT_TRUE(bar->GetController()->Port().IsOpen());
  ASSERT_TRUE(GetSerialSettings(bar->GetController()->Port().GetHandle(), s));
  EXPECT_EQ(s.outputBaud, 4800u);

  bar->ChangeCameraType(5);
  EXPECT_EQ(bar->GetController(), nullptr);
  // The TAC controller sent its stop when it went.
  EXPECT_EQ(pty.Read(11), (Bytes{0x2A, 0x30, 0x30, 0x37, 0x35, 0x30, 0x39, 0x30, 0x30, 0x42, 0x46}));
  // Without a controller a press starts nothing; the release still stops the target.
  bar->SetTarget(200);
  Press(IDC_CAMERA_UP);
  Release(IDC_CAMERA_UP);
  ASSERT_EQ(terminal.sent.size(), 1u);
  EXPECT_EQ(terminal.sent[0].second, Bytes{0});
}

TEST_F(CameraBarTest, DeviceThatCannotBeOpenedLeavesAnInertControllerAndALogLine) {
  CScratchFolder dir{"confdesk-test"};
  {
    CLogWriter log(LOG_TO_FILE, 3, dir.Path("confdesk.log").c_str(), false);
    terminal.log = &log;
    terminal.settings.options.devicePattern = dir.Path("no-such-tty");
    MakeBar();
    ASSERT_NE(bar->GetController(), nullptr);
    EXPECT_FALSE(bar->GetController()->Port().IsOpen());
    bar->ExecuteCommand(CAMERA_LEFT);
    bar->ExecuteCommand(CAMERA_STOP);
    bar.reset();
  }
  EXPECT_NE(ReadFile(dir.Path("confdesk.log")).find("Camera controler create failed\n"), std::string::npos);
}

TEST_F(CameraBarTest, BarLiesUnderTheVideoOnTheSkinColour) {
  // The wall's video: a dark picture over the whole wall; the bar takes its bottom 15 pixels.
  wall.onMessage = [this](UINT m, WPARAM w, LPARAM, LRESULT* result) {
    if (m != WM_ERASEBKGND) return false;
    CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(w));
    dc->FillSolidRect(CRect(0, 0, 400, 200), RGB(20, 40, 60));
    *result = 1;
    return true;
  };
  MakeBar();
  wall.Invalidate();
  Pump();
  QImage shot = RenderToImage(&wall);
  ASSERT_FALSE(shot.isNull());
  shot.save(CAMERA_BAR_PNG);
  EXPECT_EQ(shot.pixel(200, 50), qRgb(20, 40, 60));
  EXPECT_EQ(shot.pixel(200, kBarTop + 7), qRgb(210, 234, 252));  // between the buttons
  // Each button shows its picture: something darker than the bar's colour inside it.
  for (UINT id : {IDC_CAMERA_LEFT, IDC_CAMERA_RIGHT, IDC_CAMERA_UP, IDC_CAMERA_DOWN, IDC_CAMERA_ZOOM_IN,
                  IDC_CAMERA_ZOOM_OUT, IDC_CAMERA_CLOSE}) {
    CRect r = uitest::ChildRect(*bar, *bar->GetDlgItem(id));
    r.OffsetRect(0, kBarTop);
    ASSERT_LE(r.right, 400) << id;  // on the bar, however narrow the video
    ASSERT_LE(r.bottom, kBarTop + kCameraBarHeight) << id;
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) ink += qGray(shot.pixel(x, y)) < 128;
    EXPECT_GT(ink, 0) << id;
  }
}

}  // namespace
