/*
 * Holds one AMR-WB library state per object and checks each frame before the library's decoder,
 * which is given no length, sees it. If the state could not be created, Encode returns 0 and
 * Decode leaves pcm untouched.
 */
#include "amrwb_codec.h"

#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

#include <cstring>

namespace {
// Speech bits per mode 0..8 and per comfort-noise frame (3GPP TS 26.201), rounded up to bytes,
// plus the header byte.
constexpr int kFrameBytes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 0, 0, 0, 0, 1, 1};
constexpr uint8_t kSpeechLostHeader = (14 << 3) | 0x04;
constexpr int kMaxFrame = 64;
}  // namespace

int AmrWbFrameSize(int frameType) {
  if (frameType < 0 || frameType > 15) return 0;
  return kFrameBytes[frameType];
}

AmrWbEncoder::AmrWbEncoder() { m_state = E_IF_init(); }
AmrWbEncoder::~AmrWbEncoder() {
  if (m_state) E_IF_exit(m_state);
}

int AmrWbEncoder::Encode(int mode, const short* pcm, uint8_t* out, int dtx) {
  if (!m_state || mode < 0 || mode > 8) return 0;
  const int n = E_IF_encode(m_state, mode, pcm, out, dtx);
  return n > 0 ? n : 0;
}

AmrWbDecoder::AmrWbDecoder() { m_state = D_IF_init(); }
AmrWbDecoder::~AmrWbDecoder() {
  if (m_state) D_IF_exit(m_state);
}

void AmrWbDecoder::Decode(const uint8_t* frame, int length, short* pcm, int badFrame) {
  if (!m_state) return;
  // The zeroed copy always offers 64 bytes, more than the longest frame of 61.
  uint8_t local[kMaxFrame] = {0};
  if (length > 0 && frame) std::memcpy(local, frame, length < kMaxFrame ? length : kMaxFrame);
  // Header 0x14 names type 2, which needs 33 bytes; if only 20 came, the header becomes the
  // speech-lost one, type 14.
  const int need = length > 0 ? AmrWbFrameSize((local[0] >> 3) & 0x0F) : 0;
  if (need == 0 || need > length) local[0] = kSpeechLostHeader;
  D_IF_decode(m_state, local, pcm, badFrame);
}
