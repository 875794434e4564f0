// VIDEO_FRAME_HEAD: the 12-byte (16 with an explicit size) little-endian header in front of every
// compressed video frame, and the reader that refuses frames it cannot trust.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win32_types.h"

struct VIDEO_FRAME_HEAD {
  DWORD dwSourceId = 0;
  DWORD dwSequence = 0;
  BYTE bFlip = 0;
  BYTE bFlags = 0;
  WORD wReserved = 0;
  WORD wWidth = 0;   // only with size code 7
  WORD wHeight = 0;  // only with size code 7
};

inline constexpr size_t kVideoFrameHeadBytes = 12;
inline constexpr size_t kVideoFrameHeadExplicitBytes = 16;
static_assert(4 + 4 + 1 + 1 + 2 == kVideoFrameHeadBytes);
static_assert(kVideoFrameHeadBytes + 2 + 2 == kVideoFrameHeadExplicitBytes);

// Bits of bFlags.
inline constexpr BYTE VIDEO_FLAG_VALID = 0x80;
inline constexpr BYTE VIDEO_FLAG_KEY = 0x40;
inline constexpr int kVideoCodecShift = 3;
inline constexpr BYTE kVideoCodecMask = 0x38;
inline constexpr BYTE kVideoSizeCodeMask = 0x07;
inline constexpr int kVideoSizeCodeExplicit = 7;

// Largest picture a reader accepts: each side at most 4096, at most 2,200,000 pixels.
inline constexpr int kVideoMaxSide = 4096;
inline constexpr long kVideoMaxPixels = 2200000;

inline BYTE MakeVideoFlags(bool key, int codec, int sizeCode) {
  return static_cast<BYTE>(VIDEO_FLAG_VALID | (key ? VIDEO_FLAG_KEY : 0) | ((codec & 7) << kVideoCodecShift) |
                           (sizeCode & kVideoSizeCodeMask));
}

// Width and height of size codes 0..6; false for 7 and anything else.
bool VideoSizeFromCode(int sizeCode, int& width, int& height);

// Header length that the flags call for (12, or 16 with size code 7).
size_t VideoFrameHeadLength(BYTE flags);

// Writes the header; the size-code-7 fields only when the flags carry code 7. Returns the header
// length, or 0 when room is too small.
size_t WriteVideoFrameHead(const VIDEO_FRAME_HEAD& head, BYTE* out, size_t room);

enum class VideoFrameError {
  None,
  TooShort,        // no picture behind the header
  NotValid,        // valid bit 0
  UnknownCodec,    // codec bits other than 0 and 1
  BadSize,         // explicit size 0, odd, above 4096 or above 2,200,000 pixels
};
const char* VideoFrameErrorText(VideoFrameError e);

// What a reader learns from a frame.
struct VideoFrameInfo {
  VIDEO_FRAME_HEAD head;
  size_t headerLength = 0;
  int width = 0;
  int height = 0;
  int codec = 0;
  bool key = false;
  const BYTE* payload = nullptr;
  size_t payloadLength = 0;
};

// Reads and checks one frame of `length` bytes.
VideoFrameError ParseVideoFrame(const BYTE* frame, size_t length, VideoFrameInfo& info);
