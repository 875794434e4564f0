// V4L2 picture formats the capture layer deals with, and the row arithmetic around them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win32_types.h"

namespace capture {

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<BYTE>(a)) | (static_cast<uint32_t>(static_cast<BYTE>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<BYTE>(c)) << 16) | (static_cast<uint32_t>(static_cast<BYTE>(d)) << 24);
}

// The same codes as linux/videodev2.h (kept here so that callers need no kernel header).
inline constexpr uint32_t PIX_YUV420 = Fourcc('Y', 'U', '1', '2');  // I420
inline constexpr uint32_t PIX_YVU420 = Fourcc('Y', 'V', '1', '2');  // YV12
inline constexpr uint32_t PIX_YUYV = Fourcc('Y', 'U', 'Y', 'V');
inline constexpr uint32_t PIX_YVYU = Fourcc('Y', 'V', 'Y', 'U');
inline constexpr uint32_t PIX_UYVY = Fourcc('U', 'Y', 'V', 'Y');
inline constexpr uint32_t PIX_BGR24 = Fourcc('B', 'G', 'R', '3');   // bytes B, G, R
inline constexpr uint32_t PIX_RGB24 = Fourcc('R', 'G', 'B', '3');   // bytes R, G, B
inline constexpr uint32_t PIX_BGR32 = Fourcc('B', 'G', 'R', '4');   // bytes B, G, R, unused
inline constexpr uint32_t PIX_XBGR32 = Fourcc('X', 'R', '2', '4');  // bytes B, G, R, unused
inline constexpr uint32_t PIX_RGB555 = Fourcc('R', 'G', 'B', 'O');
inline constexpr uint32_t PIX_MJPEG = Fourcc('M', 'J', 'P', 'G');

// Printable form of a fourcc ("YUYV").
const char* FourccText(uint32_t fourcc, char (&buffer)[5]);

// Bytes of one packed row of the format's first plane; 0 for a format not known here.
size_t PackedLineBytes(uint32_t fourcc, int width);
// Bytes of a whole packed picture; 0 for a format not known here or a size it cannot hold.
size_t PackedPictureBytes(uint32_t fourcc, int width, int height);
bool IsPlanar420(uint32_t fourcc);

// Copies a picture whose rows are padded to `bytesPerLine` into packed rows (planar 4:2:0: the
// chroma rows are padded to bytesPerLine / 2). False when the source is shorter than it must be.
bool RepackRows(uint32_t fourcc, int width, int height, int bytesPerLine, const BYTE* src, size_t srcLength, BYTE* dst);

}  // namespace capture
