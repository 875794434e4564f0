// G.722.1 decoder wrapper of the codec registry: a core for 24000 or 32000 bit/s, none otherwise.
#pragma once
#include <memory>

namespace g7221 {
class DecoderCore;
}

class G7221Decoder {
 public:
  explicit G7221Decoder(int bitRate);
  ~G7221Decoder();
  G7221Decoder(const G7221Decoder&) = delete;
  G7221Decoder& operator=(const G7221Decoder&) = delete;

  bool HasCore() const { return m_core != nullptr; }
  int WordsPerFrame() const;
  // wordCount >= words per frame and sampleCount >= 320, else false with nothing written.
  // Decodes one frame into 320 samples; wordCount becomes the words per frame.
  bool Decode(const short* words, short* pcm, int& wordCount, int& sampleCount, int frameErrorFlag);

 private:
  std::unique_ptr<g7221::DecoderCore> m_core;
};
