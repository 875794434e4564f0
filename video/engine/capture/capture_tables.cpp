/*
 * Translates between V4L2's terms and the Windows-style ones used by the capture code: pixel
 * formats to mask bits, bitmap codes and layouts, inputs to connector types, colour values to
 * control ranges, and standards to families. The functions keep no state and depend only on their
 * arguments and constant tables. Unknown input yields a neutral result such as 0, false or
 * Unknown, which callers must test for.
 */
#include "capture_tables.h"

#include <algorithm>
#include <cctype>

#include "pixel_formats.h"

namespace vidcore {

using namespace capture;

// YUY2 and YUYV are the same bytes; V4L2 knows them as YUYV. RGB24 is bytes B, G, R (V4L2 BGR24),
// RGB32 bytes B, G, R, unused (BGR32).
const CaptureFormatEntry kCaptureFormats[8] = {
    {0x01, FOURCC_I420, 12, PIX_YUV420, "设置采集格式I420"},
    {0x02, BI_RGB, 24, PIX_BGR24, "设置采集格式RGB24"},
    {0x04, FOURCC_YV12, 12, PIX_YVU420, "设置采集格式YV12"},
    {0x08, FOURCC_YUYV, 16, PIX_YUYV, "设置采集格式YUYV"},
    {0x10, FOURCC_YUY2, 16, PIX_YUYV, "设置采集格式YUY2"},
    {0x20, FOURCC_YVYU, 16, PIX_YVYU, nullptr},
    {0x40, FOURCC_UYVY, 16, PIX_UYVY, "设置采集格式UYVY"},
    {0x80, BI_RGB, 32, PIX_BGR32, "设置采集格式RGB32"},
};

// Keep the widths ascending and the small sizes first: BuildSizeTable stops at the first width
// that is too large and uses the first five entries as its fallback.
const StandardSize kStandardSizes[8] = {{160, 120}, {176, 144}, {320, 240}, {352, 288},
                                        {640, 480}, {704, 576}, {720, 576}, {800, 600}};

// Bit 0x08 is never returned, since YUYV is reported as 0x10. A result of 0 makes BuildSizeTable
// skip the format.
DWORD MaskBitForV4l2(uint32_t f) {
  switch (f) {
    case PIX_YUV420: return 0x01;
    case PIX_BGR24: return 0x02;
    case PIX_YVU420: return 0x04;
    case PIX_YUYV: return 0x10;  // listed as YUY2
    case PIX_YVYU: return 0x20;
    case PIX_UYVY: return 0x40;
    case PIX_BGR32:
    case PIX_XBGR32: return 0x80;
    default: return 0;
  }
}

// On false the outputs are left unset. RGB555 is accepted here although MaskBitForV4l2 has no bit
// for it, so it has a layout but is not listed among the sizes.
bool BitmapCodeForV4l2(uint32_t f, DWORD& compression, WORD& bitCount) {
  switch (f) {
    case PIX_YUV420: compression = FOURCC_I420; bitCount = 12; return true;
    case PIX_YVU420: compression = FOURCC_YV12; bitCount = 12; return true;
    case PIX_YUYV: compression = FOURCC_YUY2; bitCount = 16; return true;
    case PIX_YVYU: compression = FOURCC_YVYU; bitCount = 16; return true;
    case PIX_UYVY: compression = FOURCC_UYVY; bitCount = 16; return true;
    case PIX_BGR24: compression = BI_RGB; bitCount = 24; return true;
    case PIX_BGR32:
    case PIX_XBGR32: compression = BI_RGB; bitCount = 32; return true;
    case PIX_RGB555: compression = BI_RGB; bitCount = 16; return true;
    default: return false;
  }
}

PixelLayout LayoutForV4l2(uint32_t f) {
  DWORD compression;
  WORD bits;
  // compression and bits have no value until this call succeeds, so the early return must stay
  // ahead of their use.
  if (!BitmapCodeForV4l2(f, compression, bits)) return PixelLayout::Unknown;
  return SourceLayoutFor(compression, bits);
}

// Apart from tuners, the type is guessed from words in the name, and the first match wins. The
// order therefore matters: "USB Composite" gives 2, because composite is tested before usb.
int ConnectorTypeForInput(const Input& input) {
  if (input.type == 1) return 1;  // tuner
  std::string n = input.name;
  // tolower needs an unsigned char value; a negative char from a non-ASCII name would be undefined
  // behaviour.
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
  if (has("s-video") || has("svideo") || has("s video")) return 3;
  if (has("composite") || has("cvbs")) return 2;
  if (has("component") || has("ypbpr") || has("yryby")) return 5;
  if (has("rgb") || has("vga")) return 4;
  if (has("sdi") || has("hdmi") || has("dvi")) return 6;
  if (has("1394") || has("firewire")) return 10;
  if (has("tuner") || has("television")) return 1;
  if (has("camera") || has("usb") || has("webcam")) return 11;
  return 2;  // an analog input of unknown name: composite
}

// The numbers are DirectShow's physical connector types, with audio starting at 4096.
// ConnectorTypeForInput produces only some of the video ones.
const char* ConnectorTypeName(int type) {
  switch (type) {
    case 1: return "Video Tuner";
    case 2: return "Video Composite";
    case 3: return "Video SVideo";
    case 4: return "Video RGB";
    case 5: return "Video YRYBY";
    case 6: return "Video SerialDigital";
    case 7: return "Video ParallelDigital";
    case 8: return "Video SCSI";
    case 9: return "Video AUX";
    case 10: return "Video 1394";
    case 11: return "Video USB";
    case 12: return "Video Decoder";
    case 13: return "Video Encoder";
    case 4096: return "Audio Tuner";
    case 4097: return "Audio Line";
    case 4098: return "Audio Mic";
    case 4099: return "Audio AESDigital";
    case 4100: return "Audio SPDIFDigital";
    case 4101: return "Audio SCSI";
    case 4102: return "Audio AUX";
    case 4103: return "Audio 1394";
    case 4104: return "Audio USB";
    case 4105: return "Audio Decoder";
    default: return "Unknown";
  }
}

// Maps a value on a scale of 0 to 50 onto the control's range: 25 on -64 to 64 gives 0. An empty
// range returns false and leaves device alone.
bool ColorToDevice(long value, const ControlRange& range, long& device) {
  if (range.maximum <= range.minimum) return false;
  // Widened before subtracting, so that a range spanning all 32-bit values does not overflow.
  const long long span = static_cast<long long>(range.maximum) - range.minimum;
  long long v = range.minimum + span * value / 50;
  const long long step = range.step > 0 ? range.step : 1;
  // Rounds to the nearest step counted from the minimum: on 0 to 100 with step 8, 30 gives 60 and
  // becomes 64.
  v = range.minimum + (v - range.minimum + step / 2) / step * step;
  // Rounding can pass the end: with the same range 50 gives 100, then 104, and is cut back to 100.
  if (v > range.maximum) v = range.maximum;
  device = static_cast<long>(v);
  return true;
}

// The inverse mapping, rounded towards zero: 0 on -64 to 64 gives 64 * 50 / 128 = 25.
bool ColorFromDevice(long device, const ControlRange& range, long& value) {
  if (range.maximum <= range.minimum) return false;
  const long long span = static_cast<long long>(range.maximum) - range.minimum;
  value = static_cast<long>((static_cast<long long>(device) - range.minimum) * 50 / span);
  return true;
}

// V4L2 standard masks (linux/videodev2.h): PAL 0x000000FF, NTSC 0x0000B000 (with NTSC 4.43 0x4000),
// SECAM 0x00FF0000.
uint64_t StandardFamilyMask(int family) {
  switch (family) {
    case 1: return 0x000000FFull;
    case 2: return 0x0000F000ull;
    case 3: return 0x00FF0000ull;
    default: return 0;
  }
}

// A mask may name several families; NTSC is then preferred to PAL, and PAL to SECAM.
int StandardFamilyOf(uint64_t mask) {
  if (mask & 0x0000F000ull) return 2;
  if (mask & 0x00000FFFull) return 1;  // PAL and PAL-60 (0x800)
  if (mask & 0x00FF0000ull) return 3;
  return 0;
}

// The interval is seconds per frame, so the rate is its inverse, cut to a whole number: 1001/30000
// gives 29. An interval of 2/1 would give 0 and is raised to 1; a zero part means unknown and
// gives 15.
WORD FrameRateOfInterval(uint32_t numerator, uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return 15;
  uint32_t fps = denominator / numerator;
  if (fps < 1) fps = 1;
  if (fps > 120) fps = 120;
  return static_cast<WORD>(fps);
}

}  // namespace vidcore
