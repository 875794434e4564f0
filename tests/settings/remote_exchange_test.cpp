// Two terminals on the fake conference server, each with its own settings, member table, command
// channel and remote settings dialog: the chair asks bob for his settings, changes them and bob's
// terminal applies them. Messages go through the real server event dispatcher.
#include <gtest/gtest.h>

#include "device_remote_dlg.h"
#include "video_config_dlg.h"
#include "fake_mcu.h"
#include "generated_skins.h"
#include "server_dispatcher.h"
#include "session_fixture.h"
#include "settings_fixture.h"
#include "settings_ids.h"
#include "ui_test_env.h"
#include "wire_bytes.h"

namespace {

using settingstest::Calls;

// The commands over the real channel, with every relayed payload's length written down.
struct CountingCommands : ISettingsCommands {
  explicit CountingCommands(CCommandManager& m) : inner(m) {}
  BOOL ReportDeviceInfo(BYTE v, BYTE a, BYTE c, BYTE i) override { return inner.ReportDeviceInfo(v, a, c, i); }
  BOOL SendToUser(DWORD id, const BYTE* data, size_t n) override {
    sent.push_back(n);
    return inner.SendToUser(id, data, n);
  }
  CChannelSettingsCommands inner;
  std::vector<size_t> sent;
};

struct Terminal {
  explicit Terminal(uint16_t port, const std::string& name) : client(port, name) {}
  sessiontest::Client client;
  TerminalSettings settings;
  settingstest::FakeDevices fake;
  SettingsDevices devices = fake.Table();
  settingstest::RecordingPanes panes;
  CountingCommands commands{client.manager};
  SettingsContext ctx{settings, client.info, client.table, devices, panes, commands, nullptr};
  CDlgDeviceRemote dlg{ctx};
  CServerDispatcher dispatcher{DispatchState{client.info, client.table, settings, nullptr}, DispatchPanes{}, {}};

