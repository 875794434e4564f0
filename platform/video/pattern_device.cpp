/*
 * Runs a simulated camera: a worker thread delivers pictures at a steady rate through a callback,
 * drawn by a registered generator. Open settles format, size and rate in m_format, Start launches
 * the thread, and Stop joins it. Open and Start call Stop first, because the thread reads m_format
 * and m_callback without a lock. The controls are separate state under their own mutex, so they
 * can be read and set while pictures flow; they do not change what is drawn.
 */
#include "pattern_device.h"

#include <linux/videodev2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pixel_formats.h"
#include "thread_util.h"

namespace capture {

namespace {

std::mutex g_generatorLock;
PatternGenerator g_generator;

const int kSizes[][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}, {704, 576}, {720, 576}, {1280, 720}};

}  // namespace

void SetPatternGenerator(PatternGenerator generator) {
  std::lock_guard<std::mutex> g(g_generatorLock);
  g_generator = std::move(generator);
}

// Returns a copy, so the caller draws without holding the lock; a generator registered later
// reaches a running device only at its next Start.
PatternGenerator GetPatternGenerator() {
  std::lock_guard<std::mutex> g(g_generatorLock);
  return g_generator;
}

// A rate of 0 or less becomes 15, giving an interval of 1000000 / 15 = 66666 microseconds; the
// first picture is due at once.
CFramePacer::CFramePacer(DWORD startMs, int fps)
    : m_fps(fps > 0 ? fps : 15), m_dueUs(static_cast<uint64_t>(startMs) * 1000), m_intervalUs(1000000 / static_cast<uint64_t>(m_fps)) {}

// The due time advances by whole intervals, not from now, so a slightly late call does not lower
// the rate. At 15 fps from 1000 ms, the second picture is due at 1066666 microseconds, so
// Take(1066) is false and Take(1067) true. If the second call came only at 1300 ms, the due time
// would move to 1366666 and the missed pictures would be dropped.
bool CFramePacer::Take(DWORD nowMs) {
  const uint64_t now = static_cast<uint64_t>(nowMs) * 1000;
  if (now < m_dueUs) return false;
  m_dueUs += m_intervalUs;
  if (now > m_dueUs + m_intervalUs) m_dueUs = now + m_intervalUs;  // fell behind: no burst
  return true;
}

// Rounds up: with 600 microseconds left it gives 1, where cutting off would give 0 and make the
// caller poll before the picture is due.
DWORD CFramePacer::WaitMs(DWORD nowMs) const {
  const uint64_t now = static_cast<uint64_t>(nowMs) * 1000;
  return now >= m_dueUs ? 0 : static_cast<DWORD>((m_dueUs - now + 999) / 1000);
}

// Starts with a usable format, 320 by 240, so that Open with format 0 has something to keep: YUYV
// gives 640 bytes a line and 153600 a picture. An injected clock is not owned and must outlive the
// device.
CPatternDevice::CPatternDevice(std::string name, bool bottomUpRgb, IClock* clock)
    : m_name(std::move(name)), m_bottomUpRgb(bottomUpRgb), m_clock(clock ? clock : &m_systemClock) {
  m_format.pixelFormat = bottomUpRgb ? PIX_BGR24 : PIX_YUYV;
  m_format.width = 320;
  m_format.height = 240;
  m_format.bytesPerLine = static_cast<int>(PackedLineBytes(m_format.pixelFormat, 320));
  m_format.imageBytes = PackedPictureBytes(m_format.pixelFormat, 320, 240);
  m_format.topFirst = !bottomUpRgb;
  m_format.fps = 15;
}

CPatternDevice::~CPatternDevice() { Stop(); }

