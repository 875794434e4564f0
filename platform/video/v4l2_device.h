// A V4L2 capture device through libv4l2: formats, sizes and intervals, inputs, controls and
// standards, memory-mapped streaming on a device thread, rows repacked when the driver pads them.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "capture_device.h"

namespace capture {

// Paths of V4L2 devices that can capture video, in name order.
std::vector<std::string> ListV4l2Devices();
// The card name a V4L2 device reports; empty when it cannot be opened.
std::string V4l2DeviceName(const std::string& path);

class CV4l2Device final : public ICaptureDevice {
 public:
  explicit CV4l2Device(std::string path);
  ~CV4l2Device() override;

  std::string Name() const override { return m_name; }
  std::vector<Capability> Capabilities() override;
  bool CurrentFormat(OpenedFormat& format) override;
  std::vector<Input> Inputs() override;
  bool SetInput(int index) override;
  int GetInput() override;
  bool GetControlRange(ColorControl control, ControlRange& range) override;
  bool GetControl(ColorControl control, long& value) override;
  bool SetControl(ColorControl control, long value) override;
  bool SetAutoControl(ColorControl control, bool on) override;
  std::vector<DeviceControl> ListControls() override;
  bool SetControlValue(uint32_t id, long value) override;
  bool SetStandard(uint64_t mask) override;
  bool GetStandard(uint64_t& mask) override;
  bool Open(const OpenRequest& request, OpenedFormat& opened) override;
  bool Start(FrameCallback callback) override;
  void Stop() override;
  void Close() override;

 private:
  bool EnsureOpen();
  void Run();
  int Ioctl(unsigned long request, void* arg);

  std::string m_path;
  std::string m_name;
  int m_fd = -1;
  // Serialises ioctls: the properties dialog sets controls while the device thread streams.
  std::mutex m_ioctlLock;
  OpenedFormat m_format;
  int m_driverBytesPerLine = 0;
  struct Mapping {
    void* start = nullptr;
    size_t length = 0;
  };
  std::vector<Mapping> m_buffers;
  std::vector<BYTE> m_packed;
  FrameCallback m_callback;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  bool m_streaming = false;
};

}  // namespace capture
