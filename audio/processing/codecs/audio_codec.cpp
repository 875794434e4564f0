/*
 * Runs one direction of one format row. Open looks up the row, builds the helper object its path
 * needs and sets m_open last; Encode and Decode refuse to work without it or in the wrong
 * direction. Both check the sizes against the row and then switch on its path, and 0 stands for
 * failure throughout. The G.722.1 rows also need a factory, which must be set with SetG7221Factory
 * before Open.
 */
#include "audio_codec.h"

#include <cstring>

#include "amrwb_codec.h"
#include "g711.h"
#include "g7221_port.h"
#include "sndworks_log.h"
#include "speex_codec.h"

namespace {
G7221Factory g_g7221Factory = nullptr;
constexpr int kFrameSamples = 320;
}  // namespace

void SetG7221Factory(G7221Factory factory) { g_g7221Factory = factory; }
G7221Factory GetG7221Factory() { return g_g7221Factory; }

AudioCodec::AudioCodec() = default;
AudioCodec::~AudioCodec() { Close(); }

void AudioCodec::Close() {
  m_g7221.reset();
  m_speex.reset();
  m_amrEnc.reset();
  m_amrDec.reset();
  m_copy = 0;
  m_amrMode = -1;
  m_open = false;
  m_format = nullptr;
}

int AudioCodec::Open(uint8_t row, bool encode, WAVEFORMATEX& pcmFormat) {
  // Checked ahead of Close, so an invalid row leaves the codec that is already open as it was.
  if (row >= kCodecFormatCount) return 0;
  Close();
  const AudioCodecFormat& f = CodecFormatRow(row);
  // Filled in before the path is opened, so the caller's format is overwritten even if Open then
  // returns 0.
  pcmFormat = PcmFormatOf(f);
  m_pcmFormat = pcmFormat;
  m_encode = encode;
  switch (f.path) {
    case CodecPath::Copy:
      m_copy = 1;
      break;
    // These paths need no helper object. An AcmInert row opens successfully, yet Encode and Decode
    // return 0 for it.
    case CodecPath::AcmInert:
    case CodecPath::Alaw:
    case CodecPath::Ulaw:
      break;
    case CodecPath::G7221:
      // Close has already cleared m_open, so an early return leaves the object closed.
      if (!g_g7221Factory) return 0;
      m_g7221 = g_g7221Factory(f.modeOrRate, encode);
      if (!m_g7221) return 0;
      break;
    case CodecPath::AmrWb:
      m_amrMode = f.modeOrRate;
      if (encode) {
        m_amrEnc = std::make_unique<AmrWbEncoder>();
        if (!m_amrEnc->IsValid()) { Close(); return 0; }
      } else {
        m_amrDec = std::make_unique<AmrWbDecoder>();
        if (!m_amrDec->IsValid()) { Close(); return 0; }
      }
      break;
    case CodecPath::Speex:
      m_speex = std::make_unique<SpeexCodec>(encode);
      if (!m_speex->IsValid()) { Close(); return 0; }
      break;
  }
  // Points into the constant table, so nothing has to be freed; m_open being true implies that
  // m_format and the path's helper are set.
  m_format = &f;
  m_open = true;
  return 1;
}

int AudioCodec::OpenById(uint8_t formatId, bool encode, WAVEFORMATEX& pcmFormat) {
  for (uint8_t row = 0; row < kCodecFormatCount; ++row)
    if (CodecFormatRow(row).formatId == formatId) return Open(row, encode, pcmFormat);
  return 0;
}

