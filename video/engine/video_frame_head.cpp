/*
 * Converts between the bytes in front of a compressed frame and VIDEO_FRAME_HEAD, and checks a
 * frame before its payload is used. The low three bits of the flags byte pick the header length
 * and, when reading, decide whether the size comes from the table or from the header itself. No
 * state is kept between calls. The parsed payload points into the caller's buffer, so that buffer
 * must outlive the VideoFrameInfo.
 */
#include "video_frame_head.h"

#include "byte_order.h"

namespace {

struct SizeEntry {
  int width;
  int height;
};
// The position in the table is the size code, so reordering entries would give received frames the
// wrong size.
constexpr SizeEntry kSizeCodes[7] = {{160, 120}, {176, 144}, {320, 240}, {352, 288},
                                     {640, 480}, {704, 576}, {720, 576}};

}  // namespace

bool VideoSizeFromCode(int sizeCode, int& width, int& height) {
  if (sizeCode < 0 || sizeCode >= 7) return false;
  width = kSizeCodes[sizeCode].width;
  height = kSizeCodes[sizeCode].height;
  return true;
}

size_t VideoFrameHeadLength(BYTE flags) {
  return (flags & kVideoSizeCodeMask) == kVideoSizeCodeExplicit ? kVideoFrameHeadExplicitBytes : kVideoFrameHeadBytes;
}

size_t WriteVideoFrameHead(const VIDEO_FRAME_HEAD& head, BYTE* out, size_t room) {
  const size_t length = VideoFrameHeadLength(head.bFlags);
  if (out == nullptr || room < length) return 0;
  PutU32(out, head.dwSourceId);
  PutU32(out + 4, head.dwSequence);
  out[8] = head.bFlip;
  out[9] = head.bFlags;
  PutU16(out + 10, head.wReserved);
  if (length == kVideoFrameHeadExplicitBytes) {
    PutU16(out + 12, head.wWidth);
    PutU16(out + 14, head.wHeight);
  }
  return length;
}

const char* VideoFrameErrorText(VideoFrameError e) {
  switch (e) {
    case VideoFrameError::None: return "ok";
    case VideoFrameError::TooShort: return "frame carries no picture";
    case VideoFrameError::NotValid: return "valid bit not set";
    case VideoFrameError::UnknownCodec: return "unknown codec";
    case VideoFrameError::BadSize: return "picture size out of range";
  }
  return "?";
}

VideoFrameError ParseVideoFrame(const BYTE* frame, size_t length, VideoFrameInfo& info) {
  info = VideoFrameInfo{};
  // Makes the twelve fixed bytes readable; the second length test, made once the flags are known,
  // covers bytes 12 to 15. A frame that ends exactly at its header is refused too.
  if (frame == nullptr || length <= kVideoFrameHeadBytes) return VideoFrameError::TooShort;
  VIDEO_FRAME_HEAD& h = info.head;
  h.dwSourceId = GetU32(frame);
  h.dwSequence = GetU32(frame + 4);
  h.bFlip = frame[8];
  h.bFlags = frame[9];
  h.wReserved = GetU16(frame + 10);
  info.headerLength = VideoFrameHeadLength(h.bFlags);
  if (length <= info.headerLength) return VideoFrameError::TooShort;
  if (!(h.bFlags & VIDEO_FLAG_VALID)) return VideoFrameError::NotValid;
  // For example, flags 0xCB give valid, key, codec 0x08 >> 3 = 1 and size code 3, which is 352 x
  // 288.
  info.codec = (h.bFlags & kVideoCodecMask) >> kVideoCodecShift;
  if (info.codec != 0 && info.codec != 1) return VideoFrameError::UnknownCodec;
  info.key = (h.bFlags & VIDEO_FLAG_KEY) != 0;
  const int code = h.bFlags & kVideoSizeCodeMask;
  if (code == kVideoSizeCodeExplicit) {
    h.wWidth = GetU16(frame + 12);
    h.wHeight = GetU16(frame + 14);
    const int w = h.wWidth;
    const int hh = h.wHeight;
    // Both sides can pass and the area still fail: 4096 x 538 is 2,203,648 pixels.
    if (w == 0 || hh == 0 || (w & 1) || (hh & 1) || w > kVideoMaxSide || hh > kVideoMaxSide ||
        static_cast<long>(w) * hh > kVideoMaxPixels)
      return VideoFrameError::BadSize;
    info.width = w;
    info.height = hh;
  } else {
    // The result needs no test: the mask leaves 0 to 7, and 7 went the other way.
    VideoSizeFromCode(code, info.width, info.height);
  }
  info.payload = frame + info.headerLength;
  info.payloadLength = length - info.headerLength;
  return VideoFrameError::None;
}
