// The local settings dialogs on recording stand-ins: what the controls show for stored settings,
// what OK applies (only what changed, each with its own call) and what it reports.
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "audio_config_dlg.h"
#include "generated_skins.h"
#include "local_device_switch.h"
#include "path_config_dlg.h"
#include "settings_fixture.h"
#include "settings_ids.h"
#include "ui_app.h"
#include "ui_std_dialogs.h"
#include "ui_test_env.h"
#include "video_config_dlg.h"
#include "scratch_folder.h"

namespace {

using settingstest::Calls;
using settingstest::Rig;

// Gives -1 (CB_ERR) when no row is selected, which some cases below expect.
int Sel(CWnd& dlg, UINT id) { return static_cast<int>(::SendMessage(dlg.GetDlgItem(id)->m_hWnd, CB_GETCURSEL)); }
int Count(CWnd& dlg, UINT id) { return static_cast<int>(::SendMessage(dlg.GetDlgItem(id)->m_hWnd, CB_GETCOUNT)); }
// With no row selected the text stays empty, as there is no index to ask the list for.
std::string SelText(CWnd& dlg, UINT id) {
  auto* box = static_cast<CComboBox*>(dlg.GetDlgItem(id));
  CString text;
  if (box->GetCurSel() >= 0) box->GetLBText(box->GetCurSel(), text);
  return text.GetString();
}
// Selects a row as the user does: the list changes and tells the dialog.
void Choose(CWnd& dlg, UINT id, int row) {
  ::SendMessage(dlg.GetDlgItem(id)->m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(row));
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
}
// Sends the notification straight to the dialog and returns once it is handled. The control itself
// is not touched, so a check box keeps its state; Click is for those.
void Press(CWnd& dlg, UINT id) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
// Flips the check mark before notifying, the order in which an automatic check box works, so a
// handler that reads the box finds the new state.
void Click(CWnd& dlg, UINT id) {
  CheckDlgButton(&dlg, static_cast<int>(id), IsDlgButtonChecked(&dlg, static_cast<int>(id)) ? BST_UNCHECKED : BST_CHECKED);
  Press(dlg, id);
}

// Each test gets its own rig, while the skin folder is made once per suite. Derived fixtures
// inherit the static function, so it runs for their suites too.
class SettingsDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::MakeGeneratedSkinFolder("settings_dialogs_test"); }
  void SetUp() override {}
  Rig rig;
};

