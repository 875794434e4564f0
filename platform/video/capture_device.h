// The capture-device layer that stands in for DirectShow capture filters: a device lists its
// picture formats and sizes, its inputs, colour controls and video standards, opens with a format,
// size and rate, and delivers pictures on its own thread. Backends: V4L2 (libv4l2), a built-in
// test-pattern device, and the capture-card stand-in (mv_card.h), which is listed here by name only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "win32_types.h"

namespace capture {

// One picture format at one size (or a stepwise range of sizes) with its frame interval.
struct Capability {
  uint32_t pixelFormat = 0;  // V4L2 fourcc
  bool stepwise = false;
  int width = 0, height = 0;  // discrete size
  int minWidth = 0, maxWidth = 0, stepWidth = 0;
  int minHeight = 0, maxHeight = 0, stepHeight = 0;
  // Seconds per frame as a fraction; 0 means unknown.
  uint32_t intervalNum = 0, intervalDen = 0;
};

// One video input: its V4L2 type (1 tuner, 2 camera) and name.
struct Input {
  std::string name;
  uint32_t type = 2;
};

enum class ColorControl { Brightness, Hue, Contrast, Saturation, Gamma };

struct ControlRange {
  long minimum = 0;
  long maximum = 0;
  long step = 1;
  long defaultValue = 0;
};

// One entry of a device's control list: what the properties dialog shows as a row.
enum class ControlKind { Integer, Boolean, Menu };

struct DeviceControl {
  uint32_t id = 0;
  std::string name;
  ControlKind kind = ControlKind::Integer;
  long minimum = 0;
  long maximum = 0;
  long step = 1;
  long defaultValue = 0;
  long value = 0;
  bool inactive = false;  // another control switched it off for now
  bool readOnly = false;
  // Menu entries by index; an index the device skips is not listed.
  std::vector<std::pair<long, std::string>> menu;
};

// The value the device can take nearest to `value`: inside the range, on the step from the minimum.
long ClampControlValue(const DeviceControl& control, long value);

struct OpenRequest {
  uint32_t pixelFormat = 0;  // 0: keep the device's current format and size
  int width = 0;
  int height = 0;
  int fps = 15;
};

// What the device really delivers after Open.
struct OpenedFormat {
  uint32_t pixelFormat = 0;
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;   // of the delivered (repacked) picture
  bool topFirst = true;   // row order of the delivered picture
  size_t imageBytes = 0;  // of the delivered picture
  int fps = 0;
};

// Called on the device thread with one picture; the bytes are valid only during the call.
using FrameCallback = std::function<void(const BYTE* data, size_t length)>;

class ICaptureDevice {
 public:
  virtual ~ICaptureDevice() = default;
  virtual std::string Name() const = 0;
  // False for a device without stream configuration (its formats cannot be listed).
  virtual bool HasStreamConfig() const { return true; }
  virtual std::vector<Capability> Capabilities() = 0;
  // The device's own current format.
  virtual bool CurrentFormat(OpenedFormat& format) = 0;
  virtual std::vector<Input> Inputs() = 0;
  virtual bool SetInput(int index) = 0;
  virtual int GetInput() = 0;
  virtual bool GetControlRange(ColorControl control, ControlRange& range) = 0;
  virtual bool GetControl(ColorControl control, long& value) = 0;
  virtual bool SetControl(ColorControl control, long value) = 0;
  // Switches the control's automatic mode; false when the device has none for it.
  virtual bool SetAutoControl(ColorControl control, bool on) = 0;
  // Video standards as V4L2 standard masks; false when the device has no standards.
  virtual bool SetStandard(uint64_t mask) = 0;
  virtual bool GetStandard(uint64_t& mask) = 0;
  // The device's whole control list with current values, read again on every call; empty for a
  // device without controls. Safe while pictures flow.
  virtual std::vector<DeviceControl> ListControls() { return {}; }
  // Sets one control of the list by id (the value clamped and rounded to the control); false when
  // the device has no such control or refuses the value.
  virtual bool SetControlValue(uint32_t id, long value) { (void)id; (void)value; return false; }
  virtual bool GetControlValue(uint32_t id, long& value) {
    for (const DeviceControl& c : ListControls())
      if (c.id == id) return value = c.value, true;
    return false;
  }
  // Opens with the request; the device may keep another size or format: `opened` says what it delivers.
  virtual bool Open(const OpenRequest& request, OpenedFormat& opened) = 0;
  virtual bool Start(FrameCallback callback) = 0;
  // Returns only after the last picture callback has returned; never call it from the callback.
  virtual void Stop() = 0;
  virtual void Close() = 0;
};

// One entry of the device list. `open` is empty for a device served elsewhere (the capture card).
struct DeviceInfo {
  std::string name;
  std::function<std::unique_ptr<ICaptureDevice>()> open;
};

// Fake devices named in VIDCORE_FAKE_DEVICES (comma-separated: "pattern", "pattern-rgb-bottomup",
// "card") first, then the V4L2 capture devices.
std::vector<DeviceInfo> EnumerateDevices();

// Name under which the capture-card stand-in is listed (it contains "microview").
inline constexpr const char* kFakeCardName = "MicroView MV capture card (simulated)";

}  // namespace capture