  bool Start() {
    dispatcher.Panes().remoteSettings = &dlg;
    return client.Login() && dlg.Create(nullptr);
  }
  // Dispatches received messages until a relayed one with the sub-command arrived; false when none
  // came in time.
  bool Deliver(WORD subCommand) {
    for (int i = 0; i < 50; ++i) {
      auto m = client.Next(2000);
      if (!m) return false;
      dispatcher.DispatchServerMessage(m->data(), m->size());
      if (m->size() >= 14 && GetU16(m->data(), 0) == 0x83E && GetU16(m->data(), 12) == subCommand) return true;
    }
    return false;
  }
  DWORD Id() const { return client.info.ownUserId; }
};

class RemoteExchangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { uitest::MakeGeneratedSkinFolder("settings_exchange_test"); }
  void SetUp() override {
    fakemcu::Script script;
    script.chairman = "chair";
    mcu = std::make_unique<fakemcu::CFakeMcu>(script);
    ASSERT_TRUE(mcu->Start());
    chair = std::make_unique<Terminal>(mcu->Port(), "chair");
    bob = std::make_unique<Terminal>(mcu->Port(), "bob");
    ASSERT_TRUE(chair->Start());
    ASSERT_TRUE(bob->Start());
    ASSERT_TRUE(mcu->WaitForUser(bob->Id()));
    // The chair learns of bob from the server's announcement.
    for (int i = 0; i < 20 && !chair->client.table.GetById(bob->Id(), &info); ++i) {
      auto m = chair->client.Next(500);
      if (m) chair->dispatcher.DispatchServerMessage(m->data(), m->size());
    }
    ASSERT_TRUE(chair->client.table.GetById(bob->Id(), &info));
  }
  // The chair opens bob's settings and bob's answer arrives.
  void Query() {
    chair->dlg.OpenForUser(bob->Id());
    ASSERT_TRUE(bob->Deliver(1));
    ASSERT_TRUE(chair->Deliver(2));
    ASSERT_TRUE(chair->dlg.IsReady());
  }
  void PressOk() { chair->dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
  void PressCancel() { chair->dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

  MemberInfo info;
  std::unique_ptr<fakemcu::CFakeMcu> mcu;
  std::unique_ptr<Terminal> chair, bob;
};

TEST_F(RemoteExchangeTest, TheChairChangesBobsBitRateWithoutARestart) {
  bob->settings.BitRate = 256;
  bob->settings.FrameRate = 15;
  Query();
  CWnd* devices = chair->dlg.m_pageVideo.GetDlgItem(IDC_VIDEO_DEVICE);
  EXPECT_EQ(::SendMessage(devices->m_hWnd, CB_GETCOUNT), 2);
  EXPECT_TRUE(devices->IsWindowEnabled());
  CWnd* slider = chair->dlg.m_pageVideo.GetDlgItem(IDC_REMOTE_BITRATE_SLIDER);
  EXPECT_EQ(::SendMessage(slider->m_hWnd, TBM_GETPOS), 256);
  ::SendMessage(slider->m_hWnd, TBM_SETPOS, TRUE, 1024);
  bob->fake.calls.clear();
  PressOk();
  EXPECT_FALSE(chair->dlg.IsWindowVisible());
  ASSERT_TRUE(bob->Deliver(3));
  EXPECT_EQ(bob->fake.calls, (Calls{"EnableAvertInterleaved(0)", "EnableDeNoise(1)", "SetBitRate(1024)"}));
  EXPECT_EQ(bob->settings.BitRate, 1024);
  EXPECT_FALSE(mcu->WaitForCode(bob->Id(), 0x801, 200)) << "only the bit rate: no device report";
}

TEST_F(RemoteExchangeTest, NothingIsSentWithoutAFreshAnswerOfTheCurrentTarget) {
  Query();
  PressCancel();
  chair->dlg.OpenForUser(bob->Id());  // re-targeted, answer not yet in
  const size_t before = chair->commands.sent.size();
  PressOk();
  EXPECT_EQ(chair->commands.sent.size(), before) << "Cancel cleared the answer";
  // An answer that arrives after the dialog turned to another member is ignored.
  ASSERT_TRUE(bob->Deliver(1));
  chair->client.table.AddMember(999, "carol", 2);
  chair->dlg.OpenForUser(999);
  ASSERT_TRUE(chair->Deliver(2));
  EXPECT_FALSE(chair->dlg.IsReady());
  // The own user: nothing sent, nothing shown.
  PressCancel();
  const size_t sent = chair->commands.sent.size();
  chair->dlg.OpenForUser(chair->Id());
  EXPECT_EQ(chair->commands.sent.size(), sent);
  EXPECT_FALSE(chair->dlg.IsWindowVisible());
}

TEST_F(RemoteExchangeTest, QueriesAndAppliesFromAMemberWhoIsNotTheChairAreIgnored) {
  // bob asks the chair: the chair's terminal does not answer.
  bob->client.table.AddMember(chair->Id(), "chair", 1);
  bob->dlg.OpenForUser(chair->Id());
  ASSERT_TRUE(chair->Deliver(1));
  EXPECT_TRUE(chair->commands.sent.empty());
  // An apply from bob, and a short one from the chair, change nothing.
  TerminalSettings edited = chair->settings;
  edited.BitRate = 64;
  std::vector<BYTE> apply = BuildParamApply(edited);
  chair->fake.calls.clear();
  chair->dlg.OnParamApply(bob->Id(), apply);
  bob->dlg.OnParamApply(chair->Id(), std::span<const BYTE>(apply.data(), 107));
  EXPECT_EQ(chair->fake.calls, Calls{});
  EXPECT_EQ(bob->fake.calls, Calls{});
  EXPECT_EQ(bob->settings.BitRate, 256);
}

TEST_F(RemoteExchangeTest, AFailedCameraRestartReportsNoVideoAndTakesTheOwnVideoOffTheWall) {
  bob->settings.FrameRate = 15;
  bob->client.table.SetHasVideo(bob->Id(), 1);
  bob->client.table.SetVideoState(bob->Id(), 2);
  bob->panes.maximised = chair->Id();
  Query();
  ::SendMessage(chair->dlg.m_pageVideo.GetDlgItem(IDC_VIDEO_FRAMERATE)->m_hWnd, CB_SETCURSEL, 9, 0);
  bob->fake.captureStarts = FALSE;
  PressOk();
  ASSERT_TRUE(bob->Deliver(3));
  EXPECT_TRUE(bob->fake.Called("StartCapture(0,0,0,256,30,352,288)"));
  auto report = mcu->WaitForCode(bob->Id(), 0x801);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->payload[3], 0) << "has video";
  EXPECT_EQ(bob->panes.calls,
            (Calls{"Notice(打开视频采集设备失败,请检查是否已经安装视频采集设备!,5000)", "SetLocalVideoShown(0)",
                   "RelayoutLeftPanel", "HideFirstVideoOf(" + std::to_string(bob->Id()) + ")",
                   "RemoveVideo(" + std::to_string(bob->Id()) + ")", "RefreshMember(" + std::to_string(bob->Id()) + ")"}));
  EXPECT_EQ(bob->client.table.HasVideo(bob->Id()), 0);
  EXPECT_EQ(bob->settings.FrameRate, 30) << "kept for the next start";
}

// The chair picks 704 x 576, a size bob's camera offers but bob's own dialog does not list: bob
// starts the camera at it, and the refill of his own dialog after the apply keeps it stored.
TEST_F(RemoteExchangeTest, ARemoteSizeBeyondTheLocalListStaysAfterTheApply) {
  bob->settings.FrameRate = 15;
  CDlgVideoConfig local{bob->ctx};
  ASSERT_TRUE(local.Create(nullptr));
  bob->dlg.SetLocalDialogs(nullptr, &local);
  Query();
  const HWND sizes = chair->dlg.m_pageVideo.GetDlgItem(IDC_VIDEO_SIZE)->m_hWnd;
  const LRESULT row = ::SendMessage(sizes, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>("704 * 576"));
  ASSERT_GE(row, 0);
  ::SendMessage(sizes, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  PressOk();
  ASSERT_TRUE(bob->Deliver(3));
  EXPECT_TRUE(bob->fake.Called("StartCapture(0,0,0,256,15,704,576)"));
  EXPECT_EQ(bob->settings.VideoWidth, 704);
  EXPECT_EQ(bob->settings.VideoHeight, 576);
  EXPECT_EQ(local.m_nWidth, 704);
  EXPECT_EQ(::SendMessage(local.GetDlgItem(IDC_VIDEO_SIZE)->m_hWnd, CB_GETCURSEL, 0, 0), CB_ERR)
      << "no listed row shows it";
  // OK in bob's own dialog with nothing chosen keeps it and restarts nothing.
  bob->fake.calls.clear();
  EXPECT_TRUE(local.Apply());
  EXPECT_EQ(bob->settings.VideoWidth, 704);
  EXPECT_FALSE(bob->fake.Called("StartCapture(0,0,0,256,15,176,144)"));
}

}  // namespace
