// G.722.1 behind the codec registry: formats 6 (24 kbit/s) and 7 (32 kbit/s).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_codec.h"
#include "sndworks_glue.h"

namespace {

// At 16000 Hz a 1000 Hz tone has 16 samples a period, so a 320-sample frame holds 20 whole periods
// and the tone runs on without a jump between frames. Each frame gives 640 bytes, low byte first.
std::vector<uint8_t> TonePcmBytes(int frames) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < frames * 320; ++i) {
    const auto s = static_cast<int16_t>(std::lround(6000 * std::sin(2 * M_PI * 1000 * i / 16000.0)));
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return bytes;
}

struct RowCase {
  uint8_t id;
  uint32_t codedBytes;
};

class G7221Registry : public ::testing::TestWithParam<RowCase> {
 protected:
  // Runs before every parameterised case, so registration may be repeated within one process.
  void SetUp() override { RegisterBuiltInCoders(); }
};

}  // namespace

TEST_P(G7221Registry, EncodesAFrameIntoTheRowsCodedBytes) {
  AudioCodec enc;
  WAVEFORMATEX f{};
  ASSERT_EQ(enc.OpenById(GetParam().id, true, f), 1);
  EXPECT_EQ(f.nSamplesPerSec, 16000u);
  const auto pcm = TonePcmBytes(1);
  // The 0xAA fill marks untouched bytes: it shows that a refused call writes nothing at the start
  // and that a good one stops at the frame's end.
  std::vector<uint8_t> out(1024, 0xAA);
  EXPECT_EQ(enc.Encode(pcm.data(), 639, out.data(), 1024), 0u) << "short of one block";
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(enc.Encode(pcm.data(), 640, out.data(), 1024), GetParam().codedBytes);
  EXPECT_EQ(out[GetParam().codedBytes], 0xAA) << "nothing written past the frame";
}

TEST_P(G7221Registry, DecodesFramesOfAtLeastTheBlockAlign) {
  AudioCodec enc, dec;
  WAVEFORMATEX f{};
  ASSERT_EQ(enc.OpenById(GetParam().id, true, f), 1);
  ASSERT_EQ(dec.OpenById(GetParam().id, false, f), 1);
  const auto pcm = TonePcmBytes(10);
  std::vector<uint8_t> coded(1024);
  std::vector<short> out(640, 0x1111);
  // One byte short of a coded frame (59 for format 6) must return 0 and leave the 0x1111 fill in
  // place.
  EXPECT_EQ(dec.Decode(coded.data(), GetParam().codedBytes - 1, out.data(), 1280), 0u);
  EXPECT_EQ(out[0], 0x1111);
  double energy = 0;
  for (int fr = 0; fr < 10; ++fr) {
    const uint32_t n = enc.Encode(&pcm[fr * 640], 640, coded.data(), 1024);
    ASSERT_EQ(n, GetParam().codedBytes);
    ASSERT_EQ(dec.Decode(coded.data(), n, out.data(), 1280), 640u);
    for (int i = 0; i < 320; ++i) {
      // The low two bits of each decoded sample are clear, so samples are multiples of 4; this
      // holds for negative values in two's complement as well.
      EXPECT_EQ(out[i] & 3, 0);
      // The first two frames are left out because the overlapping transform has yet to settle.
      // That leaves 8 of the 10 frames, hence the 8 * 320 in the mean below.
      if (fr >= 2) energy += static_cast<double>(out[i]) * out[i];
    }
  }
  // The tone comes back at its level (rms 6000 / sqrt(2)).
  EXPECT_NEAR(20 * std::log10(std::sqrt(energy / (8 * 320)) / (6000 / std::sqrt(2.0))), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, G7221Registry, ::testing::Values(RowCase{6, 60}, RowCase{7, 80}),
                         [](const auto& info) { return "Format" + std::to_string(info.param.id); });
