// The built-in test-pattern capture device: any size and rate, several layouts, bottom-up RGB
// too, so that capture runs without a camera. The pictures come from a generator the video engine
// registers (the layer itself draws nothing); without one the pictures are grey.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "capture_device.h"
#include "win32_time.h"

namespace capture {

// Draws picture number `frame` in the V4L2 format; false when it cannot.
using PatternGenerator =
    std::function<bool(uint32_t frame, int width, int height, uint32_t fourcc, bool bottomUp, BYTE* out, size_t room)>;
void SetPatternGenerator(PatternGenerator generator);
PatternGenerator GetPatternGenerator();

// Decides when the next picture is due at a steady rate; a device that falls more than one
// interval behind starts counting again from now instead of bursting.
class CFramePacer {
 public:
  CFramePacer(DWORD startMs, int fps);
  // True when a picture is due at `nowMs` (and counts it).
  bool Take(DWORD nowMs);
  // Milliseconds until the next picture is due (0 when due).
  DWORD WaitMs(DWORD nowMs) const;
  int GetFps() const { return m_fps; }

 private:
  int m_fps;
  // Due time in microseconds-per-1000 steps: kept as a fraction so that 15 fps stays 15 fps.
  uint64_t m_dueUs;
  uint64_t m_intervalUs;
};

class CPatternDevice final : public ICaptureDevice {
 public:
  // bottomUpRgb: the device offers only RGB formats, rows bottom first (like a Windows RGB device).
  CPatternDevice(std::string name, bool bottomUpRgb, IClock* clock = nullptr);
  ~CPatternDevice() override;

  std::string Name() const override { return m_name; }
  std::vector<Capability> Capabilities() override;
  bool CurrentFormat(OpenedFormat& format) override;
  std::vector<Input> Inputs() override { return {{"Camera", 2}}; }
  bool SetInput(int index) override { return index == 0; }
  int GetInput() override { return 0; }
  bool GetControlRange(ColorControl control, ControlRange& range) override;
  bool GetControl(ColorControl control, long& value) override;
  bool SetControl(ColorControl control, long value) override;
  bool SetAutoControl(ColorControl, bool) override { return false; }
  // The five colour controls, "Automatic brightness" (greys out Brightness while on) and
  // "Power line frequency" (a menu), kept and read back.
  std::vector<DeviceControl> ListControls() override;
  bool SetControlValue(uint32_t id, long value) override;
  bool SetStandard(uint64_t) override { return false; }
  bool GetStandard(uint64_t&) override { return false; }
  bool Open(const OpenRequest& request, OpenedFormat& opened) override;
  bool Start(FrameCallback callback) override;
  void Stop() override;
  void Close() override { Stop(); }

  // Pictures delivered since Start.
  uint32_t GetDelivered() const { return m_delivered.load(); }

 private:
  void Run();

  std::string m_name;
  bool m_bottomUpRgb;
  IClock* m_clock;
  CSystemClock m_systemClock;
  OpenedFormat m_format;
  std::mutex m_controlLock;
  long m_controls[5] = {128, 0, 32, 64, 100};
  long m_autoBrightness = 0;
  long m_powerLine = 1;
  FrameCallback m_callback;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::atomic<uint32_t> m_delivered{0};
};

}  // namespace capture
