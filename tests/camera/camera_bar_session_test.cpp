// Two terminals on the fake conference server. One steers the other's camera: its bar (over the
// session globals, as the terminal runs it) sends CMD_CAMERA_CONTROL, the server forwards the
// byte as CMD_REMOTE_CAMERA, and the other terminal's bar puts the frame on its pty.
#include <QTest>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "command_manager.h"
#include "global_sign_in.h"
#include "pty_fixture.h"
#include "server_messages.h"
#include "session_fixture.h"
#include "scratch_folder.h"
#include "terminal_config.h"
#include "ui_test_env.h"
#include "video_control_dlg.h"

namespace {

using camtest::Bytes;
using camtest::Pty;
using sessiontest::Client;
using uitest::Pump;

// The steered terminal: its own camera is a PELCO-D camera on the pty.
class SteeredTerminal : public ICameraBarHost {
 public:
  explicit SteeredTerminal(const std::string& device) { settings.options.devicePattern = device; }
  DWORD GetOwnUserId() override { return ownId; }
  BOOL SendCameraControl(DWORD, const BYTE*, DWORD) override { return FALSE; }
  CameraBarSettings GetCameraSettings() override { return settings; }
  CLogWriter* GetLog() override { return nullptr; }

  DWORD ownId = 0;
  CameraBarSettings settings{4, 1, 9600, {}};
};

// What the steered terminal's dispatcher and wall do with one received message.
void Dispatch(const Bytes& message, VideoControl_Dlg& bar) {
  ServerMessage decoded;
  ASSERT_EQ(DecodeServerMessage(message.data(), message.size(), decoded), DecodeStatus::Accepted);
  const auto* camera = std::get_if<RemoteCameraMsg>(&decoded.body);
  ASSERT_NE(camera, nullptr);
  bar.OnRemoteCommand(camera->data.data(), static_cast<DWORD>(camera->data.size()));
}

TEST(CameraBarSession, HeldZoomOnAnotherMembersVideoMovesItsCamera) {
  fakemcu::CFakeMcu mcu;
  ASSERT_TRUE(mcu.Start());

  // The steering terminal runs on the session globals.
  std::string error;
  ASSERT_TRUE(SignInGlobalTerminal(mcu.Port(), "steering", 1, &error)) << error;
  g_Settings.CameraType = 99;  // no local camera here: the bar still steers the remote one
  Client steered(mcu.Port(), "steered");
  ASSERT_TRUE(steered.Login());
  ASSERT_TRUE(mcu.WaitForUser(steered.info.ownUserId));

  Pty pty;
  SteeredTerminal steeredHost(pty.SlaveName());
  steeredHost.ownId = steered.info.ownUserId;
  uitest::CSpyWnd wallA, wallB;
  ASSERT_TRUE(wallA.CreateTop(CRect(0, 0, 400, 100)));
  ASSERT_TRUE(wallB.CreateTop(CRect(0, 0, 400, 100)));
  CSessionCameraBarHost steeringHost;
  VideoControl_Dlg barA(steeringHost), barB(steeredHost);
  ASSERT_TRUE(barA.Create(&wallA));
  ASSERT_TRUE(barB.Create(&wallB));
  ASSERT_NE(barB.GetController(), nullptr);

  barA.SetTarget(steered.info.ownUserId);
  barA.SendCommand(CAMERA_ZOOM_IN);  // as the held button does
  barA.SendCommand(CAMERA_ZOOM_IN);  // its first repeat
  barA.SendCommand(CAMERA_STOP);     // the release

  auto sent = mcu.WaitForCode(g_LoginInfo.ownUserId, 0x82A);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->payload, (Bytes{0x2A, 0x08, 0, 0, static_cast<BYTE>(steered.info.ownUserId),
                                  static_cast<BYTE>(steered.info.ownUserId >> 8), 0, 0, 1, 0, 0, 0, 5}));
  for (int i = 0; i < 3; ++i) {
    auto m = steered.NextWithCode(0x82B);
    ASSERT_TRUE(m) << i;
    Dispatch(*m, barB);
  }
  // PELCO-D: zoom in once for the held button, then the stop.
  EXPECT_EQ(pty.Drain(barB.GetController()->Port()),
            (Bytes{0xFF, 0x01, 0x00, 0x20, 0x0A, 0x0A, 0x35, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));

  // Messages the server pushes on its own: no byte does nothing, only the first byte counts, and
  // a byte above 6 stops.
  const DWORD id = steered.info.ownUserId;
  ASSERT_TRUE(mcu.Push(id, Bytes{0x2B, 0x08, 0, 0}));
  ASSERT_TRUE(mcu.Push(id, Bytes{0x2B, 0x08, 2, 0, CAMERA_UP, CAMERA_ZOOM_OUT}));
  ASSERT_TRUE(mcu.Push(id, Bytes{0x2B, 0x08, 1, 0, 7}));
  for (int i = 0; i < 3; ++i) {
    auto m = steered.NextWithCode(0x82B);
    ASSERT_TRUE(m) << i;
    Dispatch(*m, barB);
  }
  EXPECT_EQ(pty.Drain(barB.GetController()->Port()),
            (Bytes{0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));

  barA.DestroyWindow();
  barB.DestroyWindow();
  g_CommandManager.Close();
  steered.manager.Close();
  mcu.Stop();
  Pump();
}

TEST(CameraBarSession, TheTerminalsSettingsNameTheCameraAndItsDevice) {
  CScratchFolder dir{"session-test"};
  const std::string ini = dir.Path("confdesk.ini");
  {
    std::ofstream out(ini);
    out << "[SystemParam]\nCameraType=3\nVideoControlPort=2\nVideoControlBaud=14400\nVideoCaptureDev=1\n"
           "VideoControlDevice=/dev/ttyUSB%d\n";
  }
  TerminalSettings settings;
  LoginInfo info;
  LoadConfig(ini, settings, info);
  g_Settings = settings;
  g_LoginInfo.ownUserId = 42;
  CSessionCameraBarHost host;
  const CameraBarSettings s = host.GetCameraSettings();
  EXPECT_EQ(s.cameraType, 3);
  EXPECT_EQ(s.port, 2u);
  EXPECT_EQ(s.baud, 14400u);
  EXPECT_EQ(s.options.captureDevice, 1u);
  EXPECT_EQ(s.options.devicePattern, "/dev/ttyUSB%d");
  EXPECT_EQ(host.GetOwnUserId(), 42u);
  // The device is read, never written back; without it the first serial port is meant.
  ASSERT_TRUE(SaveConfig(ini, TerminalSettings{}));
  std::ifstream in(ini);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("VideoControlDevice=/dev/ttyUSB%d"), std::string::npos) << text;
  TerminalSettings defaults;
  EXPECT_EQ(defaults.VideoControlDevice, CSerialPort::kDefaultDevicePattern);
  g_Settings = TerminalSettings{};
}

}  // namespace
