// The PCM/codec format record the audio libraries pass across their interfaces, laid out as the
// Windows WAVEFORMATEX (18 bytes, byte-packed) so callers written for it read it one to one.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");

using tWAVEFORMATEX = WAVEFORMATEX;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// 16-bit mono PCM at the given rate.
inline WAVEFORMATEX MakePcmFormat(uint32_t rate, uint16_t channels = 1) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.nBlockAlign = static_cast<uint16_t>(2 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  f.wBitsPerSample = 16;
  f.cbSize = 0;
  return f;
}
