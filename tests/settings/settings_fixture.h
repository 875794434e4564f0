// The settings dialogs over recording stand-ins: a device table whose lists the test sets and
// whose every call is written down, and panes and commands that write down theirs. The own user is
// 1 in the member table.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "login_info.h"
#include "member_table.h"
#include "settings_devices.h"
#include "settings_host.h"
#include "terminal_config.h"

namespace settingstest {

using Calls = std::vector<std::string>;

// Widening to long long keeps the sign of an int and the full range of a DWORD: -1 prints as "-1",
// 0xFFFFFFFF as "4294967295".
inline std::string N(long long v) { return std::to_string(v); }

// The libraries as the test wants them; every call that changes something is recorded.
struct FakeDevices {
  // Holds the changing calls in the order they came; queries leave no entry.
  Calls calls;
  std::vector<std::string> audioCapture{"null", "file"};
  std::vector<std::string> audioPlay{"null", "file"};
  // Code and name by row. The codes have a gap, so row 2 has code 5 and a mix-up of row and code
  // shows.
  std::vector<std::pair<BYTE, std::string>> formats{{1, "G.722.1"}, {2, "Speex"}, {5, "AMR-WB"}};
  std::vector<std::string> videoDevices{"测试图像", "USB 摄像头"};
  std::vector<std::string> encoders{"H.264", "DivX"};
  std::vector<std::string> inputs;  // of the running capture
  // One list shared by all the devices.
  std::vector<std::pair<DWORD, DWORD>> sizes{{176, 144}, {320, 240}, {352, 288}, {640, 480}, {704, 576}};
  std::vector<std::string> pins{"Composite", "S-Video"};
  // What the start calls return. With FALSE the attempt is still recorded, so a test can check
  // both the call and the handling of its failure.
  BOOL captureStarts = TRUE, audioCaptureStarts = TRUE, audioPlayStarts = TRUE;
  // Answers to GetProcesserParam: the count for id 8, the level for id 7.
  int fecCount = 6, fecLevel = 2;

  // The functions capture this, so the table must not outlive this object, and a copy of the
  // object would not be the one they use. Lists changed after Table() are seen by the next call.
  SettingsDevices Table() {
    SettingsDevices d;
    d.GetCapDevicesCount = [this] { return static_cast<int>(audioCapture.size()); };
    d.GetPlayDevicesCount = [this] { return static_cast<int>(audioPlay.size()); };
    d.GetCapDeviceName = [this](int i, std::string& n) { return Get(audioCapture, i, n); };
    d.GetPlayDeviceName = [this](int i, std::string& n) { return Get(audioPlay, i, n); };
    d.GetEncodeFormatCount = [this] { return static_cast<int>(formats.size()); };
    d.GetEncodeFormatName = [this](int i, BYTE& code, std::string& n) -> BOOL {
      // The row is checked before indexing; on FALSE both outputs keep their old values.
      if (i < 0 || i >= static_cast<int>(formats.size())) return FALSE;
      code = formats[i].first;
      n = formats[i].second;
      return TRUE;
    };
    d.StartAudioCapture = [this](int dev) { calls.push_back("StartAudioCapture(" + N(dev) + ")"); return audioCaptureStarts; };
    d.StopAudioCapture = [this] { calls.push_back("StopAudioCapture"); };
    d.StartAudioPlay = [this](int dev) { calls.push_back("StartAudioPlay(" + N(dev) + ")"); return audioPlayStarts; };
    d.StopAudioPlay = [this] { calls.push_back("StopAudioPlay"); };
    d.SetAEC = [this](BOOL on) { calls.push_back("SetAEC(" + N(on) + ")"); };
    d.SetVolumeControl = [this](BOOL on) { calls.push_back("SetVolumeControl(" + N(on) + ")"); };
    d.SetPlayLocal = [this](BOOL on) { calls.push_back("SetPlayLocal(" + N(on) + ")"); };
    d.AutoSetFEC = [this](BOOL on) { calls.push_back("AutoSetFEC(" + N(on) + ")"); };
    // Only recorded: fecLevel does not change, so a later read of id 7 still gives the value set
    // by the test.
    d.SetProcesserParam = [this](int id, int v) { calls.push_back("Param(" + N(id) + "," + N(v) + ")"); };
    d.GetProcesserParam = [this](int id, int& v) -> BOOL {
      if (id == 8) v = fecCount;
      else if (id == 7) v = fecLevel;
      else return FALSE;
      return TRUE;
    };
    d.EnumDevices = [this] { return videoDevices; };
    d.EnumEncoders = [this] { return encoders; };
    d.GetVideoSource = [this] { return inputs; };
    d.SetVideoSourceIndex = [this](int i) { calls.push_back("SetVideoSourceIndex(" + N(i) + ")"); };
    // The unsigned parameter turns a device of -1 into 65535, which is past the list and gives 0
    // sizes.
    d.GetVideoSizesCount = [this](unsigned short dev) {
      return dev < videoDevices.size() ? static_cast<unsigned>(sizes.size()) : 0u;
    };
    // Takes no device, so it answers from the shared list even where the count was 0; callers have
    // to go by the count.
    d.GetVideoSize = [this](unsigned i, DWORD& w, DWORD& h) -> BOOL {
      if (i >= sizes.size()) return FALSE;
      w = sizes[i].first;
      h = sizes[i].second;
      return TRUE;
    };
    d.GetPinsCount = [this](unsigned short) { return static_cast<unsigned>(pins.size()); };
    d.GetPinsName = [this](unsigned i, std::string& n) { return Get(pins, static_cast<int>(i), n); };
    // The text keeps the parameter order: device, encoder, mode, kbps, fps, width, height, as in
    // "StartCapture(0,0,0,256,0,352,288)".
    d.StartCapture = [this](int dev, int enc, int mode, int kbps, int fps, int w, int h) {
      calls.push_back("StartCapture(" + N(dev) + "," + N(enc) + "," + N(mode) + "," + N(kbps) + "," + N(fps) + "," +
                      N(w) + "," + N(h) + ")");
      return captureStarts;
    };
    d.ImageQuality = [this](short q) { calls.push_back("ImageQuality(" + N(q) + ")"); };
    d.ShowScale = [this](short s) { calls.push_back("ShowScale(" + N(s) + ")"); };
    d.SetBitRate = [this](int kbps) { calls.push_back("SetBitRate(" + N(kbps) + ")"); };
    d.SetNetBandWidth = [this](unsigned t) { calls.push_back("SetNetBandWidth(" + N(t) + ")"); };
    // The window handle is left out of the text, so the entry does not depend on its value.
    d.ShowPropertyPage = [this](HWND__*) { calls.push_back("ShowPropertyPage"); };
    d.EnableAvertInterleaved = [this](BOOL on) { calls.push_back("EnableAvertInterleaved(" + N(on) + ")"); };
    d.EnableDeNoise = [this](BOOL on) { calls.push_back("EnableDeNoise(" + N(on) + ")"); };
    d.EnableDeGibbs = [this](BOOL on) { calls.push_back("EnableDeGibbs(" + N(on) + ")"); };
    return d;
  }

