// One codec direction (encode or decode) of one row of the format table: copy, G.711, the
// inert G.723.1 rows, G.722.1, AMR-WB or Speex.
#pragma once
#include <cstdint>
#include <memory>

#include "codec_format.h"

class SpeexCodec;
class AmrWbEncoder;
class AmrWbDecoder;
class IG7221Coder;

class AudioCodec {
 public:
  AudioCodec();
  virtual ~AudioCodec();
  AudioCodec(const AudioCodec&) = delete;
  AudioCodec& operator=(const AudioCodec&) = delete;

  // Fills pcmFormat with the row's PCM input format and opens the row's path; 0 when the row is
  // above 12 or the path cannot be opened.
  int Open(uint8_t row, bool encode, WAVEFORMATEX& pcmFormat);
  int OpenById(uint8_t formatId, bool encode, WAVEFORMATEX& pcmFormat);
  // Encodes one block (the first PCM-bytes of pcm) into out, which has capacity bytes. Returns
  // the encoded length; 0 when length is below one block, the result does not fit, or the row
  // has no encoder.
  uint32_t Encode(const uint8_t* pcm, uint32_t length, uint8_t* out, uint32_t capacity);
  // Decodes one frame into out (capacity bytes, at least one PCM block). Returns the PCM bytes;
  // 0 when the frame is shorter than the row's block align, a copy frame is longer than one
  // block, or the row decodes nothing.
  uint32_t Decode(const uint8_t* frame, uint32_t length, short* out, uint32_t capacity);
  void Close();

  bool IsOpen() const { return m_open; }
  const AudioCodecFormat* GetFormat() const { return m_format; }

 private:
  bool m_open = false;
  bool m_encode = false;
  const AudioCodecFormat* m_format = nullptr;
  WAVEFORMATEX m_pcmFormat{};
  int m_copy = 0;
  int m_amrMode = -1;
  std::unique_ptr<IG7221Coder> m_g7221;
  std::unique_ptr<SpeexCodec> m_speex;
  std::unique_ptr<AmrWbEncoder> m_amrEnc;
  std::unique_ptr<AmrWbDecoder> m_amrDec;
};
