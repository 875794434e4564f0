// Framing, corrupt-frame handling, state and robustness of the G.722.1 encoder and decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "g7221_bits.h"
#include "g7221_core.h"
#include "g7221_decoder.h"
#include "g7221_encoder.h"

using namespace g7221;

namespace {

std::vector<int16_t> Tone(double hz, double amplitude, int samples, double phase = 0.0) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i)
    v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / kSampleRate + phase)));
  return v;
}

// Values are clamped to the 16-bit range before the cast, because a rare large draw would
// otherwise wrap around to the opposite sign. The fixed seed repeats the same samples on each run.
std::vector<int16_t> Noise(double rms, int samples, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d(0.0, rms);
  std::vector<int16_t> v(samples);
  for (auto& s : v) s = static_cast<int16_t>(std::clamp(std::lround(d(gen)), -32768L, 32767L));
  return v;
}

// A frame lasts 20 ms, so its size in 16-bit words is rate / 50 / 16: 24000 gives 30 and 32000
// gives 40.
struct RateCase {
  int rate;
  int words;
};

class G7221Rate : public ::testing::TestWithParam<RateCase> {};

}  // namespace

TEST_P(G7221Rate, FrameHasTheRatesWordCount) {
  G7221Encoder enc(GetParam().rate);
  ASSERT_TRUE(enc.HasCore());
  // More samples and more room than one frame needs, to show that the encoder takes one frame and
  // reports what it used: 400 becomes 320, and 80 becomes 30 or 40.
  const auto pcm = Noise(3000, 400, 1);
  // The pattern marks words the encoder has not touched; the one just after the frame must still
  // hold it.
  std::vector<short> words(80, 0x1234);
  int samples = 400;
  int count = 80;
  ASSERT_TRUE(enc.Encode(pcm.data(), words.data(), samples, count));
  EXPECT_EQ(samples, 320);
  EXPECT_EQ(count, GetParam().words);
  EXPECT_EQ(words[GetParam().words], 0x1234) << "nothing written past the frame";
}

TEST_P(G7221Rate, UnusedBitsOfAQuietFrameAreOnes) {
  // Silence needs only the envelope and the control bits; everything after them is fill.
  EncoderCore enc(GetParam().rate);
  std::vector<int16_t> silence(320, 0);
  std::vector<int16_t> words(GetParam().words);
  enc.EncodeFrame(silence.data(), words.data());
  // With so few bits spent on silence, the whole last word is fill, and the fill is ones. The
  // decoder checks these bits, so a different fill would make it reject the frame.
  EXPECT_EQ(static_cast<uint16_t>(words.back()), 0xFFFF);
  DecoderCore dec(GetParam().rate);
  float coefs[kFrameSamples];
  EXPECT_TRUE(dec.DecodeCoefs(words.data(), coefs, false)) << "our own frame passes the decoder's checks";
}

TEST_P(G7221Rate, DecodedSamplesHaveTheirTwoLowBitsClear) {
  G7221Encoder enc(GetParam().rate);
  G7221Decoder dec(GetParam().rate);
  const auto pcm = Noise(8000, 320 * 20, 2);
  std::vector<short> words(60);
  std::vector<short> out(320);
  for (int f = 0; f < 20; ++f) {
    int samples = 320;
    int count = 60;
    ASSERT_TRUE(enc.Encode(&pcm[f * 320], words.data(), samples, count));
    // Both counts are passed by reference and may be changed by the call, so samples is set again
    // for the decoder. Note that Decode takes the word count before the sample count, the reverse
    // of Encode.
    samples = 320;
    ASSERT_TRUE(dec.Decode(words.data(), out.data(), count, samples, 0));
    for (short s : out) ASSERT_EQ(s & 3, 0);
  }
}

