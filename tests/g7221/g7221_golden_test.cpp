// The coder's output on the speech fixture, kept as golden files: the bitstream stays bit-identical
// at both rates and the decoded speech within one step of the stored decode, whatever form the
// transform takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g7221_core.h"
#include "g7221_mlt.h"
#include "wav_file.h"

using namespace g7221;

namespace {

// A file that cannot be opened fails an EXPECT, which does not stop the test, and yields an empty
// vector. Callers therefore have to compare sizes before they index the result.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<int16_t> Speech() {
  WavData wav;
  std::string error;
  EXPECT_TRUE(ReadWav(SPEECH_FIXTURE, wav, &error)) << error;
  // Rounds the length up to whole frames and fills with zeros, so the tail of the fixture is coded
  // too: 321 samples become (321 + 319) / 320 * 320 = 640, while 320 stay 320.
  wav.samples.resize((wav.samples.size() + 319) / 320 * 320, 0);
  return wav.samples;
}

std::vector<uint8_t> Encode(int rate, const std::vector<int16_t>& pcm) {
  EncoderCore enc(rate);
  // A 20 ms frame takes rate / 50 bits, so rate / 800 words of 16 bits: 30 words (60 bytes) at
  // 24000 and 40 words (80 bytes) at 32000.
  std::vector<int16_t> words(size_t(rate / 800));
  std::vector<uint8_t> out;
  for (size_t pos = 0; pos + 320 <= pcm.size(); pos += 320) {
    enc.EncodeFrame(&pcm[pos], words.data());
    for (int16_t w : words) {
      // Low byte first, whatever the byte order of the host. The decode test below joins the bytes
      // in the same order.
      out.push_back(uint8_t(w & 0xFF));
      out.push_back(uint8_t((w >> 8) & 0xFF));
    }
  }
  return out;
}

}  // namespace

TEST(G7221Golden, BitstreamOfTheFixtureIsUnchanged) {
  const std::vector<int16_t> pcm = Speech();
  for (int rate : {24000, 32000}) {
    SCOPED_TRACE(rate);
    const std::vector<uint8_t> golden =
        ReadFile(std::string(G7221_GOLDEN_DIR) + "/speech16k_" + std::to_string(rate / 1000) + "k.bit");
    const std::vector<uint8_t> coded = Encode(rate, pcm);
    // Has to be fatal: the loop below indexes `golden` with positions taken from `coded`.
    ASSERT_EQ(coded.size(), golden.size());
    size_t differing = 0;
    for (size_t i = 0; i < coded.size(); ++i) differing += coded[i] != golden[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST(G7221Golden, DecodedSpeechWithinOneStep) {
  const std::vector<uint8_t> bits = ReadFile(std::string(G7221_GOLDEN_DIR) + "/speech16k_24k.bit");
  const std::vector<uint8_t> golden = ReadFile(std::string(G7221_GOLDEN_DIR) + "/speech16k_24k_decoded.raw");
  // Each coded frame of 60 bytes decodes to 320 samples, or 640 bytes. This check keeps the reads
  // from `golden` below within its end.
  ASSERT_EQ(bits.size() / 60 * 640, golden.size());
  DecoderCore dec(24000);
  std::vector<int16_t> words(30), frame(320);
  int largest = 0;
  for (size_t f = 0; f < bits.size() / 60; ++f) {
    // The bytes are widened to int before the shift, and the final cast restores the sign: 0xFF,
    // 0xFF gives 65535, which becomes -1.
    for (size_t i = 0; i < 30; ++i) words[i] = int16_t(bits[f * 60 + 2 * i] | (bits[f * 60 + 2 * i + 1] << 8));
    dec.DecodeFrame(words.data(), frame.data(), false);
    for (size_t i = 0; i < 320; ++i) {
      const size_t at = (f * 320 + i) * 2;
      const int expected = int16_t(golden[at] | (golden[at + 1] << 8));
      largest = std::max(largest, std::abs(frame[i] - expected));
    }
  }
  EXPECT_LE(largest, 1);
}

// The fast transform against the definition on random and edge inputs.
TEST(G7221Mlt, DctIVEqualsItsDefinition) {
  // Trial 0 is a unit impulse on the first sample, trial 1 a full-scale negative one on the last,
  // and trials 2 and 3 are sine mixtures computed from n and the trial number, so each run sees
  // the same input.
  std::vector<double> in(kFrameSamples), out(kFrameSamples);
  for (int trial = 0; trial < 4; ++trial) {
    for (int n = 0; n < kFrameSamples; ++n)
      in[size_t(n)] = trial == 0 ? (n == 0 ? 1.0 : 0.0)
                    : trial == 1 ? (n == kFrameSamples - 1 ? -32768.0 : 0.0)
                                 : std::sin(0.37 * n * trial) * 20000.0 + std::cos(1.3 * n) * 300.0;
    DctIV(in.data(), out.data());
    double largest = 0.0;
    for (int k = 0; k < kFrameSamples; ++k) {
      double sum = 0.0;
      for (int n = 0; n < kFrameSamples; ++n)
        sum += std::cos(M_PI / kFrameSamples * (n + 0.5) * (k + 0.5)) * in[size_t(n)];
      // The factor sqrt(2 / N) makes the transform orthonormal. The direct sum lacks it, so it is
      // applied here before comparing.
      largest = std::max(largest, std::fabs(sum * std::sqrt(2.0 / kFrameSamples) - out[size_t(k)]));
    }
    EXPECT_LT(largest, 1e-8) << "trial " << trial;  // inputs up to 32768: the sum itself rounds at 1e-9
  }
}
