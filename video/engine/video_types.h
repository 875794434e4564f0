// Picture formats and coding records shared by the capture side, the codecs and the display side.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win32_types.h"

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// Compression codes of a bitmap header: uncompressed RGB, RGB with colour masks, or a four-character
// code of a YUV layout.
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr DWORD FOURCC_I420 = MakeFourCC('I', '4', '2', '0');
inline constexpr DWORD FOURCC_IYUV = MakeFourCC('I', 'Y', 'U', 'V');
inline constexpr DWORD FOURCC_YV12 = MakeFourCC('Y', 'V', '1', '2');
inline constexpr DWORD FOURCC_YUY2 = MakeFourCC('Y', 'U', 'Y', '2');
inline constexpr DWORD FOURCC_YUYV = MakeFourCC('Y', 'U', 'Y', 'V');
inline constexpr DWORD FOURCC_YVYU = MakeFourCC('Y', 'V', 'Y', 'U');
inline constexpr DWORD FOURCC_UYVY = MakeFourCC('U', 'Y', 'V', 'Y');
inline constexpr DWORD FOURCC_MJPG = MakeFourCC('M', 'J', 'P', 'G');

inline bool IsRgbCompression(DWORD compression) { return compression == BI_RGB || compression == BI_BITFIELDS; }

// In-memory picture description (the 40-byte header of a device-independent bitmap). Files write it
// field by field (bitmap_file.cpp).
struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
inline constexpr size_t kBitmapInfoHeaderBytes = 40;
static_assert(4 + 4 + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 4 + 4 == kBitmapInfoHeaderBytes);

// The picture format between renderer, display and decoder: the header and three colour masks.
struct VIDEO_BITMAP_FORMAT {
  BITMAPINFOHEADER bmiHeader;
  DWORD masks[3] = {0, 0, 0};
};
inline constexpr size_t kVideoBitmapFormatBytes = 52;
static_assert(kBitmapInfoHeaderBytes + 3 * 4 == kVideoBitmapFormatBytes);

// Makes a format of the given size, compression and depth with its image size filled in.
VIDEO_BITMAP_FORMAT MakeBitmapFormat(int width, int height, DWORD compression, WORD bitCount);

// One coding operation. outputCapacity is the room behind output; 0 means the caller sized the
// buffer for the format it announced (a whole picture of the output format for decoders,
// width x height bytes for encoders).
struct VIDEO_CODE_FRAME {
  BYTE* input = nullptr;
  DWORD inputLength = 0;
  BYTE* output = nullptr;
  DWORD outputLength = 0;
  BYTE key = 0;
  DWORD outputCapacity = 0;
};

// Encoder parameters, six u32 in this order.
struct VIDEO_ENC_PARAM {
  DWORD rateControl = 0;  // 0 constant quantiser, 1 average bit rate, 2 constant rate factor
  DWORD frameRate = 15;
  DWORD keyInterval = 18;
  DWORD quality = 0;
  DWORD spare = 80;
  DWORD bitRate = 0;  // bit/s
};

// Codec ids, the codec bits of the frame header and the encoder type of the capture parameters.
enum : int { VIDEO_CODEC_MPEG4 = 0, VIDEO_CODEC_H264 = 1 };