TEST_P(G7221Rate, SameInputGivesTheSameBitsAndInstancesShareNoState) {
  const auto a = Noise(4000, 320 * 6, 3);
  const auto b = Tone(440, 9000, 320 * 6);
  // Codes frame f of the stream with the given encoder. The encoder carries state from frame to
  // frame, so each one must be fed its frames in order, starting at 0.
  auto encodeAll = [&](EncoderCore& enc, const std::vector<int16_t>& pcm, int f) {
    std::vector<int16_t> words(GetParam().words);
    enc.EncodeFrame(&pcm[f * 320], words.data());
    return words;
  };
  EncoderCore alone(GetParam().rate);
  std::vector<std::vector<int16_t>> reference;
  for (int f = 0; f < 6; ++f) reference.push_back(encodeAll(alone, a, f));
  // A second pair of instances, interleaved with an unrelated stream, gives the same bits.
  EncoderCore first(GetParam().rate);
  EncoderCore other(GetParam().rate);
  for (int f = 0; f < 6; ++f) {
    // The other stream is coded between two frames of the first, so state shared by the instances
    // would change the bits compared below.
    encodeAll(other, b, f);
    EXPECT_EQ(encodeAll(first, a, f), reference[f]) << "frame " << f;
  }
  // Decoders too: the noise fill generator belongs to each instance.
  DecoderCore d1(GetParam().rate), d2(GetParam().rate), d3(GetParam().rate);
  std::vector<int16_t> o1(320), o2(320), o3(320);
  for (int f = 0; f < 6; ++f) {
    d1.DecodeFrame(reference[f].data(), o1.data(), false);
    // The third decoder runs between the two that are compared, on frames shifted by three (f = 4
    // takes frame 1). If the noise generator were shared, its draws would make o1 and o2 differ.
    d3.DecodeFrame(reference[(f + 3) % 6].data(), o3.data(), false);
    d2.DecodeFrame(reference[f].data(), o2.data(), false);
    EXPECT_EQ(o1, o2) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, G7221Rate, ::testing::Values(RateCase{24000, 30}, RateCase{32000, 40}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

// Constructing with 28000 is allowed but yields no core. Each later call must then fail without
// changing the buffers or the counts.
TEST(G7221Wrapper, RateWithoutACoreFailsAndLeavesTheOutputUntouched) {
  G7221Encoder enc(28000);
  EXPECT_FALSE(enc.HasCore());
  std::vector<short> pcm(320, 1000);
  std::vector<short> words(60, 0x5555);
  int samples = 320;
  int count = 60;
  EXPECT_FALSE(enc.Encode(pcm.data(), words.data(), samples, count));
  EXPECT_EQ(words, std::vector<short>(60, 0x5555));
  EXPECT_EQ(samples, 320);
  EXPECT_EQ(count, 60);
  G7221Decoder dec(28000);
  std::vector<short> out(320, 7);
  EXPECT_FALSE(dec.Decode(words.data(), out.data(), count, samples, 0));
  EXPECT_EQ(out, std::vector<short>(320, 7));
}

TEST(G7221Wrapper, TooSmallBuffersAreRefused) {
  G7221Encoder enc(24000);
  G7221Decoder dec(32000);
  std::vector<short> pcm(320, 0);
  std::vector<short> words(60, 0x2222);
  struct Case {
    int samples, words;
  };
  // 59 words would hold the 30 of a frame at 24000, yet the encoder refuses them: it asks for a
  // fixed minimum, and the other tests show that 60 is enough.
  for (Case c : {Case{319, 60}, Case{320, 59}}) {
    // Copies, because the calls take the counts by reference and the message should show the
    // original values.
    int s = c.samples, w = c.words;
    EXPECT_FALSE(enc.Encode(pcm.data(), words.data(), s, w)) << c.samples << " " << c.words;
    EXPECT_EQ(words[0], 0x2222);
  }
  std::vector<short> out(320, 9);
  // The decoder needs the words of its own rate, so 39 is one short of the 40 at 32000.
  for (Case c : {Case{320, 39}, Case{319, 40}}) {
    int s = c.samples, w = c.words;
    EXPECT_FALSE(dec.Decode(words.data(), out.data(), w, s, 0)) << c.samples << " " << c.words;
    EXPECT_EQ(out[0], 9);
  }
}

namespace {

// Frames of a steady tone, coded by our encoder, for the corrupt-frame cases.
std::vector<std::vector<int16_t>> ToneFrames(int rate, int count) {
  // One encoder codes the whole run, so the tone continues across frames and later frames carry
  // the state of earlier ones.
  EncoderCore enc(rate);
  const auto pcm = Tone(1000, 8000, 320 * count);
  std::vector<std::vector<int16_t>> frames;
  for (int f = 0; f < count; ++f) {
    // rate / 800 is the word count of a frame, from 50 frames a second and 16 bits a word: 24000 /
    // 800 = 30.
    std::vector<int16_t> w(rate / 800);
    enc.EncodeFrame(&pcm[f * 320], w.data());
    frames.push_back(w);
  }
  return frames;
}

// A frame whose region powers run above the coded range: region 0 at the top (code 31), region 1
// one step of +11 above it.
std::vector<int16_t> PowerOutOfRangeFrame(int rate) {
  std::vector<int16_t> w(rate / 800, 0);
  FrameBitWriter out(w.data(), rate / 50);
  out.Put(31, 5);
  // Index 12 of the table stands for no change, so index 23 is a step of +11 from a region that is
  // already at the top.
  out.Put(kDiffRegionPowerCodes[1][23], kDiffRegionPowerBits[1][23]);
  // Fills the rest with ones as the encoder does, so the frame is not rejected merely for zeros in
  // its unused bits.
  out.FillWithOnes();
  return w;
}

// A frame at the top power in every region with categorisation control 0: its coefficient codes
// need far more bits than a frame holds.
std::vector<int16_t> RunsOutOfBitsFrame(int rate) {
  std::vector<int16_t> w(rate / 800, 0);
  FrameBitWriter out(w.data(), rate / 50);
  out.Put(31, 5);
  // Index 12 repeats the power of the region before, which keeps each region at the top value set
  // by code 31.
  for (int r = 1; r < kRegions; ++r) out.Put(kDiffRegionPowerCodes[r][12], kDiffRegionPowerBits[r][12]);
  out.Put(0, kCategorizationBits);
  // The remaining bits are random but come from a fixed seed, so the frame is the same on each
  // run.
  std::mt19937 gen(5);
  while (out.Position() < rate / 50) out.PutBit(gen() & 1);
  return w;
}

// Takes the frame by value and clears the lowest bit of its last word, the last bit of the frame:
// 0xFFFF becomes 0xFFFE. This corrupts a frame only if that bit was fill.
std::vector<int16_t> WithUnusedBitCleared(std::vector<int16_t> frame) {
  frame.back() = static_cast<int16_t>(static_cast<uint16_t>(frame.back()) & 0xFFFE);
  return frame;
}

}  // namespace

// The maker gets the rate and a good frame and returns a bad one. It is a plain function pointer,
// so the lambdas passed in below must not capture anything.
struct CorruptCase {
  const char* name;
  std::vector<int16_t> (*make)(int rate, const std::vector<int16_t>& good);
};

class G7221Corrupt : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(G7221Corrupt, RepeatsTheLastGoodFrameOnceThenSilenceThenRecovers) {
  for (int rate : {24000, 32000}) {
    const auto frames = ToneFrames(rate, 6);
    // Precondition of the UnusedBitZero case: if the bit were zero already, clearing it would
    // change nothing and the frame would stay valid.
    ASSERT_EQ(static_cast<uint16_t>(frames[1].back()) & 1, 1) << "the tone frame ends in fill bits";
    DecoderCore dec(rate);
    float good[kFrameSamples], out[kFrameSamples], expected[kFrameSamples];
    ASSERT_TRUE(dec.DecodeCoefs(frames[0].data(), good, false));
    // The second call overwrites good, so the repeat expected below is frame 1, the latest good
    // one, and not frame 0.
    ASSERT_TRUE(dec.DecodeCoefs(frames[1].data(), good, false));
    const auto bad = GetParam().make(rate, frames[2]);
    // False reports the bad frame, but out is filled all the same with the concealment: the last
    // good coefficients first, zeros for the next bad frame in a row.
    EXPECT_FALSE(dec.DecodeCoefs(bad.data(), out, false));
    EXPECT_TRUE(std::equal(out, out + kFrameSamples, good)) << "first corrupt frame repeats the last good one";
    EXPECT_FALSE(dec.DecodeCoefs(bad.data(), out, false));
    EXPECT_TRUE(std::all_of(out, out + kFrameSamples, [](float c) { return c == 0.0f; })) << "second: silence";
    DecoderCore fresh(rate);
    fresh.DecodeCoefs(frames[3].data(), expected, false);
    EXPECT_TRUE(dec.DecodeCoefs(frames[3].data(), out, false)) << "a good frame recovers";
    double energy = 0.0;
    for (float c : out) energy += c * c;
    // Tells a decoded tone from silence; after two bad frames the decoder must produce real
    // coefficients again at once.
    EXPECT_GT(energy, 1e6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, G7221Corrupt,
    ::testing::Values(CorruptCase{"UnusedBitZero", [](int, const std::vector<int16_t>& g) { return WithUnusedBitCleared(g); }},
                      CorruptCase{"PowerOutOfRange", [](int r, const std::vector<int16_t>&) { return PowerOutOfRangeFrame(r); }},
                      CorruptCase{"RunsOutOfBits", [](int r, const std::vector<int16_t>&) { return RunsOutOfBitsFrame(r); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A loud frame whose tail is all zeros: the coefficient codes run out of bits (were any bits left
// over, their zeros would make the frame corrupt anyway); running out is an error below the coarsest
// control only.
TEST(G7221Decode, RunningOutOfBitsAtTheCoarsestControlIsNotAnError) {
  for (int rate : {24000}) {  // at 32 kbit/s the same envelope leaves bits over
    // 15 is the coarsest control. 0 and 14 must fail on the same envelope, and 14 pins the limit,
    // as it is the nearest control that still counts as an error.
    for (int control : {0, 14, 15}) {
      std::vector<int16_t> w(rate / 800, 0);
      FrameBitWriter out(w.data(), rate / 50);
      out.Put(31, 5);
      for (int r = 1; r < kRegions; ++r) out.Put(kDiffRegionPowerCodes[r][12], kDiffRegionPowerBits[r][12]);
      out.Put(static_cast<uint32_t>(control), kCategorizationBits);
      // A new decoder for each control keeps an earlier corrupt frame from influencing the result.
      DecoderCore dec(rate);
      float coefs[kFrameSamples];
      EXPECT_EQ(dec.DecodeCoefs(w.data(), coefs, false), control == 15) << rate << " control " << control;
    }
  }
}

TEST(G7221Decode, TenThousandRandomFramesDecodeSafely) {
  std::mt19937 gen(77);
  for (int rate : {24000, 32000}) {
    G7221Decoder dec(rate);
    std::vector<short> words(rate / 800);
    std::vector<short> out(320);
    for (int f = 0; f < 5000; ++f) {
      // Keeps the low 16 bits of each draw, so the frames carry no structure and reach the error
      // paths as well.
      for (auto& w : words) w = static_cast<short>(gen());
      int count = static_cast<int>(words.size());
      int samples = 320;
      // The wrapper returns true for corrupt contents too, unlike DecodeCoefs, which reports them
      // with false. Only missing cores and short buffers make it fail in these tests.
      ASSERT_TRUE(dec.Decode(words.data(), out.data(), count, samples, 0));
      for (short s : out) ASSERT_EQ(s & 3, 0);
    }
  }
}

TEST(G7221Decode, FrameErrorFlagRepeatsThenSilences) {
  const auto frames = ToneFrames(24000, 3);
  DecoderCore dec(24000);
  float good[kFrameSamples], out[kFrameSamples];
  dec.DecodeCoefs(frames[0].data(), good, false);
  // Frame 1 itself is intact; the flag alone makes the decoder ignore it and conceal the loss,
  // just as for a frame found corrupt.
  EXPECT_FALSE(dec.DecodeCoefs(frames[1].data(), out, true));
  EXPECT_TRUE(std::equal(out, out + kFrameSamples, good));
  EXPECT_FALSE(dec.DecodeCoefs(frames[1].data(), out, true));
  // The last good frame is repeated once only, so a second flagged frame in a row gives zeros.
  EXPECT_TRUE(std::all_of(out, out + kFrameSamples, [](float c) { return c == 0.0f; }));
}