std::vector<Capability> CPatternDevice::Capabilities() {
  std::vector<uint32_t> formats;
  if (m_bottomUpRgb)
    formats = {PIX_BGR24, PIX_BGR32};
  else
    formats = {PIX_YUYV, PIX_YUV420, PIX_BGR24, PIX_UYVY, PIX_YVU420};
  std::vector<Capability> caps;
  for (uint32_t f : formats)
    for (const auto& s : kSizes) {
      Capability c;
      c.pixelFormat = f;
      c.width = s[0];
      c.height = s[1];
      c.intervalNum = 1;
      c.intervalDen = 30;
      caps.push_back(c);
    }
  return caps;
}

bool CPatternDevice::CurrentFormat(OpenedFormat& format) {
  format = m_format;
  return true;
}

bool CPatternDevice::GetControlRange(ColorControl control, ControlRange& range) {
  range = {0, 255, 1, 128};
  if (control == ColorControl::Hue) range = {-180, 180, 1, 0};
  return true;
}

bool CPatternDevice::GetControl(ColorControl control, long& value) {
  std::lock_guard<std::mutex> g(m_controlLock);
  value = m_controls[static_cast<int>(control)];
  return true;
}

bool CPatternDevice::SetControl(ColorControl control, long value) {
  std::lock_guard<std::mutex> g(m_controlLock);
  m_controls[static_cast<int>(control)] = value;
  return true;
}

std::vector<DeviceControl> CPatternDevice::ListControls() {
  static const struct {
    ColorControl control;
    uint32_t id;
    const char* name;
  } kColour[] = {{ColorControl::Brightness, V4L2_CID_BRIGHTNESS, "Brightness"},
                 {ColorControl::Contrast, V4L2_CID_CONTRAST, "Contrast"},
                 {ColorControl::Saturation, V4L2_CID_SATURATION, "Saturation"},
                 {ColorControl::Hue, V4L2_CID_HUE, "Hue"},
                 {ColorControl::Gamma, V4L2_CID_GAMMA, "Gamma"}};
  std::lock_guard<std::mutex> g(m_controlLock);
  std::vector<DeviceControl> rows;
  for (const auto& c : kColour) {
    ControlRange r;
    GetControlRange(c.control, r);
    DeviceControl row;
    row.id = c.id;
    row.name = c.name;
    row.minimum = r.minimum;
    row.maximum = r.maximum;
    row.step = r.step;
    row.defaultValue = r.defaultValue;
    row.value = m_controls[static_cast<int>(c.control)];
    // Only a flag for the caller; SetControlValue still stores a brightness while the automatic
    // mode is on.
    row.inactive = c.control == ColorControl::Brightness && m_autoBrightness != 0;
    rows.push_back(row);
  }
  DeviceControl autoRow;
  autoRow.id = V4L2_CID_AUTOBRIGHTNESS;
  autoRow.name = "Automatic brightness";
  autoRow.kind = ControlKind::Boolean;
  autoRow.maximum = 1;
  autoRow.value = m_autoBrightness;
  rows.push_back(autoRow);
  DeviceControl menuRow;
  menuRow.id = V4L2_CID_POWER_LINE_FREQUENCY;
  menuRow.name = "Power line frequency";
  menuRow.kind = ControlKind::Menu;
  menuRow.maximum = 2;
  menuRow.defaultValue = 1;
  menuRow.value = m_powerLine;
  menuRow.menu = {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}};
  rows.push_back(menuRow);
  return rows;
}

// ListControls runs before the lock is taken here because it locks the same non-recursive mutex.
// An unknown id returns false with nothing changed.
bool CPatternDevice::SetControlValue(uint32_t id, long value) {
  DeviceControl row;
  bool found = false;
  for (DeviceControl& r : ListControls())
    if (r.id == id) row = std::move(r), found = true;
  if (!found) return false;
  value = ClampControlValue(row, value);
  std::lock_guard<std::mutex> g(m_controlLock);
  switch (id) {
    case V4L2_CID_BRIGHTNESS: m_controls[static_cast<int>(ColorControl::Brightness)] = value; break;
    case V4L2_CID_CONTRAST: m_controls[static_cast<int>(ColorControl::Contrast)] = value; break;
    case V4L2_CID_SATURATION: m_controls[static_cast<int>(ColorControl::Saturation)] = value; break;
    case V4L2_CID_HUE: m_controls[static_cast<int>(ColorControl::Hue)] = value; break;
    case V4L2_CID_GAMMA: m_controls[static_cast<int>(ColorControl::Gamma)] = value; break;
    case V4L2_CID_AUTOBRIGHTNESS: m_autoBrightness = value; break;
    case V4L2_CID_POWER_LINE_FREQUENCY: m_powerLine = value; break;
    default: return false;
  }
  return true;
}

