// A capture device for tests: capabilities, inputs, controls and standards as the test sets them,
// recording what the capture code asks of it.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture_device.h"
#include "pattern_device.h"
#include "pixel_formats.h"

// Shared between the test and the fake device through a shared_ptr. The test fills in the
// behaviour beforehand and can still read what was recorded after the device object is gone.
struct FakeDeviceState {
  bool streamConfig = true;
  std::vector<capture::Capability> caps;
  capture::OpenedFormat current;            // the device's own format
  std::vector<uint32_t> refusedFormats;     // Open fails for these
  bool keepsOwnSize = false;                // Open delivers the current size whatever is asked
  std::vector<capture::Input> inputs;
  // Stays at -1 until SetInput accepts an index.
  int routed = -1;
  // An entry here is what makes a colour control exist: without one, GetControlRange, GetControl
  // and SetControl fail.
  std::map<int, capture::ControlRange> ranges;  // by ColorControl
  std::map<int, long> values;
  std::map<int, bool> autoOn;
  std::vector<capture::DeviceControl> controls;  // the control list; values kept here
  std::vector<uint32_t> refusedControls;         // SetControlValue fails for these ids
  std::vector<std::string> calls;               // "auto 0 off", "set 2 25", "std 0xff", "open YUYV 320x240"
  std::vector<uint64_t> acceptedStandards;      // masks the device takes
  uint64_t standard = 0;
  capture::OpenedFormat opened;
  bool started = false;

  // The picture callback while the device runs; Push hands one picture to it on the caller's
  // thread, as the device thread would (Stop waits for a Push in progress).
  std::mutex pushLock;
  capture::FrameCallback callback;
  // Gives false, with nothing delivered, while the device is stopped. The lock is held during the
  // callback, so the callback must not call Push, Start or Stop itself: the mutex is not
  // recursive.
  bool Push(const BYTE* data, size_t length) {
    std::lock_guard<std::mutex> g(pushLock);
    if (!callback) return false;
    callback(data, length);
    return true;
  }
  // Counts attempts, including refused ones, because Open records its call before it decides.
  int Opens() const {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind("open ", 0) == 0 ? 1 : 0;
    return n;
  }
};

// The interval is the time per picture as a fraction of a second, so the default 1/30 means 30
// pictures a second.
inline capture::Capability Cap(uint32_t f, int w, int h, uint32_t num = 1, uint32_t den = 30) {
  capture::Capability c;
  c.pixelFormat = f;
  c.width = w;
  c.height = h;
  c.intervalNum = num;
  c.intervalDen = den;
  return c;
}

