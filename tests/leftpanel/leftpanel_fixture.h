// The left panel's test bed: the terminal's command channel signed in to a fake conference server
// (every command the panel sends arrives there as bytes), the member table filled by each test,
// recording stand-ins for the main frame (CRecordingPanelHost), the layout chooser and the other
// panes (CDispatchTrace), fake sound cards, and a plain top-level window that hosts the panel or
// the list offscreen.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_codes.h"
#include "command_manager.h"
#include "dispatch_trace.h"
#include "fake_mcu.h"
#include "fake_mcu_wire.h"
#include "fake_mixer_devices.h"
#include "generated_skins.h"
#include "global_sign_in.h"
#include "left_panel_links.h"
#include "login_info.h"
#include "member_table.h"
#include "ui_test_env.h"

namespace leftpaneltest {

// A layout chooser that records what the panel asks of it.
class CRecordingChooser : public ILayoutChooser {
 public:
  explicit CRecordingChooser(std::vector<std::string>& calls) : m_calls(calls) {}
  BOOL IsVisible() override { return m_visible; }
  void Show() override { m_calls.push_back("chooser.Show"); m_visible = TRUE; }
  void Hide() override { m_calls.push_back("chooser.Hide"); m_visible = FALSE; }
  void Activate() override { m_calls.push_back("chooser.Activate"); }

 private:
  std::vector<std::string>& m_calls;
  BOOL m_visible = FALSE;
};

// The main frame as the panel sees it: every call recorded as one line.
class CRecordingPanelHost : public ILeftPanelHost {
 public:
  std::vector<std::string> calls;
  BOOL recording = FALSE;
  BOOL polling = FALSE;
  BOOL failDocumentTree = FALSE;
  CWnd* menuOwner = nullptr;

  BOOL IsRecording() override { return recording; }
  void StartRecord(int history) override { calls.push_back("StartRecord(" + std::to_string(history) + ")"); }
  void StopRecord() override { calls.push_back("StopRecord"); }
  void ToggleRoomLock() override { calls.push_back("ToggleRoomLock"); }
  BOOL StartScreenBroadcast() override { calls.push_back("StartScreenBroadcast"); return TRUE; }
  BOOL IsVideoPolling() override { return polling; }
  void ToggleVideoPolling() override { calls.push_back("ToggleVideoPolling"); }
  void OpenRemoteSettings(DWORD id) override { calls.push_back("OpenRemoteSettings(" + std::to_string(id) + ")"); }
  CWnd* MenuOwner() override { return menuOwner; }
  void ShowTimedMessage(UINT id, UINT ms) override {
    calls.push_back("ShowTimedMessage(" + std::to_string(id) + ", " + std::to_string(ms) + ")");
  }
  std::unique_ptr<ILayoutChooser> CreateLayoutChooser() override {
    calls.push_back("CreateLayoutChooser");
    return std::make_unique<CRecordingChooser>(calls);
  }
  std::unique_ptr<CWnd> CreateDocumentTree(CWnd* tabs) override {
    if (failDocumentTree) return nullptr;
    auto tree = std::make_unique<CStatic>();
    tree->Create("文档树", WS_CHILD, CRect(0, 0, 10, 10), tabs, 2102);
    return tree;
  }
};

// One test program's fake conference server with the global command channel signed in.
class PanelEnvironment {
 public:
  static void SetUpSuite(const char* name) {
    s_skins = uitest::MakeGeneratedSkinFolder(name);
    s_mcu = std::make_unique<fakemcu::CFakeMcu>(fakemcu::Script{});
    ASSERT_TRUE(s_mcu->Start());
    std::string error;
    ASSERT_TRUE(SignInGlobalTerminal(s_mcu->Port(), "本机", 1, &error)) << error;
    ASSERT_TRUE(s_mcu->WaitForUser(g_LoginInfo.ownUserId));
  }
  static void TearDownSuite() {
    g_CommandManager.Close();
    s_mcu.reset();
  }
  static void Drain() {
    while (CDataBuffer* b = g_CommandManager.GetFull(0)) g_CommandManager.PutFree(b);
  }
  // The codes of every command sent since the last call, in order: a heartbeat sent last marks
  // the end of what the panel sent.
  static std::vector<uint16_t> SentCodes() {
    std::vector<uint16_t> codes;
    g_CommandManager.SendHeartbeat();
    EXPECT_TRUE(s_mcu->WaitForCode(g_LoginInfo.ownUserId, CMD_HEARTBEAT).has_value());
    for (const fakemcu::Received& r : s_mcu->Requests()) {
      if (r.payload.size() < 2) continue;
      const uint16_t code = fakemcu::GetU16(r.payload, 0);
      if (code != CMD_HEARTBEAT) codes.push_back(code);
    }
    s_mcu->ClearRequests();
    Drain();
    return codes;
  }
  // The payloads of the commands sent since the last call (the heartbeat left out).
  static std::vector<testkit::Bytes> SentPayloads() {
    std::vector<testkit::Bytes> out;
    g_CommandManager.SendHeartbeat();
    EXPECT_TRUE(s_mcu->WaitForCode(g_LoginInfo.ownUserId, CMD_HEARTBEAT).has_value());
    for (const fakemcu::Received& r : s_mcu->Requests())
      if (r.payload.size() >= 2 && fakemcu::GetU16(r.payload, 0) != CMD_HEARTBEAT) out.push_back(r.payload);
    s_mcu->ClearRequests();
    Drain();
    return out;
  }
  static inline std::unique_ptr<fakemcu::CFakeMcu> s_mcu;
  static inline std::string s_skins;  // the generated skin set (its "Skins" and "Res" folders)
};

inline DWORD Own() { return g_LoginInfo.ownUserId; }

// A member entry for the table.
struct Row {
  DWORD id;
  const char* name;
  BYTE role;
  BYTE floor = 0;
  BYTE control = 0;
  BYTE audio = 1;
  BYTE video = 1;
  BYTE videoState = 0;
  BYTE broadcast = 0;
  BYTE deviceCount = 1;
};

inline void AddRow(const Row& r) {
  g_MemberTable.AddMember(r.id, r.name, r.role);
  g_MemberTable.SetHasAudio(r.id, r.audio);
  g_MemberTable.SetHasVideo(r.id, r.video);
  g_MemberTable.SetVideoState(r.id, r.videoState);
  g_MemberTable.SetVideoBroadcast(r.id, r.broadcast);
  g_MemberTable.SetVideoDeviceCount(r.id, r.deviceCount);
  g_MemberTable.SetFloorState(r.id, r.floor);
  g_MemberTable.SetDataControlState(r.id, r.control);
}

// A usual fake card: speakers "Master" 0..87, the recording line "Capture", the microphone "Mic"
// with a range that does not start at 0.
inline void UsualCard(CFakeMixer& card) {
  CFakeMixer::Element master;
  master.info.name = "Master";
  master.info.hasPlaybackVolume = master.info.hasPlaybackSwitch = true;
  master.info.playbackMax = 87;
  master.playbackRaw = 40;
  card.Add(master);
  CFakeMixer::Element capture;
  capture.info.name = "Capture";
  capture.info.hasCaptureVolume = capture.info.hasCaptureSwitch = true;
  capture.info.captureMax = 63;
  capture.captureRaw = 30;
  card.Add(capture);
  CFakeMixer::Element mic;
  mic.info.name = "Mic";
  mic.info.hasCaptureVolume = mic.info.hasCaptureSwitch = true;
  mic.info.captureMin = 10;
  mic.info.captureMax = 74;
  mic.captureRaw = 42;
  card.Add(mic);
}

}  // namespace leftpaneltest