// A refused request leaves m_format as it was, but the thread has been stopped by then. Format 0
// ignores the requested size and takes over only the rate. An offered format may have any size
// that PackedPictureBytes can measure, not just the listed ones; planar 4:2:0 at 321 by 240 fails
// because its width is odd.
bool CPatternDevice::Open(const OpenRequest& request, OpenedFormat& opened) {
  Stop();
  OpenedFormat f = m_format;
  if (request.pixelFormat != 0) {
    bool offered = false;
    for (const Capability& c : Capabilities()) offered = offered || c.pixelFormat == request.pixelFormat;
    if (!offered || PackedPictureBytes(request.pixelFormat, request.width, request.height) == 0) return false;
    f.pixelFormat = request.pixelFormat;
    f.width = request.width;
    f.height = request.height;
  }
  f.fps = request.fps > 0 ? request.fps : 15;
  f.bytesPerLine = static_cast<int>(PackedLineBytes(f.pixelFormat, f.width));
  f.imageBytes = PackedPictureBytes(f.pixelFormat, f.width, f.height);
  f.topFirst = !m_bottomUpRgb;
  m_format = f;
  opened = f;
  return true;
}

bool CPatternDevice::Start(FrameCallback callback) {
  Stop();
  if (!callback) return false;
  m_callback = std::move(callback);
  m_stop = false;
  m_delivered = 0;
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CPatternDevice::Stop() {
  {
    // Set under the lock so that the change cannot fall between Run's check of m_stop and its
    // wait, where the wake-up would be lost.
    std::lock_guard<std::mutex> g(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CPatternDevice::Run() {
  SetCurrentThreadName("pattern capture");
  const PatternGenerator generator = GetPatternGenerator();
  // Bytes of 0x80 are grey in the YUV and RGB layouts alike, and stay so when no generator is
  // registered.
  std::vector<BYTE> picture(m_format.imageBytes, 0x80);
  CFramePacer pacer(m_clock->NowMs(), m_format.fps);
  uint32_t number = 0;
  // With VIDCORE_PATTERN_TIMES naming a file, each picture's number and the monotonic clock's
  // microseconds when it was drawn go there as a line: the capture time of every number, which a
  // benchmark compares with the moment another process shows that number.
  FILE* times = nullptr;
  if (const char* path = std::getenv("VIDCORE_PATTERN_TIMES"); path && *path) times = std::fopen(path, "a");
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stop) {
    const DWORD now = m_clock->NowMs();
    if (!pacer.Take(now)) {
      // Short waits so that an injected clock is followed; Stop wakes the wait at once.
      DWORD wait = pacer.WaitMs(now);
      if (wait > 5) wait = 5;
      m_wake.wait_for(lock, std::chrono::milliseconds(wait ? wait : 1));
      continue;
    }
    // The lock is released while drawing and calling back, so Stop can set m_stop meanwhile and
    // then wait in join for this picture to finish.
    lock.unlock();
    if (times) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
      std::fprintf(times, "%u %lld\n", number, static_cast<long long>(us.count()));
      std::fflush(times);
    }
    if (generator)
      generator(number, m_format.width, m_format.height, m_format.pixelFormat, !m_format.topFirst, picture.data(), picture.size());
    ++number;
    m_callback(picture.data(), picture.size());
    m_delivered.fetch_add(1);
    lock.lock();
  }
  if (times) std::fclose(times);
}

}  // namespace capture
