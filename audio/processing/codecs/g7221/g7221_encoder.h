// G.722.1 encoder wrapper of the codec registry: a core for 24000 or 32000 bit/s, none otherwise.
#pragma once
#include <memory>

namespace g7221 {
class EncoderCore;
}

class G7221Encoder {
 public:
  explicit G7221Encoder(int bitRate);
  ~G7221Encoder();
  G7221Encoder(const G7221Encoder&) = delete;
  G7221Encoder& operator=(const G7221Encoder&) = delete;

  bool HasCore() const { return m_core != nullptr; }
  // sampleCount >= 320 and wordCount (the word capacity) >= 60, else false with nothing written.
  // Encodes the first 320 samples; sampleCount becomes 320 and wordCount the words per frame.
  bool Encode(const short* pcm, short* words, int& sampleCount, int& wordCount);

 private:
  std::unique_ptr<g7221::EncoderCore> m_core;
};
