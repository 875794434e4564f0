/*
 * Builds the device list as names paired with factories, so a pattern or V4L2 device object is
 * constructed only when an entry's open is called.
 */
#include <cstdlib>
#include <sstream>

#include "capture_device.h"
#include "pattern_device.h"
#include "v4l2_device.h"

namespace capture {

std::vector<DeviceInfo> EnumerateDevices() {
  std::vector<DeviceInfo> list;
  if (const char* fakes = std::getenv("VIDCORE_FAKE_DEVICES")) {
    std::stringstream in(fakes);
    std::string item;
    // Items must match exactly, so " card" with a leading space adds nothing, and a repeated item
    // is listed twice.
    while (std::getline(in, item, ',')) {
      if (item == "pattern") {
        list.push_back({"Test pattern", [] { return std::make_unique<CPatternDevice>("Test pattern", false); }});
      } else if (item == "pattern-rgb-bottomup") {
        list.push_back({"Test pattern (RGB, bottom-up)",
                        [] { return std::make_unique<CPatternDevice>("Test pattern (RGB, bottom-up)", true); }});
      } else if (item == "card") {
        list.push_back({kFakeCardName, nullptr});
      }
    }
  }
  for (const std::string& path : ListV4l2Devices()) {
    std::string name = V4l2DeviceName(path);
    if (name.empty()) continue;
    // The lambda copies path because it is called after this loop variable is gone.
    list.push_back({name, [path] { return std::make_unique<CV4l2Device>(path); }});
  }
  return list;
}

}  // namespace capture
