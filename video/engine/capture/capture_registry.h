// The library-wide device list, size table and input-name list behind the capture list
// functions. Tables are rebuilt by the queries and guarded by one lock; readers get copies.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture_device.h"
#include "video_types.h"

namespace vidcore {

struct VideoSizeEntry {
  DWORD width = 0;
  DWORD height = 0;
  DWORD mask = 0;
  WORD frameRate = 0;
};
// Key width x 10000 + height, iterated in ascending order.
using VideoSizeTable = std::map<DWORD, VideoSizeEntry>;
inline DWORD SizeKey(DWORD width, DWORD height) { return width * 10000 + height; }

// Builds the size table of a device (logging what the enumeration logs).
VideoSizeTable BuildSizeTable(capture::ICaptureDevice& device);

// Replaces the device list source (tests); null restores the real one (fakes from
// VIDCORE_FAKE_DEVICES, then V4L2).
void SetDeviceEnumerator(std::function<std::vector<capture::DeviceInfo>()> enumerator);
std::vector<capture::DeviceInfo> ListDevices();

unsigned GetDevicesCount();
// Copies the name with its zero when it fits (length < size); returns its length, else 0.
unsigned GetDevicesName(unsigned index, char* buffer, unsigned size);
// Name of the device at index; false past the end.
bool GetDeviceName(unsigned index, std::string& name);
// Opens the device at index; null past the end or for a device served elsewhere.
std::unique_ptr<capture::ICaptureDevice> OpenCaptureDevice(unsigned index);

unsigned GetVideoSizesCount(unsigned device);
int GetVideoSize(unsigned index, DWORD& width, DWORD& height, WORD& frameRate);
VideoSizeTable CopySizeTable();

unsigned GetPinsCount(unsigned device);
int GetPinsName(unsigned index, char* buffer, unsigned size);
std::vector<std::string> CopyInputNames();

// Registers vidcore's test pattern as the picture generator of the capture layer's fake devices.
void RegisterPatternGenerator();

}  // namespace vidcore
