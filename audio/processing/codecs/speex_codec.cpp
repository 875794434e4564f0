/*
 * Wraps libspeex wideband coding for one direction, chosen at construction, which decides both the
 * state that is created and the calls that work. A failed allocation leaves the state null, and
 * Encode and Decode then return 0. The codec state lives across calls, so the frames of one stream
 * must go through one object in order.
 */
#include "speex_codec.h"

#include <speex/speex.h>

#include <cstring>
#include <new>

namespace {
constexpr int kFrameSamples = 320;
constexpr int kMaxFrameBytes = 640;
}  // namespace

SpeexCodec::SpeexCodec(bool encoder) : m_encoder(encoder) {
  auto* bits = new (std::nothrow) SpeexBits;
  if (!bits) return;
  speex_bits_init(bits);
  m_bits = bits;
  const SpeexMode* mode = speex_lib_get_mode(SPEEX_MODEID_WB);
  m_state = encoder ? speex_encoder_init(mode) : speex_decoder_init(mode);
}

SpeexCodec::~SpeexCodec() {
  if (m_state) {
    if (m_encoder) speex_encoder_destroy(m_state);
    else speex_decoder_destroy(m_state);
  }
  if (m_bits) {
    auto* bits = static_cast<SpeexBits*>(m_bits);
    speex_bits_destroy(bits);
    delete bits;
  }
}

int SpeexCodec::Encode(const short* pcm, int, uint8_t* out, int capacity) {
  if (!m_state || !m_encoder) return 0;
  auto* bits = static_cast<SpeexBits*>(m_bits);
  speex_bits_reset(bits);
  short frame[kFrameSamples];
  std::memcpy(frame, pcm, sizeof(frame));  // the integer interface takes a non-const frame
  speex_encode_int(m_state, frame, bits);
  // Checked before writing, because speex_bits_write would cut an oversized frame short instead of
  // failing.
  if (speex_bits_nbytes(bits) > kMaxFrameBytes || speex_bits_nbytes(bits) > capacity) return 0;
  char tmp[kMaxFrameBytes];
  const int n = speex_bits_write(bits, tmp, kMaxFrameBytes);
  if (n <= 0 || n > capacity) return 0;
  std::memcpy(out, tmp, n);
  return n;
}

int SpeexCodec::Decode(const uint8_t* frame, int length, short* pcm) {
  if (!m_state || m_encoder) return 0;
  auto* bits = static_cast<SpeexBits*>(m_bits);
  if (length < 0) length = 0;
  speex_bits_read_from(bits, reinterpret_cast<const char*>(frame), length);
  // A frame that cannot be decoded becomes silence, so the caller still gets 320 samples, counted
  // as 640 bytes.
  if (speex_decode_int(m_state, bits, pcm) != 0) std::memset(pcm, 0, kFrameSamples * sizeof(short));
  return kFrameSamples * 2;
}
