/*
 * Answers the capture list queries by enumerating or opening devices afresh, so an index refers to
 * the device order at the time of the call. GetVideoSizesCount and GetPinsCount open a device and
 * store its sizes or input names in shared tables. GetVideoSize and GetPinsName read those tables
 * without naming a device, so the matching count function must run first, and its latest call
 * decides whose data they return. The lock covers just the access to shared state, not the work on
 * a device.
 */
#include "capture_registry.h"

#include <cstring>
#include <mutex>

#include "capture_tables.h"
#include "crossbar.h"
#include "pattern_device.h"
#include "test_pattern.h"
#include "vidcore_log.h"

namespace vidcore {

namespace {

// Guards the three variables below. It is not recursive, so no function here may call another one
// that locks while holding it.
std::mutex g_lock;
std::function<std::vector<capture::DeviceInfo>()> g_enumerator;
VideoSizeTable g_sizes;
std::vector<std::string> g_inputNames;

}  // namespace

// Connects the capture layer's picture callback to GenerateTestPattern, translating the V4L2 pixel
// format to a layout. ListDevices calls this every time; call_once makes repeated calls harmless.
void RegisterPatternGenerator() {
  static std::once_flag once;
  std::call_once(once, [] {
    capture::SetPatternGenerator([](uint32_t frame, int w, int h, uint32_t fourcc, bool bottomUp, BYTE* out, size_t room) {
      return GenerateTestPattern(frame, w, h, LayoutForV4l2(fourcc), bottomUp, out, room);
    });
  });
}

void SetDeviceEnumerator(std::function<std::vector<capture::DeviceInfo>()> enumerator) {
  std::lock_guard<std::mutex> g(g_lock);
  g_enumerator = std::move(enumerator);
}

std::vector<capture::DeviceInfo> ListDevices() {
  RegisterPatternGenerator();
  std::function<std::vector<capture::DeviceInfo>()> e;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // The enumerator is copied under the lock and run outside it, so a slow one blocks nobody and
    // it may itself call functions that lock.
    e = g_enumerator;
  }
  return e ? e() : capture::EnumerateDevices();
}

unsigned GetDevicesCount() { return static_cast<unsigned>(ListDevices().size()); }

bool GetDeviceName(unsigned index, std::string& name) {
  const auto list = ListDevices();
  if (index >= list.size()) return false;
  name = list[index].name;
  return true;
}

unsigned GetDevicesName(unsigned index, char* buffer, unsigned size) {
  std::string name;
  // The terminating zero needs room too: a name of 8 characters takes a buffer of 9.
  if (buffer == nullptr || !GetDeviceName(index, name) || name.size() >= size) return 0;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return static_cast<unsigned>(name.size());
}

std::unique_ptr<capture::ICaptureDevice> OpenCaptureDevice(unsigned index) {
  const auto list = ListDevices();
  if (index >= list.size() || !list[index].open) return nullptr;
  return list[index].open();
}

