// The G.722.1 coder proper: one encoder or decoder state for a bit rate from 8000 to 48000 bit/s in
// steps of 800 (14 regions, 320-sample frames). Frames are 16-bit words, most significant bit first.
#pragma once
#include <cstdint>

#include "g7221_mlt.h"
#include "g7221_tables.h"

namespace g7221 {

bool IsValidCoreRate(int bitRate);

// Reads the region power indices (-15..24 when valid) from the start of a frame of `bits` bits.
void ParseEnvelope(const int16_t* words, int bits, int* power);

class EncoderCore {
 public:
  explicit EncoderCore(int bitRate);  // the rate must pass IsValidCoreRate
  int BitsPerFrame() const { return m_bits; }
  int WordsPerFrame() const { return m_bits / 16; }
  // 320 samples in, WordsPerFrame() words out.
  void EncodeFrame(const int16_t* pcm, int16_t* words);
  // The same from transform coefficients already scaled for coding (testing the coefficient path).
  void EncodeCoefs(const float* coefs, int16_t* words) const;

 private:
  int m_bits;
  MltAnalysis m_mlt;
};

class DecoderCore {
 public:
  explicit DecoderCore(int bitRate);
  int BitsPerFrame() const { return m_bits; }
  int WordsPerFrame() const { return m_bits / 16; }
  // WordsPerFrame() words in, 320 samples out (rounded, saturated, two lowest bits cleared).
  // Returns false when the frame was found corrupt (the output then repeats or silences).
  bool DecodeFrame(const int16_t* words, int16_t* pcm, bool frameError);
  // Decodes the coefficients only (scaled back to the transform's level); returns false when corrupt.
  bool DecodeCoefs(const int16_t* words, float* coefs, bool frameError);

 private:
  int NextRandom();

  int m_bits;
  float m_oldCoefs[kCodedCoefs] = {};
  uint16_t m_seed[4] = {1, 1, 1, 1};
  MltSynthesis m_mlt;
};

}  // namespace g7221
