// Fixed tables of the capture side: the format mask, the standard sizes, connector-type names,
// the colour scale and the video-standard families, and the mapping onto V4L2 formats.
#pragma once
#include <cstdint>
#include <string>

#include "capture_device.h"
#include "color_converter.h"
#include "video_types.h"

namespace vidcore {

struct CaptureFormatEntry {
  DWORD bit;
  DWORD compression;    // bitmap compression code
  WORD bitCount;
  uint32_t v4l2Format;  // what the device is asked for
  const char* logLine;  // logged when chosen; null for none
};
// In the order the format strategy checks the bits (0x01 first).
extern const CaptureFormatEntry kCaptureFormats[8];

// Mask bit of a V4L2 format, 0 when it is not one of the eight.
DWORD MaskBitForV4l2(uint32_t v4l2Format);
// Bitmap header description of a V4L2 format; false for one the converter cannot read.
bool BitmapCodeForV4l2(uint32_t v4l2Format, DWORD& compression, WORD& bitCount);
// Converter layout of a V4L2 format; Unknown for one it cannot read.
PixelLayout LayoutForV4l2(uint32_t v4l2Format);

struct StandardSize {
  int width, height;
};
extern const StandardSize kStandardSizes[8];

// Connector type of an input by its V4L2 type and name, and the type's name.
int ConnectorTypeForInput(const capture::Input& input);
const char* ConnectorTypeName(int type);

// Colour values on the 0..50 scale onto a control's range and back, in integer arithmetic. The
// device value is rounded to the control's step (a step of 0 counts as 1). A degenerate range
// (maximum not above minimum) gives false and touches nothing.
bool ColorToDevice(long value, const capture::ControlRange& range, long& device);
bool ColorFromDevice(long device, const capture::ControlRange& range, long& value);

// Video-standard families: 1 PAL, 2 NTSC, 3 SECAM, as V4L2 standard masks.
uint64_t StandardFamilyMask(int family);
// Family of a V4L2 standard mask, 0 when none.
int StandardFamilyOf(uint64_t mask);

// Frame rate of a frame interval (seconds per frame as a fraction): 0 or a broken fraction means
// unknown, 15; clamped to 1..120.
WORD FrameRateOfInterval(uint32_t numerator, uint32_t denominator);

}  // namespace vidcore
