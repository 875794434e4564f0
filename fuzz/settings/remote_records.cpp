// Fuzz entry over the remote device settings' records as another terminal sends them: a
// RELAY_PARAM_DATA read as the chair's dialog reads it (every list, every size text) and a
// RELAY_PARAM_APPLY read and checked against limits taken from that DATA, as the member's terminal
// checks it against its own lists. Any name list is also read from the input as a whole.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "remote_records.h"

std::vector<std::string> FuzzSeeds() {
  TerminalSettings s;
  s.VideoInput = -1;
  RemoteLists lists;
  lists[LIST_VIDEO_DEVICES] = {"测试图像", "USB 摄像头"};
  lists[LIST_VIDEO_SIZES] = {"3520288", "6400480", "7040576", "99999999999"};
  lists[LIST_VIDEO_ENCODERS] = {"H.264"};
  lists[LIST_VIDEO_MODES] = {"恒定质量", "恒定码流"};
  lists[LIST_AUDIO_CAPTURE] = {"null", "file"};
  lists[LIST_AUDIO_PLAY] = {"null"};
  lists[LIST_AUDIO_FORMATS] = {"G.722.1", "Speex"};
  auto text = [](const std::vector<BYTE>& b) { return std::string(b.begin(), b.end()); };
  s.BitRate = 1024;
  return {text(BuildParamData(s, lists)), text(BuildParamApply(s))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const BYTE> bytes(data, size);
  (void)ReadNameList(bytes);
  RemoteApplyLimits limits;
  std::vector<std::pair<DWORD, DWORD>> sizes;
  RemoteParamData parsed;
  if (ParseParamData(bytes, parsed)) {
    for (const std::string& t : parsed.lists[LIST_VIDEO_SIZES]) {
      DWORD v = 0;
      if (ParseSizeValue(t, v)) sizes.emplace_back(v / 10000, v % 10000);
    }
    limits.audioCapture = static_cast<int>(parsed.lists[LIST_AUDIO_CAPTURE].size());
    limits.audioPlay = static_cast<int>(parsed.lists[LIST_AUDIO_PLAY].size());
    limits.audioFormats = static_cast<int>(parsed.lists[LIST_AUDIO_FORMATS].size());
    limits.videoDevices = static_cast<int>(parsed.lists[LIST_VIDEO_DEVICES].size());
    limits.videoEncoders = static_cast<int>(parsed.lists[LIST_VIDEO_ENCODERS].size());
    limits.videoInputs = static_cast<int>(parsed.lists[LIST_VIDEO_INPUTS].size());
    limits.fecTypes = 6;
  }
  TerminalSettings current, received;
  if (ReadParamApply(bytes, current, received))
    (void)ValidateApply(received, current, limits, [&](int) { return sizes; }, nullptr);
  return 0;
}
