// One PCM frame passed between the sound devices, the device manager and the echo-cancel front end.
// Frames are exchanged by pointer, never copied.
#pragma once
#include <cstdint>
#include <memory>

class CAudioFrame {
 public:
  explicit CAudioFrame(uint32_t length);
  virtual ~CAudioFrame() = default;
  CAudioFrame(const CAudioFrame&) = delete;
  CAudioFrame& operator=(const CAudioFrame&) = delete;

  int sequence = 0;    // the device's running frame counter
  uint32_t time = 0;   // millisecond clock when the device completed the frame
  int voice = -1;      // -1 from a device; 1 speech, 0 none after the front end
  int direction = -1;  // 1 captured (near end), 0 played (far end)
  // The device's latency outside its periods when the frame completed, in samples of the frame:
  // played, how much later it is heard; captured, how long ago its newest sample was heard.
  int latency = 0;
  // Monotonic microseconds when its first sample was captured (captured frames; for the latency trace).
  int64_t origin = 0;
  short* data = nullptr;
  uint32_t length = 0;  // bytes

 private:
  std::unique_ptr<short[]> m_storage;
};

// The capture and playback callback type: (user, source, samples, length in bytes).
using AudioDataCallback = int (*)(void* user, void* source, short* samples, int length);
