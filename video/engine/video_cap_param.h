// The capture encoder's settings and its data callback, shared by the capture pipeline and the
// VIDEO_CapDS_ exports.
#pragma once
#include <cstdint>

// Ten 32-bit fields in this order (callers fill them field by field).
struct VIDEO_CAPENC_PARAM {
  uint32_t dwDevice = 0;       // position in the device list
  uint32_t dwWidth = 0;        // one of the device's listed sizes
  uint32_t dwHeight = 0;
  uint32_t dwInput = 0;        // crossbar routing entry, or the card's 0 "AV1", 1 "AV2", 2 "SV"
  uint32_t dwEncoder = 0;      // 0 "MPEG4", 1 "H264"; anything else fails to open
  uint32_t dwRateControl = 0;  // passed to the encoder
  uint32_t dwFrameRate = 15;   // 1..18; anything else runs at 18
  uint32_t dwQuality = 0;
  uint32_t dwBitRate = 0;      // bit/s
  uint32_t dwKeyInterval = 18; // replaced by 18 on start when the frame rate is below 18
};
static_assert(sizeof(VIDEO_CAPENC_PARAM) == 40, "ten u32 fields");

// Receives every coded frame (VIDEO_FRAME_HEAD and picture) on the capture encoder's worker
// thread; the bytes are valid only during the call and the result is ignored.
typedef int32_t (*VideoFrameCallback)(void* user, unsigned char* frame, uint32_t length, unsigned char key);