// The cases call no Apply: what they check is done by Create alone, both on the controls and in
// the settings it corrects.
TEST_F(SettingsDialogTest, VideoLoadFromSettingsBringsStoredValuesOntoTheLists) {
  struct Case {
    const char* name;
    std::function<void(TerminalSettings&)> store;
    std::function<void(CDlgVideoConfig&, TerminalSettings&)> check;
  } cases[] = {
      {"a capture index past the list becomes 0", [](auto& s) { s.VideoCaptureDev = 5; },
       [](auto& d, auto& s) { EXPECT_EQ(Sel(d, IDC_VIDEO_DEVICE), 0); EXPECT_EQ(s.VideoCaptureDev, 0); }},
      {"sizes wider than 640 are left out", [](auto&) {},
       [](auto& d, auto&) { EXPECT_EQ(Count(d, IDC_VIDEO_SIZE), 4); EXPECT_EQ(SelText(d, IDC_VIDEO_SIZE), "352 * 288"); }},
      {"a size not offered becomes the first", [](auto& s) { s.VideoWidth = 800; s.VideoHeight = 600; },
       [](auto& d, auto& s) {
         // 800 x 600 is not among the camera's sizes, so the first row, 176 x 144, replaces it in
         // the list, the settings and the dialog's own copy.
         EXPECT_EQ(Sel(d, IDC_VIDEO_SIZE), 0);
         EXPECT_EQ(s.VideoWidth, 176);
         EXPECT_EQ(s.VideoHeight, 144);
         EXPECT_EQ(d.m_nWidth, 176);
       }},
      {"an offered size beyond the list stays, with no row", [](auto& s) { s.VideoWidth = 704; s.VideoHeight = 576; },
       [](auto& d, auto& s) {
         // Here the camera does offer the size and only the list leaves it out, being wider than
         // 640. The selection is therefore empty, and m_nWidth carries the value in place of a
         // row.
         EXPECT_EQ(Sel(d, IDC_VIDEO_SIZE), -1);
         EXPECT_EQ(s.VideoWidth, 704);
         EXPECT_EQ(s.VideoHeight, 576);
         EXPECT_EQ(d.m_nWidth, 704);
       }},
      {"frame rate 7 shows 12", [](auto& s) { s.FrameRate = 7; },
       [](auto& d, auto&) { EXPECT_EQ(SelText(d, IDC_VIDEO_FRAMERATE), "12"); }},
      {"frame rate 1 shows the first entry beginning with it", [](auto& s) { s.FrameRate = 1; },
       [](auto& d, auto&) { EXPECT_EQ(SelText(d, IDC_VIDEO_FRAMERATE), "10"); }},
      {"baud 19 shows 19200", [](auto& s) { s.VideoControlBaud = 19; },
       [](auto& d, auto&) { EXPECT_EQ(SelText(d, IDC_CAMERA_BAUD), "19200"); }},
      {"baud 100 shows 9600", [](auto& s) { s.VideoControlBaud = 100; },
       [](auto& d, auto&) { EXPECT_EQ(SelText(d, IDC_CAMERA_BAUD), "9600"); }},
      {"port 0 becomes 1", [](auto& s) { s.VideoControlPort = 0; },
       [](auto& d, auto& s) { EXPECT_EQ(s.VideoControlPort, 1); EXPECT_EQ(SelText(d, IDC_CAMERA_PORT), "COM1:"); }},
      {"port 5 becomes 1", [](auto& s) { s.VideoControlPort = 5; },
       [](auto&, auto& s) { EXPECT_EQ(s.VideoControlPort, 1); }},
      {"port 4 stays", [](auto& s) { s.VideoControlPort = 4; },
       [](auto& d, auto& s) { EXPECT_EQ(s.VideoControlPort, 4); EXPECT_EQ(Sel(d, IDC_CAMERA_PORT), 3); }},
      {"camera type 5 becomes 0", [](auto& s) { s.CameraType = 5; },
       [](auto& d, auto& s) { EXPECT_EQ(s.CameraType, 0); EXPECT_EQ(Sel(d, IDC_CAMERA_TYPE), 0); }},
      {"camera type -1 becomes 0", [](auto& s) { s.CameraType = -1; }, [](auto&, auto& s) { EXPECT_EQ(s.CameraType, 0); }},
      {"bit rate 0 becomes 128", [](auto& s) { s.BitRate = 0; },
       [](auto& d, auto& s) { EXPECT_EQ(s.BitRate, 128); EXPECT_STREQ(d.GetDlgItem(IDC_VIDEO_BITRATE)->GetWindowText(), "128"); }},
      {"constant bit rate disables the quality list", [](auto& s) { s.VideoEncodeMode = 1; },
       [](auto& d, auto&) { EXPECT_FALSE(d.GetDlgItem(IDC_VIDEO_QUALITY)->IsWindowEnabled()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case, because Create writes corrected values back and they would leak into
    // the next case. The stored values must be in place before Create reads them.
    Rig r;
    c.store(r.settings);
    CDlgVideoConfig dlg(r.ctx);
    ASSERT_TRUE(dlg.Create(nullptr));
    c.check(dlg, r.settings);
  }
}

// The dialog is open on valid settings when a test begins. It is declared in the derived class, so
// it is built after the rig it refers to and destroyed before it.
class VideoApplyTest : public SettingsDialogTest {
 protected:
  void SetUp() override {
    SettingsDialogTest::SetUp();
    rig.settings.BitRate = 256;
    // 15 is a rate the list has. An unlisted one would be altered by OK even with nothing chosen,
    // as 7 is in a later test, and would disturb the tests that expect no call.
    rig.settings.FrameRate = 15;
    ASSERT_TRUE(dlg.Create(nullptr));
    // Drops what was recorded up to here, so that the tests see only the calls of their own
    // actions.
    rig.fake.calls.clear();
  }
  void TypeBitRate(const char* text) { dlg.GetDlgItem(IDC_VIDEO_BITRATE)->SetWindowText(text); }
  CDlgVideoConfig dlg{rig.ctx};
};

TEST_F(VideoApplyTest, NothingChangedAppliesNothing) {
  EXPECT_TRUE(dlg.Apply());
  EXPECT_EQ(rig.fake.calls, Calls{});
  EXPECT_EQ(rig.panes.calls, Calls{});
}

// Both limits are inclusive. The refused entries come first, so the stored rate is still 256 when
// 30 is accepted, and 2048 then differs from 30; an entry equal to the stored rate would cause no
// call.
TEST_F(VideoApplyTest, BitRateOutside30To2048IsRefusedAndOnlyTheBitRateIsApplied) {
  struct Case {
    const char* typed;
    bool taken;
  } cases[] = {{"29", false}, {"2049", false}, {"abc", false}, {"30", true}, {"2048", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    rig.fake.calls.clear();
    rig.panes.calls.clear();
    TypeBitRate(c.typed);
    EXPECT_EQ(dlg.Apply(), c.taken ? TRUE : FALSE);
    if (c.taken) {
      EXPECT_EQ(rig.fake.calls, Calls{"SetBitRate(" + std::string(c.typed) + ")"}) << "no camera restart";
      EXPECT_EQ(rig.settings.BitRate, std::stoi(c.typed));
    } else {
      // A refusal shows up in three ways: Apply returns FALSE, the user gets this one notice, and
      // no device is called. Text that is not a number takes the same way as a number out of
      // range.
      EXPECT_EQ(rig.panes.calls, Calls{"Notice(码流超过范围，正确范围为：30~2048kbps,5000)"});
      EXPECT_EQ(rig.fake.calls, Calls{});
    }
  }
}

// Serial port and camera type concern the camera bar and are recorded by the panes; the frame rate
// concerns capture and is recorded by the devices. The port call carries both values even if one
// changed: row 2 of the ports gives (3,9600), the row plus one with the baud as it was, and row 7
// of the bauds gives (1,19200).
TEST_F(VideoApplyTest, EachChangeReachesItsOwnCall) {
  struct Case {
    const char* name;
    std::function<void(CDlgVideoConfig&)> act;
    Calls devices;
    Calls panes;
  } cases[] = {
      {"only the baud: the camera bar reopens its port", [](auto& d) { Choose(d, IDC_CAMERA_BAUD, 7); }, {},
       {"SetCameraPort(1,19200)"}},
      {"only the port", [](auto& d) { Choose(d, IDC_CAMERA_PORT, 2); }, {}, {"SetCameraPort(3,9600)"}},
      {"only the camera type", [](auto& d) { Choose(d, IDC_CAMERA_TYPE, 4); }, {}, {"SetCameraType(4)"}},
      {"the frame rate restarts the camera", [](auto& d) { Choose(d, IDC_VIDEO_FRAMERATE, 9); },
       // The restart sets the network type, and so does OK with a working camera.
       {"ImageQuality(28)", "ShowScale(0)", "StartCapture(0,0,0,256,30,352,288)", "EnableAvertInterleaved(0)",
        "SetNetBandWidth(1)", "SetNetBandWidth(1)"},
       {"SetLocalVideoShown(1)", "RelayoutLeftPanel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.settings.BitRate = 256;
    r.settings.FrameRate = 15;
    CDlgVideoConfig d(r.ctx);
    ASSERT_TRUE(d.Create(nullptr));
    // Only the device calls are cleared. The pane calls are compared whole, so these cases also
    // rely on Create making none.
    r.fake.calls.clear();
    c.act(d);
    EXPECT_TRUE(d.Apply());
    EXPECT_EQ(r.fake.calls, c.devices);
    EXPECT_EQ(r.panes.calls, c.panes);
  }
}

// Unlike the bit rate, a bad polling time does not stop OK: Apply still succeeds and puts 10 in
// its place. The upper limit itself, 3600, is accepted.
TEST_F(VideoApplyTest, PollingTimeOutsideOneHourIsStoredAsTen) {
  for (const char* typed : {"0", "3601"}) {
    dlg.GetDlgItem(IDC_ROLL_TIME)->SetWindowText(typed);
    EXPECT_TRUE(dlg.Apply());
    EXPECT_EQ(rig.settings.RollTime, 10) << typed;
  }
  dlg.GetDlgItem(IDC_ROLL_TIME)->SetWindowText("3600");
  EXPECT_TRUE(dlg.Apply());
  EXPECT_EQ(rig.settings.RollTime, 3600);
}

// Uses its own rig because the fixture's dialog was already filled with 15. Nothing is chosen
// here; OK alone stores the rate the list shows in place of 7.
TEST_F(VideoApplyTest, FrameRateSevenIsStoredAsTwelveByOk) {
  Rig r;
  r.settings.FrameRate = 7;
  CDlgVideoConfig d(r.ctx);
  ASSERT_TRUE(d.Create(nullptr));
  EXPECT_TRUE(d.Apply());
  EXPECT_EQ(r.settings.FrameRate, 12);
}

// Follows one dialog through three presses of OK, each building on the state the last one left. OK
// hides the dialog but does not destroy it, so the later steps go on using its controls.
TEST_F(VideoApplyTest, OkReportsTheDevicesWhenTheCameraOrTheDeviceChanged) {
  // Nothing changed: no report.
  Press(dlg, IDOK);
  EXPECT_EQ(rig.commands.calls, Calls{});
  // Another camera that starts: has-video 1 on device 1.
  Choose(dlg, IDC_VIDEO_DEVICE, 1);
  Press(dlg, IDOK);
  // The first number is has-video, the third the count of video devices and the fourth the device
  // index. The member table checked below must hold the same values, or the own terminal would
  // disagree with what the others are told.
  EXPECT_EQ(rig.commands.calls, Calls{"Report(1,0,2,1)"});
  EXPECT_EQ(rig.members.HasVideo(Rig::kOwn), 1);
  EXPECT_EQ(rig.members.GetVideoDeviceIndex(Rig::kOwn), 1);
  EXPECT_EQ(rig.members.GetVideoDeviceCount(Rig::kOwn), 2);
  EXPECT_EQ(rig.panes.calls.back(), "RefreshMember(1)");
  EXPECT_FALSE(dlg.IsWindowVisible());
  // Back to device 0, whose camera does not start while the own video is shown.
  rig.members.SetVideoState(Rig::kOwn, 2);
  // Shown and broadcast are both set beforehand, so that their reset after the failed start can be
  // seen.
  rig.members.SetVideoBroadcast(Rig::kOwn, 1);
  rig.fake.captureStarts = FALSE;
  rig.panes.calls.clear();
  Choose(dlg, IDC_VIDEO_DEVICE, 0);
  Press(dlg, IDOK);
  // The device index follows the choice although its camera failed: has-video 0, on device 0.
  EXPECT_EQ(rig.commands.calls.back(), "Report(0,0,2,0)");
  // The order is part of the check: the notice and the change of layout come from the failed
  // start, then the video is taken off and the member's row is refreshed last.
  EXPECT_EQ(rig.panes.calls,
            (Calls{"Notice(打开视频采集设备失败,请检查是否已经安装视频采集设备!,5000)", "SetLocalVideoShown(0)",
                   "RelayoutLeftPanel", "RemoveVideo(1)", "RefreshMember(1)"}));
  // Starts at a value that is neither the old state 2 nor the expected 0, so the 0 below must have
  // been written by the call.
  BYTE state = 9;
  rig.members.GetVideoState(Rig::kOwn, &state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(rig.members.IsVideoBroadcast(Rig::kOwn), 0);
}

// No OK is pressed here. Each control calls its device and stores its setting by itself, and the
// properties button only opens the page.
TEST_F(VideoApplyTest, ImmediateControlsApplyAtOnce) {
  Click(dlg, IDC_VIDEO_DEGIBBS);
  Click(dlg, IDC_VIDEO_DENOISE);
  Choose(dlg, IDC_VIDEO_SCALE, 2);
  Press(dlg, IDC_VIDEO_PROPERTIES);
  EXPECT_EQ(rig.fake.calls, (Calls{"EnableDeGibbs(1)", "EnableDeNoise(0)", "ShowScale(2)", "ShowPropertyPage"}));
  EXPECT_EQ(rig.settings.DeGibbs, 1);
  EXPECT_EQ(rig.settings.VideoDeNoise, 0);
  EXPECT_EQ(rig.settings.ShowScale, 2);
  // A device change lists that device's inputs and keeps the stored input when it is one of them.
  rig.settings.VideoInput = 1;
  // Stored input 1 is valid for a device with two inputs, 0 and 1, so it stays selected when the
  // list is refilled. The start-up test covers an index past the end.
  Choose(dlg, IDC_VIDEO_DEVICE, 1);
  EXPECT_EQ(Count(dlg, IDC_VIDEO_INPUT), 2);
  EXPECT_EQ(Sel(dlg, IDC_VIDEO_INPUT), 1);
}

// Neither dialog is created as a window, so both start calls must work from the settings alone,
// without reading a control.
TEST_F(SettingsDialogTest, StartUpStartsWithoutAWindowAndNormalisesAnAbsentFrameRate) {
  rig.settings.FrameRate = 0;
  rig.fake.inputs = {"Composite", "S-Video"};
  rig.settings.VideoInput = 2;  // past the inputs: the first
  CDlgVideoConfig video(rig.ctx);
  CDlgAudioConfig audio(rig.ctx);
  video.StartAndReport();
  audio.ApplyAll();
  // The corrected values are written back as well as used: 12 also appears as the rate in the
  // StartCapture call below, and input 0 in SetVideoSourceIndex.
  EXPECT_EQ(rig.settings.FrameRate, 12);
  EXPECT_EQ(rig.settings.VideoInput, 0);
  // Both dialogs record into the same list, so this fixes the order within each start and has all
  // video calls ahead of the audio ones.
  EXPECT_EQ(rig.fake.calls,
            (Calls{"ImageQuality(28)", "ShowScale(0)", "StartCapture(0,0,0,256,12,352,288)", "SetVideoSourceIndex(0)",
                   "EnableAvertInterleaved(0)", "SetNetBandWidth(1)", "StopAudioCapture", "StartAudioCapture(0)",
                   "Param(10,1)", "SetAEC(1)", "SetVolumeControl(0)", "Param(1,1)", "Param(2,1)", "Param(3,1)",
                   "AutoSetFEC(1)", "Param(7,1)", "StopAudioPlay", "StartAudioPlay(0)", "SetPlayLocal(0)"}));
  EXPECT_EQ(rig.panes.calls, (Calls{"SetLocalVideoShown(1)", "RelayoutLeftPanel"}));
  // The chair's device switch through the dispatcher's interface.
  CLocalDeviceSwitch devices(video, audio);
  // A switch is refused when it would change nothing or when the index is past the list: with two
  // devices only 0 and 1 exist, and 0 is running.
  EXPECT_FALSE(devices.SwitchCaptureDevice(0)) << "the device in use";
  EXPECT_FALSE(devices.SwitchCaptureDevice(2)) << "not listed";
  EXPECT_TRUE(devices.SwitchCaptureDevice(1));
  // A switch that succeeds is stored, so the next start uses the same device.
  EXPECT_EQ(rig.settings.VideoCaptureDev, 1);
  EXPECT_EQ(devices.HasVideo(), 1);
  EXPECT_EQ(devices.HasAudio(), 1);
  EXPECT_EQ(devices.VideoDeviceCount(), 2);
}

// Changes of device or codec stop and restart their stream, while the others send a single
// parameter or switch. The number sent need not be the chosen row: codec row 2 goes out as 5,
// whereas noise row 3 goes out as 3.
TEST_F(SettingsDialogTest, AudioApplyAppliesOnlyWhatDiffersEachWithItsOwnCall) {
  struct Case {
    const char* name;
    std::function<void(CDlgAudioConfig&)> act;
    Calls expected;
  } cases[] = {
      {"nothing", [](auto&) {}, {}},
      {"playback device", [](auto& d) { Choose(d, IDC_AUDIO_PLAY, 1); }, {"StopAudioPlay", "StartAudioPlay(1)"}},
      {"codec", [](auto& d) { Choose(d, IDC_AUDIO_FORMAT, 2); },
       {"StopAudioCapture", "StartAudioCapture(0)", "Param(10,5)"}},
      {"noise level", [](auto& d) { Choose(d, IDC_DENOISE_LEVEL, 3); }, {"Param(1,3)"}},
      {"local playback", [](auto& d) { Click(d, IDC_PLAY_LOCAL); }, {"SetPlayLocal(1)"}},
      {"manual FEC", [](auto& d) { Press(d, IDC_FEC_MANUAL); }, {"AutoSetFEC(0)", "Param(7,2)"}},
      {"silence detection", [](auto& d) { Click(d, IDC_ASC); }, {"Param(2,0)"}},
      {"echo cancelling", [](auto& d) { Click(d, IDC_AEC); }, {"SetAEC(0)"}},
      {"gain row 0 counts as 0", [](auto& d) { Choose(d, IDC_AGC_LEVEL, 0); }, {"Param(3,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    CDlgAudioConfig d(r.ctx);
    ASSERT_TRUE(d.Create(nullptr));
    // Create has already written this level into the settings. The manual FEC case builds on it:
    // switching to manual sends the same 2 as the fixed level.
    EXPECT_EQ(r.settings.FECType, 2) << "automatic FEC shows the processer's level";
    // Cleared after Create, so the expected lists hold only what the change and Apply caused.
    r.fake.calls.clear();
    c.act(d);
    EXPECT_TRUE(d.Apply());
    EXPECT_EQ(r.fake.calls, c.expected);
  }
}

// A failed capture start does not end the run: playback is still tried, and each failure gives its
// own notice, capture first.
TEST_F(SettingsDialogTest, AudioDeviceStartFailuresShowTheirNotice) {
  rig.fake.audioCaptureStarts = FALSE;
  rig.fake.audioPlayStarts = FALSE;
  CDlgAudioConfig d(rig.ctx);
  d.ApplyAll();
  EXPECT_FALSE(d.m_bAudioOk);
  EXPECT_EQ(rig.panes.calls,
            (Calls{"Notice(启动音频采集设备失败!,5000)", "Notice(启动音频播放设备失败!,5000)"}));
}

// Points the program's home at a scratch folder, so that default paths are made there and not in
// the user's own folders. TearDown runs before the members are destroyed, so the variable is gone
// before the scratch folder object is.
class PathDialogTest : public SettingsDialogTest {
 protected:
  void SetUp() override {
    SettingsDialogTest::SetUp();
    home = m_scratch.Dir();
    setenv("CONFDESK_HOME", home.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CONFDESK_HOME");
  }
  CScratchFolder m_scratch{"settings_paths"};
  std::string home;
};

TEST_F(PathDialogTest, EmptyFieldsGetTheDefaultsAndTheFoldersAreMade) {
  // 120 is not a length the list offers, so the dialog falls back to 60 and ApplyPaths stores
  // that.
  rig.settings.MeetRecFileLen = 120;
  CDlgPathConfig dlg(rig.settings);
  ASSERT_TRUE(dlg.Create(nullptr));
  EXPECT_EQ(SelText(dlg, IDC_RECORD_LENGTH), "60分钟");
  // Create filled the fields from the settings. They are emptied afterwards so that ApplyPaths
  // itself has to supply the defaults.
  for (UINT id : {IDC_PHOTO_PATH, IDC_RECORD_PATH, IDC_RECV_PATH}) dlg.GetDlgItem(id)->SetWindowText("");
  EXPECT_TRUE(dlg.ApplyPaths());
  EXPECT_EQ(rig.settings.MeetRecFileLen, 60);
  const std::string appDir = home + "/";
  EXPECT_EQ(rig.settings.PhotoFilePath, appDir + "Photo");
  EXPECT_EQ(rig.settings.RecvFilePath, appDir + "RecvFile");
  EXPECT_EQ(rig.settings.MeetRecordPath, appDir + "Record");
  // The settings must name folders that exist, not merely hold the right text.
  for (const std::string& f : {rig.settings.PhotoFilePath, rig.settings.RecvFilePath, rig.settings.MeetRecordPath})
    EXPECT_TRUE(std::filesystem::is_directory(f)) << f;
}

// The first half checks the length list: 0 and 40 are not offered and become 60, while 5 is
// offered and kept. The second half follows a cancelled and an accepted folder choice through to
// OK.
TEST_F(PathDialogTest, RecordLengthListAndTheFolderBrowser) {
  struct Case {
    WORD stored;
    const char* shown;
    WORD kept;
  } cases[] = {{0, "60分钟", 60}, {5, "5分钟", 5}, {40, "60分钟", 60}};
  for (const Case& c : cases) {
    Rig r;
    r.settings.MeetRecFileLen = c.stored;
    // All three paths are set under the scratch home, so ApplyPaths has no empty field to fill and
    // works only inside it.
    r.settings.PhotoFilePath = home + "/a";
    r.settings.MeetRecordPath = home + "/b";
    r.settings.RecvFilePath = home + "/c";
    CDlgPathConfig dlg(r.settings);
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_EQ(SelText(dlg, IDC_RECORD_LENGTH), c.shown) << c.stored;
    dlg.ApplyPaths();
    EXPECT_EQ(r.settings.MeetRecFileLen, c.kept) << c.stored;
  }
  rig.settings.PhotoFilePath = home + "/before";
  CDlgPathConfig dlg(rig.settings);
  ASSERT_TRUE(dlg.Create(nullptr));
  std::filesystem::create_directories(home + "/before");
  {
    // The browser opens in the folder the field holds.
    CScopedStdDialogHandler cancel([&](const StdDialogRequest& req, StdDialogAnswer& a) {
      // The handler runs inside Press, in place of a real folder window, and answers only while
      // its object is in scope. The braces end it before the next handler takes over.
      EXPECT_EQ(req.kind, StdDialogKind::Folder);
      EXPECT_EQ(req.initialDir, home + "/before");
      a.result = IDCANCEL;
    });
    Press(dlg, IDC_PHOTO_BROWSE);
  }
  // Cancel must leave the field as it was.
  EXPECT_STREQ(dlg.GetDlgItem(IDC_PHOTO_PATH)->GetWindowText(), (home + "/before").c_str());
  std::filesystem::create_directories(home + "/录像");  // the browser offers existing folders only
  {
    CScopedStdDialogHandler choose([&](const StdDialogRequest&, StdDialogAnswer& a) {
      // The path counts as chosen only together with IDOK. Its Chinese name also checks that text
      // beyond ASCII survives the way through the field into the settings.
      a.result = IDOK;
      a.path = home + "/录像";
    });
    Press(dlg, IDC_RECORD_BROWSE);
  }
  EXPECT_STREQ(dlg.GetDlgItem(IDC_RECORD_PATH)->GetWindowText(), (home + "/录像").c_str());
  // The browser put its answer into the field; OK is what carries it to the settings. The photo
  // path, whose choice was cancelled, must come through unchanged.
  Press(dlg, IDOK);
  EXPECT_EQ(rig.settings.MeetRecordPath, home + "/录像");
  EXPECT_EQ(rig.settings.PhotoFilePath, home + "/before");
}

// Writes one picture of each dialog for a person to look at. The checks cover only a plausible
// width and a successful save, not what the pictures show.
TEST_F(SettingsDialogTest, PicturesOfTheLocalDialogs) {
  rig.settings.FrameRate = 15;
  rig.fake.inputs = {"Composite", "S-Video"};
  CDlgAudioConfig audio(rig.ctx);
  CDlgVideoConfig video(rig.ctx);
  CDlgPathConfig paths(rig.settings);
  ASSERT_TRUE(audio.Create(nullptr));
  ASSERT_TRUE(video.Create(nullptr));
  ASSERT_TRUE(paths.Create(nullptr));
  // Runs after Create, so the video dialog is drawn with its camera started.
  video.StartAndReport();
  struct Shot {
    CWnd& dlg;
    const char* file;
  } shots[] = {{audio, "audio_config.png"}, {video, "video_config.png"}, {paths, "path_config.png"}};
  for (const Shot& s : shots) {
    s.dlg.ShowWindow(SW_SHOW);
    // Lets the pending window messages run, so that showing and painting are done before the
    // picture is taken.
    uitest::Pump();
    const QImage image = RenderToImage(&s.dlg);
    EXPECT_GT(image.width(), 200);
    // QImage::save makes no folders, so the one named by SETTINGS_PNG_DIR must already exist or
    // this check fails.
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(SETTINGS_PNG_DIR) + "/" + s.file)));
  }
}

}  // namespace