class FakeCaptureDevice final : public capture::ICaptureDevice {
 public:
  explicit FakeCaptureDevice(std::shared_ptr<FakeDeviceState> s) : m_s(std::move(s)) {}
  std::string Name() const override { return "Fake camera"; }
  bool HasStreamConfig() const override { return m_s->streamConfig; }
  std::vector<capture::Capability> Capabilities() override { return m_s->caps; }
  bool CurrentFormat(capture::OpenedFormat& f) override {
    f = m_s->current;
    return true;
  }
  std::vector<capture::Input> Inputs() override { return m_s->inputs; }
  bool SetInput(int index) override {
    // A refused index leaves the current routing and the call record untouched.
    if (index < 0 || index >= static_cast<int>(m_s->inputs.size())) return false;
    m_s->routed = index;
    m_s->calls.push_back("input " + std::to_string(index));
    return true;
  }
  int GetInput() override { return m_s->routed; }
  bool GetControlRange(capture::ColorControl c, capture::ControlRange& r) override {
    auto it = m_s->ranges.find(static_cast<int>(c));
    if (it == m_s->ranges.end()) return false;
    r = it->second;
    return true;
  }
  bool GetControl(capture::ColorControl c, long& v) override {
    if (!m_s->ranges.count(static_cast<int>(c))) return false;
    // A control that has a range but was never given a value reads as 0, since the map creates the
    // missing entry.
    v = m_s->values[static_cast<int>(c)];
    return true;
  }
  bool SetControl(capture::ColorControl c, long v) override {
    if (!m_s->ranges.count(static_cast<int>(c))) return false;
    // The value is stored as given, even outside the control's range, so a test sees exactly what
    // the caller sent. SetControlValue, in contrast, clamps.
    m_s->values[static_cast<int>(c)] = v;
    m_s->calls.push_back("set " + std::to_string(static_cast<int>(c)) + " " + std::to_string(v));
    return true;
  }
  std::vector<capture::DeviceControl> ListControls() override { return m_s->controls; }
  bool SetControlValue(uint32_t id, long v) override {
    // The refusal list is consulted first, so a control can be listed by ListControls and still
    // reject being set. Such a refusal is not recorded in `calls`.
    for (uint32_t r : m_s->refusedControls)
      if (r == id) return false;
    for (capture::DeviceControl& c : m_s->controls)
      if (c.id == id) {
        c.value = capture::ClampControlValue(c, v);
        // The record holds the value after clamping, not the one asked for.
        m_s->calls.push_back("control " + std::to_string(id) + " " + std::to_string(c.value));
        return true;
      }
    return false;
  }
  bool SetAutoControl(capture::ColorControl c, bool on) override {
    // Succeeds for any control, with or without a range.
    m_s->autoOn[static_cast<int>(c)] = on;
    m_s->calls.push_back("auto " + std::to_string(static_cast<int>(c)) + (on ? " on" : " off"));
    return true;
  }
  bool SetStandard(uint64_t mask) override {
    for (uint64_t a : m_s->acceptedStandards)
      if (a == mask) {
        m_s->standard = mask;
        return true;
      }
    return false;
  }
  bool GetStandard(uint64_t& mask) override {
    // An empty list stands for a device without video standards, so the query itself fails.
    if (m_s->acceptedStandards.empty()) return false;
    mask = m_s->standard;
    return true;
  }
  bool Open(const capture::OpenRequest& r, capture::OpenedFormat& opened) override {
    char t[5];
    // Recorded ahead of the refusal check, so failed attempts appear too. Format 0 is written as
    // "own".
    m_s->calls.push_back(std::string("open ") + (r.pixelFormat ? capture::FourccText(r.pixelFormat, t) : "own") + " " +
                         std::to_string(r.width) + "x" + std::to_string(r.height));
    for (uint32_t f : m_s->refusedFormats)
      if (f == r.pixelFormat) return false;
    // Starts from the device's own format. A request with format 0 keeps it whole, and the
    // requested size is then ignored.
    capture::OpenedFormat f = m_s->current;
    if (r.pixelFormat) {
      f.pixelFormat = r.pixelFormat;
      // With keepsOwnSize the pixel format still changes, but the picture keeps the current size,
      // so callers have to use the size returned in `opened`.
      if (!m_s->keepsOwnSize) {
        f.width = r.width;
        f.height = r.height;
      }
    }
    // Line and picture sizes are worked out last, from the format and size finally chosen. YUYV at
    // 320x240 has two bytes a pixel, which makes 640 bytes a line and 153600 a picture.
    f.bytesPerLine = static_cast<int>(capture::PackedLineBytes(f.pixelFormat, f.width));
    f.imageBytes = capture::PackedPictureBytes(f.pixelFormat, f.width, f.height);
    m_s->opened = opened = f;
    return true;
  }
  bool Start(capture::FrameCallback cb) override {
    // Takes the same lock as Push, so the callback is never replaced while a picture is being
    // delivered.
    std::lock_guard<std::mutex> g(m_s->pushLock);
    m_s->started = true;
    m_s->callback = std::move(cb);
    return true;
  }
  void Stop() override {
    // Waits for a delivery in progress and then clears the callback. Once Stop returns, a Push
    // gives false and the caller may free whatever the callback used.
    std::lock_guard<std::mutex> g(m_s->pushLock);
    m_s->started = false;
    m_s->callback = nullptr;
  }
  void Close() override {}

 private:
  std::shared_ptr<FakeDeviceState> m_s;
};