  // Matches the start of an entry only. "StartCapture(1," finds a start of device 1 with whatever
  // else was passed, while "StopAudio" finds both StopAudioCapture and StopAudioPlay.
  bool Called(const std::string& prefix) const {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }

 private:
  // Shared lookup by row: a negative or too large index gives FALSE and leaves n as it was.
  static BOOL Get(const std::vector<std::string>& list, int i, std::string& n) {
    if (i < 0 || i >= static_cast<int>(list.size())) return FALSE;
    n = list[i];
    return TRUE;
  }
};

struct RecordingPanes : ISettingsPanes {
  // Separate from the device calls, so the order between a pane call and a device call cannot be
  // read from the two lists.
  Calls calls;
  // The answer of GetMaximisedUserId. The initial value is not the own id 1; a test that wants a
  // user maximised sets it.
  DWORD maximised = 0xFFFFFFFF;
  void SetLocalVideoShown(BOOL shown) override { calls.push_back("SetLocalVideoShown(" + N(shown) + ")"); }
  void RelayoutLeftPanel() override { calls.push_back("RelayoutLeftPanel"); }
  void RefreshMember(DWORD id) override { calls.push_back("RefreshMember(" + N(id) + ")"); }
  void RemoveVideo(DWORD id) override { calls.push_back("RemoveVideo(" + N(id) + ")"); }
  DWORD GetMaximisedUserId() override { return maximised; }
  void HideFirstVideoOf(DWORD id) override { calls.push_back("HideFirstVideoOf(" + N(id) + ")"); }
  void SetCameraPort(DWORD port, DWORD baud) override { calls.push_back("SetCameraPort(" + N(port) + "," + N(baud) + ")"); }
  void SetCameraType(int type) override { calls.push_back("SetCameraType(" + N(type) + ")"); }
  // text must be a NUL-terminated string, since a std::string is built from it.
  void ShowNotice(const char* text, UINT ms) override { calls.push_back("Notice(" + std::string(text) + "," + N(ms) + ")"); }
};

struct RecordingCommands : ISettingsCommands {
  Calls calls;
  // Receiver and bytes of each SendToUser, which leaves no entry in calls.
  std::vector<std::pair<DWORD, std::vector<BYTE>>> sent;
  BOOL ReportDeviceInfo(BYTE video, BYTE audio, BYTE count, BYTE index) override {
    calls.push_back("Report(" + N(video) + "," + N(audio) + "," + N(count) + "," + N(index) + ")");
    return TRUE;
  }
  BOOL SendToUser(DWORD id, const BYTE* data, size_t length) override {
    // The bytes are copied, so the test can read them after the sender's buffer is gone.
    sent.emplace_back(id, std::vector<BYTE>(data, data + length));
    return TRUE;
  }
};

// One terminal's settings world.
struct Rig {
  static constexpr DWORD kOwn = 1;
  // Members are initialised in declaration order and the later ones use the earlier: members takes
  // login, devices comes from fake, and ctx takes them all. Reordering them would pass on objects
  // that are not yet constructed.
  TerminalSettings settings;
  LoginInfo login;
  CMemberTable members{login};
  FakeDevices fake;
  // These functions point into this rig's fake, so a copied Rig would still record into the first
  // one.
  SettingsDevices devices = fake.Table();
  RecordingPanes panes;
  RecordingCommands commands;
  SettingsContext ctx{settings, login, members, devices, panes, commands, nullptr};

  Rig() {
    // The own id and the table's entry have to name the same user, so both use kOwn.
    login.ownUserId = kOwn;
    members.AddMember(kOwn, "me", 2);
  }
};

}  // namespace settingstest
