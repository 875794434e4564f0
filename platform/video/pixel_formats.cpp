/*
 * Computes the sizes of pictures without row padding and copies padded device rows into that
 * layout. PackedLineBytes is the base of the other sizes: its 0 for an unknown format or a width
 * below 1 makes PackedPictureBytes return 0 and RepackRows fail.
 */
#include "pixel_formats.h"

#include <cstring>

namespace capture {

// Takes the lowest byte first, so 0x56595559 gives "YUYV"; bytes outside printable ASCII become
// question marks.
const char* FourccText(uint32_t fourcc, char (&buffer)[5]) {
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    buffer[i] = (c >= 32 && c < 127) ? c : '?';
  }
  buffer[4] = 0;
  return buffer;
}

bool IsPlanar420(uint32_t fourcc) { return fourcc == PIX_YUV420 || fourcc == PIX_YVU420; }

size_t PackedLineBytes(uint32_t fourcc, int width) {
  if (width <= 0) return 0;
  switch (fourcc) {
    case PIX_YUV420:
    case PIX_YVU420: return static_cast<size_t>(width);
    case PIX_YUYV:
    case PIX_YVYU:
    case PIX_UYVY:
    case PIX_RGB555: return static_cast<size_t>(width) * 2;
    case PIX_BGR24:
    case PIX_RGB24: return static_cast<size_t>(width) * 3;
    case PIX_BGR32:
    case PIX_XBGR32: return static_cast<size_t>(width) * 4;
    default: return 0;
  }
}

size_t PackedPictureBytes(uint32_t fourcc, int width, int height) {
  const size_t line = PackedLineBytes(fourcc, width);
  if (line == 0 || height <= 0) return 0;
  if (IsPlanar420(fourcc)) {
    // Each chroma plane halves both sides, so they must be even; 320 by 240 gives 76800 * 3 / 2 =
    // 115200.
    if ((width & 1) || (height & 1)) return 0;
    return line * height * 3 / 2;
  }
  return line * height;
}

bool RepackRows(uint32_t fourcc, int width, int height, int bytesPerLine, const BYTE* src, size_t srcLength, BYTE* dst) {
  const size_t line = PackedLineBytes(fourcc, width);
  if (line == 0 || height <= 0 || bytesPerLine < static_cast<int>(line)) return false;
  const size_t stride = static_cast<size_t>(bytesPerLine);
  if (!IsPlanar420(fourcc)) {
    // The last row may lack its padding: 100 pixels of BGR24 at stride 304 over 10 rows need 304 *
    // 9 + 300 = 3036 bytes.
    if (srcLength < stride * (height - 1) + line) return false;
    for (int r = 0; r < height; ++r) std::memcpy(dst + r * line, src + r * stride, line);
    return true;
  }
  const size_t chromaLine = line / 2, chromaStride = stride / 2;
  const int chromaRows = height / 2;
  const size_t need = stride * height + chromaStride * chromaRows * 2;
  if (srcLength < need) return false;
  for (int r = 0; r < height; ++r) std::memcpy(dst + r * line, src + r * stride, line);
  BYTE* out = dst + line * height;
  const BYTE* in = src + stride * height;
  // Both chroma planes are copied in source order, so YUV420 and YVU420 need no separate case.
  for (int plane = 0; plane < 2; ++plane)
    for (int r = 0; r < chromaRows; ++r) {
      std::memcpy(out, in, chromaLine);
      out += chromaLine;
      in += chromaStride;
    }
  return true;
}

}  // namespace capture
