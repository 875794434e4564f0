// The main frame of alice, signed in to the local meeting server (the terminal's test room),
// offscreen: the frame a test makes from its pane set and options, and the frame with the
// terminal's real panes, whose video, recorder and device libraries are recording stand-ins.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_manager.h"
#include "dlg_left.h"
#include "dlg_right.h"
#include "fake_meeting.h"
#include "fast_timings.h"
#include "main_frame.h"
#include "meeting_state.h"
#include "real_frame_panes.h"
#include "recorder_calls.h"
#include "recording_links.h"
#include "settings_devices.h"
#include "terminal/terminal_test_support.h"
#include "ui_app.h"
#include "videowall/fake_video_library.h"
#include "global_sign_in.h"

class CNullRecorder final : public IRecorderLibrary {
 public:
  std::vector<std::string> calls;
  int StartRecord(const std::string&, const std::string&) override {
    calls.push_back("start");
    return 1;
  }
  void StopRecord() override { calls.push_back("stop"); }
  int WriteAudioData(const unsigned char*, int, int, uint32_t) override { return 1; }
  int AddAudio(int) override { return 1; }
  std::string GetErrorMessage() override { return "no recorder in this test"; }
  bool HasFailed() override { return false; }
  void ResetError() override {}
  std::string GetRecordFile() override { return std::string(); }
};

class CNullRecordSwitch final : public IAudioRecordSwitch {
 public:
  void SetRecord(int, AudioRecordFn, void*) override {}
};

// alice signed in; the frame the test makes is taken down, and the channel closed, at the end.
class SignedInFrameFixture : public ::testing::Test {
 public:
  terminaltest::TerminalEnv env;
  fakemeeting::CFakeMeeting meeting{[] {
    fakemcu::Script script;
    std::string error;
    EXPECT_TRUE(fakemcu::LoadScript(TERMINAL_ROOM_JSON, script, error)) << error;
    return script;
  }()};
  std::unique_ptr<CMainFrame> frame;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(meeting.Start(0, &error)) << error;
    uitest::Clock().Set(1000);
    g_CommandManager.SetClock(&uitest::Clock());
    UseFastTimings(g_CommandManager);
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_LoginInfo.serverPort = meeting.Ports().command;
    g_LoginInfo.userName = g_LoginInfo.account = "alice";
    g_LoginInfo.password = "alice-pw";
    g_LoginInfo.conferenceId = 1001;
    ASSERT_TRUE(g_CommandManager.Login(&g_LoginInfo, error)) << error;
  }
  void TearDown() override {
    if (frame && frame->GetSafeHwnd()) frame->DestroyWindow();
    frame.reset();
    g_CommandManager.Close();
    g_CommandManager.SetClock(nullptr);
    g_bRecording = FALSE;
    meeting.Stop();
  }

  // The options every frame of these tests starts from: the test clock, no sleeps.
  static MainFrameOptions BaseOptions() {
    MainFrameOptions o;
    o.clock = &uitest::Clock();
    o.holdOffSleep = false;
    o.ownPid = 4242;
    return o;
  }
  // Makes the frame (owned by the test) of 1024 x 700, shows it and lets it start: the start-up
  // timer and the drain.
  void MakeFrame(FramePaneFactory panes, MainFrameOptions options) {
    frame = std::make_unique<CMainFrame>(std::move(panes), std::move(options));
    frame->m_bAutoDelete = FALSE;
    ASSERT_TRUE(frame->CreateMainFrame("视讯终端"));
    frame->SetWindowPos(nullptr, 0, 0, 1024, 700, SWP_NOZORDER);
    frame->ShowWindow(SW_SHOW);
    uitest::Advance(10);
    uitest::Advance(10);
  }
};

// The frame with the terminal's real panes.
class RealPanesFixture : public SignedInFrameFixture {
 public:
  walltest::FakeVideoLibrary video;
  CNullRecorder recorder;
  CNullRecordSwitch recordSwitch;

  FramePaneFactory Panes() {
    RealFramePaneLinks links;
    links.video = &video;
    links.recorderCalls = &NoRecorderCalls();
    links.recorder = &recorder;
    links.audioRecord = &recordSwitch;
    links.devices = [] { return SettingsDevices{}; };
    links.audio = [] { return LeftPanelAudio{}; };
    links.clock = &uitest::Clock();
    return RealFramePanes(links);
  }

  CDlgLeft* Panel() { return dynamic_cast<CDlgLeft*>(frame->GetPanes().leftPanel); }
  CDlgRight* Wall() { return dynamic_cast<CDlgRight*>(frame->GetPanes().videoWall); }

  void Create() {
    MakeFrame(Panes(), BaseOptions());
    if (HasFatalFailure()) return;
    ASSERT_NE(Panel(), nullptr);
    ASSERT_NE(Wall(), nullptr);
  }
};