// Merges the device's formats into one entry per picture size, with a mask bit for each format.
// Fixed sizes go in first and stepwise ranges second, because the ranges borrow their frame rate
// from the table. A device without stream configuration gets all standard sizes with mask 0x01 at
// 15 frames.
VideoSizeTable BuildSizeTable(capture::ICaptureDevice& device) {
  VideoSizeTable table;
  CLogWriter& log = Log();
  if (!device.HasStreamConfig()) {
    log.Log(1, "<CDSCapture::GetVideoSizesCount>,Find IAMStreamConfig Interface failed in capture pin!");
    log.Log(1, "<CDSCapture::GetVideoSizesCount>,Find IAMStreamConfig Interface failed in preview pin!");
    for (const StandardSize& s : kStandardSizes) {
      table[SizeKey(s.width, s.height)] = {static_cast<DWORD>(s.width), static_cast<DWORD>(s.height), 0x01, 15};
      log.Print("Video Size : Width = %d Height = %d", s.width, s.height);
    }
    return table;
  }
  const auto caps = device.Capabilities();
  log.Print("Video Size : iCount = %zu iSize = %d", caps.size(), 128);
  std::vector<const capture::Capability*> stepwise;
  for (const capture::Capability& c : caps) {
    if (c.stepwise) {
      stepwise.push_back(&c);
      continue;
    }
    if (c.width <= 0 || c.height <= 0) continue;
    const DWORD bit = MaskBitForV4l2(c.pixelFormat);
    if (bit == 0) continue;  // MJPG and the like are not listed
    const DWORD key = SizeKey(c.width, c.height);
    auto it = table.find(key);
    if (it != table.end()) {
      // A further format of a known size only adds its bit; the frame rate of the first one stays.
      it->second.mask |= bit;
    } else {
      log.Print("VideoSizeParam.dwVideoWidth = %d VideoSizeParam.dwVideoHeight = %d", c.width, c.height);
      table[key] = {static_cast<DWORD>(c.width), static_cast<DWORD>(c.height), bit, FrameRateOfInterval(c.intervalNum, c.intervalDen)};
    }
  }
  // Stepwise sizes: every standard size on the device's grid, in the format of that range.
  for (const capture::Capability* c : stepwise) {
    const DWORD bit = MaskBitForV4l2(c->pixelFormat);
    if (bit == 0) continue;
    log.Print("MinCroppingSize:%d %d %d %d", c->minWidth, c->minHeight, c->maxWidth, c->maxHeight);
    const int stepW = c->stepWidth > 0 ? c->stepWidth : 1;
    const int stepH = c->stepHeight > 0 ? c->stepHeight : 1;
    // Takes the rate of the lowest key, which is the narrowest size listed so far, or 15 while the
    // table is empty.
    const WORD rate = table.empty() ? 15 : table.begin()->second.frameRate;
    for (const StandardSize& s : kStandardSizes) {
      // Leaving the loop is right because kStandardSizes is ordered by ascending width.
      if (s.width > c->maxWidth) break;
      if (s.width < c->minWidth || s.height < c->minHeight || s.height > c->maxHeight) continue;
      // The grid starts at the minimum size, not at 0. With minimum 48 x 32 and steps of 16, 176 x
      // 144 fits (128 and 112), but 160 x 120 does not, as 120 - 32 = 88.
      if ((s.width - c->minWidth) % stepW || (s.height - c->minHeight) % stepH) continue;
      auto& e = table[SizeKey(s.width, s.height)];
      // Width 0 marks an entry that operator[] has just created; a size already listed keeps its
      // rate and gains the bit.
      if (e.width == 0) e = {static_cast<DWORD>(s.width), static_cast<DWORD>(s.height), 0, rate};
      e.mask |= bit;
    }
  }
  // When nothing usable was reported, the first five standard sizes, 160 x 120 to 640 x 480, are
  // offered with mask 0x02.
  if (table.empty())
    for (int i = 0; i < 5; ++i)
      table[SizeKey(kStandardSizes[i].width, kStandardSizes[i].height)] = {
          static_cast<DWORD>(kStandardSizes[i].width), static_cast<DWORD>(kStandardSizes[i].height), 0x02, 15};
  return table;
}

// A device that cannot be opened still replaces the stored table, with an empty one, so sizes of
// an earlier device do not linger.
unsigned GetVideoSizesCount(unsigned device) {
  auto d = OpenCaptureDevice(device);
  VideoSizeTable table;
  if (d) table = BuildSizeTable(*d);
  else Log().Log(1, "<CDSCapture::GetVideoSizesCount>,create class enumerator failed!\n");
  std::lock_guard<std::mutex> g(g_lock);
  g_sizes = std::move(table);
  return static_cast<unsigned>(g_sizes.size());
}

// The index follows the map's key order: by width, then by height.
int GetVideoSize(unsigned index, DWORD& width, DWORD& height, WORD& frameRate) {
  std::lock_guard<std::mutex> g(g_lock);
  if (index >= g_sizes.size()) return 0;
  auto it = g_sizes.begin();
  std::advance(it, index);
  width = it->second.width;
  height = it->second.height;
  frameRate = it->second.frameRate;
  return 1;
}

VideoSizeTable CopySizeTable() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_sizes;
}

// Input names are stored in crossbar order, so an index into them is also the crossbar input. A
// device without a crossbar gives 0 and clears the names.
unsigned GetPinsCount(unsigned device) {
  std::vector<std::string> names;
  unsigned count = 0;
  auto d = OpenCaptureDevice(device);
  if (!d) {
    Log().Log(1, "<CDSCapture::GetPinsCount>,create class enumerator failed!\n");
  } else if (auto crossbar = CCrossbar::Create(*d)) {
    count = static_cast<unsigned>(crossbar->GetInputCount());
    for (int i = 0; i < crossbar->GetInputCount(); ++i) names.push_back(ConnectorTypeName(crossbar->GetInputType(i)));
  }
  std::lock_guard<std::mutex> g(g_lock);
  g_inputNames = std::move(names);
  return count;
}

// Returns 1 on success, not the length as GetDevicesName does; a buffer too small for name and
// zero is left untouched.
int GetPinsName(unsigned index, char* buffer, unsigned size) {
  std::lock_guard<std::mutex> g(g_lock);
  if (buffer == nullptr || index >= g_inputNames.size() || g_inputNames[index].size() + 1 > size) return 0;
  std::memcpy(buffer, g_inputNames[index].c_str(), g_inputNames[index].size() + 1);
  return 1;
}

std::vector<std::string> CopyInputNames() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_inputNames;
}

}  // namespace vidcore