uint32_t AudioCodec::Encode(const uint8_t* pcm, uint32_t length, uint8_t* out, uint32_t capacity) {
  if (!m_open || !m_encode || !pcm || !out) return 0;
  const AudioCodecFormat& f = *m_format;
  // Short input is refused, not padded. This also covers the fixed 640-byte copies below, because
  // the AMR-WB and Speex rows have pcmBytes of 640.
  if (length < f.pcmBytes) return 0;
  const short* samples = reinterpret_cast<const short*>(pcm);
  switch (f.path) {
    case CodecPath::Copy:
      // One block, never more: the payload of a copy row is exactly one block.
      if (capacity < f.pcmBytes) return 0;
      std::memcpy(out, pcm, f.pcmBytes);
      return f.pcmBytes;
    case CodecPath::Alaw:
    case CodecPath::Ulaw: {
      const uint32_t n = f.pcmBytes / 2;
      if (capacity < n) return 0;
      for (uint32_t i = 0; i < n; ++i) {
        // Copying each sample out by bytes lets pcm start at any address.
        int16_t s;
        std::memcpy(&s, pcm + 2 * i, 2);
        out[i] = f.path == CodecPath::Alaw ? LinearToAlaw(s) : LinearToUlaw(s);
      }
      return n;
    }
    case CodecPath::G7221: {
      short words[64];
      int sampleCount = kFrameSamples, wordCount = 64;
      if (!m_g7221->Encode(samples, words, sampleCount, wordCount)) return 0;
      if (wordCount <= 0 || wordCount > 64 || static_cast<uint32_t>(wordCount) * 2 > capacity) return 0;
      // Words go out low byte first whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
      for (int i = 0; i < wordCount; ++i) {
        out[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>((words[i] >> 8) & 0xFF);
      }
      return static_cast<uint32_t>(wordCount) * 2;
    }
    case CodecPath::AmrWb: {
      // The AMR-WB encoder is given no buffer size, so it writes here first, and the frame reaches
      // out only once it is known to fit.
      uint8_t frame[64];
      short aligned[kFrameSamples];
      std::memcpy(aligned, pcm, sizeof(aligned));
      const int n = m_amrEnc->Encode(m_amrMode, aligned, frame, 0);
      if (n <= 0 || static_cast<uint32_t>(n) > capacity) return 0;
      std::memcpy(out, frame, n);
      return static_cast<uint32_t>(n);
    }
    case CodecPath::Speex: {
      short aligned[kFrameSamples];
      std::memcpy(aligned, pcm, sizeof(aligned));
      const int n = m_speex->Encode(aligned, static_cast<int>(length), out, static_cast<int>(capacity));
      return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    case CodecPath::AcmInert:
      return 0;
  }
  return 0;
}

uint32_t AudioCodec::Decode(const uint8_t* frame, uint32_t length, short* out, uint32_t capacity) {
  if (!m_open || m_encode || !frame || !out) return 0;
  const AudioCodecFormat& f = *m_format;
  // The minimum depends on the row: 60 bytes for G.722.1 at 24 kbps, but 1 for G.711, where a
  // partial frame is decoded.
  if (length < f.codedFormat.nBlockAlign) return 0;
  if (capacity < f.pcmBytes) return 0;
  switch (f.path) {
    case CodecPath::Copy:
      // A frame shorter than a block is passed on with its own length. The upper limit matters
      // because capacity was only checked against one block.
      if (length > f.pcmBytes) {
        SndworksLog().Print("AudioCodec::Decode: copy frame of %u bytes exceeds one block of %u\n", length, f.pcmBytes);
        return 0;
      }
      std::memcpy(out, frame, length);
      return length;
    case CodecPath::Alaw:
    case CodecPath::Ulaw: {
      // Each code yields two bytes, so 100 codes return 200; codes beyond one block are dropped.
      uint32_t n = length < f.pcmBytes / 2 ? length : f.pcmBytes / 2;
      for (uint32_t i = 0; i < n; ++i) out[i] = f.path == CodecPath::Alaw ? AlawToLinear(frame[i]) : UlawToLinear(frame[i]);
      return n * 2;
    }
    case CodecPath::G7221: {
      short words[64] = {0};
      uint32_t nWords = length / 2;
      // Keeps the loop inside words; an odd last byte is ignored.
      if (nWords > 64) nWords = 64;
      for (uint32_t i = 0; i < nWords; ++i)
        words[i] = static_cast<short>(frame[2 * i] | (frame[2 * i + 1] << 8));
      int wordCount = static_cast<int>(nWords), sampleCount = kFrameSamples;
      if (!m_g7221->Decode(words, out, wordCount, sampleCount, 0)) return 0;
      return kFrameSamples * 2;
    }
    case CodecPath::AmrWb:
      // The cap keeps the cast to int positive and loses nothing, as the decoder copies at most 64
      // bytes. A full block is reported even for a frame decoded as lost.
      m_amrDec->Decode(frame, static_cast<int>(length > 4096 ? 4096 : length), out, 0);
      return kFrameSamples * 2;
    case CodecPath::Speex:
      return static_cast<uint32_t>(m_speex->Decode(frame, static_cast<int>(length > 65535 ? 65535 : length), out));
    case CodecPath::AcmInert:
      return 0;
  }
  return 0;
}
