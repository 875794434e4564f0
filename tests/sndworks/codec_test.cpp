/*
 * Checks the table of codec formats, the encoders and decoders opened from it, the G.711
 * conversions and the AMR-WB decoder's handling of damaged frames. The codec tests open an
 * AudioCodec by format id, once to encode and once to decode, push blocks of the row's PCM size
 * through and compare the byte counts, where 0 stands for a refusal. The G.722.1 coder and spandsp
 * are optional, so the tests that depend on them are skipped or left out of the build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "amrwb_codec.h"
#include "audio_codec.h"
#include "codec_format.h"
#include "g711.h"
#include "g7221_port.h"
#include "wav_file.h"

#ifdef HAVE_SPANDSP
#include <spandsp.h>
#endif

namespace {

// The file is read on the first call and kept. A block is 320 samples starting at sample frame *
// 320; the caller must choose a frame that lies inside the recording, as the index is not checked.
std::vector<uint8_t> SpeechBlock(size_t frame) {
  static WavData speech;
  if (speech.samples.empty()) {
    EXPECT_TRUE(ReadWav(SPEECH_FIXTURE, speech));
  }
  std::vector<uint8_t> pcm(640);
  std::memcpy(pcm.data(), &speech.samples[frame * 320], 640);
  return pcm;
}

TEST(CodecRegistry, OfferedRowsAndLookups) {
  ASSERT_EQ(GetOfferedFormatCount(), 4);
  const uint8_t ids[] = {6, 7, 8, 12};
  const char* names[] = {"G.722.1,24 kbps", "G.722.1,32 kbps", "G.722.2, 6.60 kbps", "Speex 1.2, 28 kbps"};
  for (int i = 0; i < 4; ++i) {
    const AudioCodecFormat* f = GetOfferedFormat(i);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->formatId, ids[i]);
    EXPECT_STREQ(f->name, names[i]);
  }
  EXPECT_EQ(GetOfferedFormat(4), nullptr);
  // Lookup by id also finds rows that are not offered, such as 1 and 4, while 13 and 255 have no
  // row.
  EXPECT_EQ(FindCodecFormat(13), nullptr);
  EXPECT_EQ(FindCodecFormat(255), nullptr);
  EXPECT_EQ(FindCodecFormat(6)->pcmBytes, 640u);
  EXPECT_EQ(FindCodecFormat(4)->pcmBytes, 480u);
  EXPECT_STREQ(FindCodecFormat(1)->name, " 8K Lossless,125 kbps");
  const WAVEFORMATEX in = PcmFormatOf(*FindCodecFormat(4));
  EXPECT_EQ(in.nSamplesPerSec, 8000u);
  EXPECT_EQ(in.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(in.nBlockAlign, 2);
  EXPECT_EQ(in.wBitsPerSample, 16);

  AudioCodec c;
  WAVEFORMATEX f{};
  EXPECT_EQ(c.OpenById(13, true, f), 0);
  EXPECT_EQ(c.Open(13, true, f), 0);
}

TEST(CodecRegistry, FrameSizesPerFormat) {
  struct Case {
    uint8_t id;
    uint32_t bytes;
    int firstByte;  // -1: any
  } cases[] = {{8, 18, 0x04}, {9, 33, 0x14}, {10, 47, 0x2C}, {11, 61, 0x44}, {12, 70, -1}, {4, 240, -1}, {5, 240, -1}, {0, 640, -1}, {1, 320, -1}};
  // The first byte of an AMR-WB frame holds the mode from bit 3 up and the quality flag 4: 0x2C is
  // (5 << 3) | 4, so id 10 uses mode 5.
  for (const auto& c : cases) {
    AudioCodec enc, dec;
    WAVEFORMATEX f{};
    ASSERT_EQ(enc.OpenById(c.id, true, f), 1) << int(c.id);
    ASSERT_EQ(dec.OpenById(c.id, false, f), 1) << int(c.id);
    const uint32_t block = FindCodecFormat(c.id)->pcmBytes;
    std::vector<uint8_t> out(1024);
    for (size_t frame = 40; frame < 50; ++frame) {
      auto pcm = SpeechBlock(frame);
      EXPECT_EQ(enc.Encode(pcm.data(), block - 1, out.data(), 1024), 0u);
      const uint32_t n = enc.Encode(pcm.data(), block, out.data(), 1024);
      ASSERT_EQ(n, c.bytes) << int(c.id);
      if (c.firstByte >= 0) {
        EXPECT_EQ(out[0], c.firstByte) << int(c.id);
      }
      std::vector<short> pcmOut(512);
      EXPECT_EQ(dec.Decode(out.data(), n, pcmOut.data(), 1024), block) << int(c.id);
      EXPECT_EQ(enc.Encode(pcm.data(), block, out.data(), n - 1), 0u) << "must not write past the capacity";
    }
  }
}

TEST(CodecRegistry, CopyRowsNeverExceedOneBlock) {
  AudioCodec enc, dec;
  WAVEFORMATEX f{};
  ASSERT_EQ(enc.OpenById(0, true, f), 1);
  ASSERT_EQ(dec.OpenById(0, false, f), 1);
  std::vector<uint8_t> in(1000, 0x11), out(2000, 0xEE);
  // The encoder takes one block out of a longer input, while the decoder below refuses the 1000
  // bytes and leaves the output alone.
  EXPECT_EQ(enc.Encode(in.data(), 1000, out.data(), 2000), 640u);
  EXPECT_EQ(out[640], 0xEE);
  std::vector<short> pcm(1000, 0x7777);
  EXPECT_EQ(dec.Decode(in.data(), 1000, pcm.data(), 2000), 0u);
  EXPECT_EQ(pcm[0], 0x7777);
  EXPECT_EQ(dec.Decode(in.data(), 640, pcm.data(), 2000), 640u);
  EXPECT_EQ(pcm[320], 0x7777);
}

TEST(CodecRegistry, G7231RowsOpenAndConvertNothing) {
  for (uint8_t id : {2, 3}) {
    AudioCodec enc, dec;
    WAVEFORMATEX f{};
    ASSERT_EQ(enc.OpenById(id, true, f), 1);
    ASSERT_EQ(dec.OpenById(id, false, f), 1);
    std::vector<uint8_t> buf(1024);
    std::vector<short> pcm(512);
    // Opening succeeds on these rows, so success there is no sign that data will come out; a
    // caller has to look at the 0 returned here.
    EXPECT_EQ(enc.Encode(buf.data(), 480, buf.data(), 1024), 0u);
    EXPECT_EQ(dec.Decode(buf.data(), 24, pcm.data(), 1024), 0u);
  }
}

TEST(CodecRegistry, G7221RowsFailCleanlyWithoutTheCoder) {
  if (GetG7221Factory()) GTEST_SKIP() << "G.722.1 coder present";
  for (uint8_t id : {6, 7}) {
    AudioCodec c;
    WAVEFORMATEX f{};
    EXPECT_EQ(c.OpenById(id, true, f), 0);
    EXPECT_FALSE(c.IsOpen());
    std::vector<uint8_t> buf(1024);
    EXPECT_EQ(c.Encode(buf.data(), 640, buf.data(), 1024), 0u);
  }
}

TEST(G711, RoundTripIsIdempotentOnCodes) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(LinearToAlaw(AlawToLinear(static_cast<uint8_t>(code))), code);
    const uint8_t u = LinearToUlaw(UlawToLinear(static_cast<uint8_t>(code)));
    // 0x7F and 0xFF both mean zero in u-law.
    if (code != 0x7F) {
      // This includes 0xFF: the encoder turns zero into 0xFF, so 0x7F alone cannot come back as
      // itself.
      EXPECT_EQ(u, code);
    }
  }
}

#ifdef HAVE_SPANDSP
TEST(G711, AgreesWithSpandspOnEveryInputAndCode) {
  // The counter is an int because an int16_t can never exceed 32767 and the loop would not end.
  for (int v = -32768; v <= 32767; ++v) {
    ASSERT_EQ(LinearToAlaw(static_cast<int16_t>(v)), linear_to_alaw(v)) << v;
    ASSERT_EQ(LinearToUlaw(static_cast<int16_t>(v)), linear_to_ulaw(v)) << v;
  }
  for (int c = 0; c < 256; ++c) {
    ASSERT_EQ(AlawToLinear(static_cast<uint8_t>(c)), alaw_to_linear(static_cast<uint8_t>(c))) << c;
    ASSERT_EQ(UlawToLinear(static_cast<uint8_t>(c)), ulaw_to_linear(static_cast<uint8_t>(c))) << c;
  }
}
#endif

TEST(AmrWb, HeaderClaimingMoreThanThePayloadIsALostFrame) {
  // An 18-byte frame whose header names mode 8 (61 bytes): decoded as a lost frame from exactly
  // the bytes given (the sanitizer build catches any read past them).
  AmrWbDecoder a, b;
  std::unique_ptr<uint8_t[]> frame(new uint8_t[18]);
  std::memset(frame.get(), 0x5A, 18);
  frame[0] = 0x44;
  std::vector<short> pa(320), pb(320);
  // 0x44 is (8 << 3) | 4. Decoding changes a decoder's state, so two fresh ones are used and equal
  // output means equal treatment.
  a.Decode(frame.get(), 18, pa.data(), 0);
  const uint8_t lost = (14 << 3) | 4;
  b.Decode(&lost, 1, pb.data(), 0);
  EXPECT_EQ(pa, pb);
}

TEST(Decoders, RandomFramesNeverCrash) {
  std::mt19937 rng(11);
  // Ids 2 and 3 are left out because they convert nothing, 6 and 7 because their coder may be
  // absent.
  for (uint8_t id : {0, 1, 4, 5, 8, 9, 10, 11, 12}) {
    AudioCodec dec;
    WAVEFORMATEX f{};
    ASSERT_EQ(dec.OpenById(id, false, f), 1);
    const uint32_t block = FindCodecFormat(id)->pcmBytes;
    // One decoder takes all 10000 frames, so state spoilt by earlier ones is tried as well. The
    // fixed seed makes a failure repeatable.
    for (int i = 0; i < 10000; ++i) {
      const size_t len = rng() % 200;
      std::unique_ptr<uint8_t[]> frame(new uint8_t[len + 1]);
      for (size_t j = 0; j < len; ++j) frame[j] = static_cast<uint8_t>(rng());
      std::vector<short> out(block / 2 + 8, 0);
      const uint32_t n = dec.Decode(frame.get(), static_cast<uint32_t>(len), out.data(), block);
      ASSERT_LE(n, block) << int(id);
    }
  }
}

}  // namespace
