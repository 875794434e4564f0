// Where the G.722.1 coder plugs into the codec layer. The coder itself is built separately; the
// library that carries it registers a factory at load time. Without one, formats 6 and 7 fail
// to open.
#pragma once
#include <memory>

class IG7221Coder {
 public:
  virtual ~IG7221Coder() = default;
  // 320 samples in, words per frame (30 or 40) out.
  virtual bool Encode(const short* pcm, short* words, int& sampleCount, int& wordCount) = 0;
  // wordCount words in, 320 samples out.
  virtual bool Decode(const short* words, short* pcm, int& wordCount, int& sampleCount, int frameErrorFlag) = 0;
};

// bitRate 24000 or 32000; null when the coder cannot be made.
using G7221Factory = std::unique_ptr<IG7221Coder> (*)(int bitRate, bool encoder);

void SetG7221Factory(G7221Factory factory);
G7221Factory GetG7221Factory();
