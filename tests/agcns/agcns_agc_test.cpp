// Gain control and the AgcAns frame path.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "agc_ans.h"
#include "log_writer.h"
#include "signals.h"

using namespace agcns_test;

namespace {

// Rounds and clamps before narrowing to short, so 30000 at gain 2 becomes 32767 instead of
// wrapping to a negative sample.
std::vector<short> Scaled(const std::vector<short>& x, double gain) {
  std::vector<short> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) y[i] = static_cast<short>(std::clamp(std::lround(x[i] * gain), -32768L, 32767L));
  return y;
}

// Active-speech level (dBFS) of frames whose level is within 10 dB of the loudest stretch.
double ActiveLevelDb(const std::vector<short>& x, size_t begin, size_t end) {
  double maxDb = -200;
  for (size_t f = begin; f + 320 <= end; f += 320) maxDb = std::max(maxDb, Db(Power(x, f, f + 320)));
  double sum = 0;
  int n = 0;
  for (size_t f = begin; f + 320 <= end; f += 320) {
    const double p = Power(x, f, f + 320);
    if (Db(p) > maxDb - 15) {
      sum += p;
      ++n;
    }
  }
  // Averages power, not decibels, over the frames kept. The divisor of at least 1 covers a range
  // shorter than one frame, and subtracting the power of a constant 32768 makes the result
  // relative to full scale.
  return Db(sum / std::max(n, 1)) - Db(32768.0 * 32768.0);
}

}  // namespace

TEST(Agc, SpeechAtMinus30ConvergesTowardTheTargetWithinTheMaximumGain) {
  const auto speech = LoadSpeech();
  ASSERT_FALSE(speech.empty());
  const double level = ActiveLevelDb(speech, 0, speech.size());
  // The level difference becomes an amplitude factor, hence the 20: speech at -20 dBFS needs -10
  // dB, a factor of about 0.316.
  const auto quiet = Scaled(speech, std::pow(10.0, (-30.0 - level) / 20.0));
  AgcAns proc(16000, 20, false, true);
  ASSERT_TRUE(proc.SetAgc(-10, -4, 14));  // preset 1
  std::vector<short> out(quiet.size());
  double gain = 0;
  // The same processor hears the speech six times, so its gain carries over from pass to pass.
  // Each pass overwrites the output, which leaves only the last one for the level check below.
  for (int pass = 0; pass < 6; ++pass) {
    for (size_t f = 0; f + 320 <= quiet.size(); f += 320) ASSERT_TRUE(proc.Process(&quiet[f], &out[f], 320));
    EXPECT_LE(proc.Agc()->GainDb(), 14.0 + 1e-9);
    // Compares with the highest gain seen after earlier passes, so a dip of up to 3 dB is
    // accepted.
    EXPECT_GE(proc.Agc()->GainDb(), gain - 3.0) << "the gain keeps rising over the passes, pass " << pass;
    gain = std::max(gain, proc.Agc()->GainDb());
  }
  const double outLevel = ActiveLevelDb(out, 0, out.size());
  std::printf("agc preset 1: input -30.0 dBFS, gain %.2f dB, output %.2f dBFS (target -10, limited to +14 dB)\n",
              proc.Agc()->GainDb(), outLevel);
  EXPECT_GT(proc.Agc()->GainDb(), 10.0);
  // A gain between 10 and 14 dB lifts -30 dBFS to between -20 and -16, so the target of -10 stays
  // out of reach and the output must follow the gain.
  EXPECT_NEAR(outLevel, -30.0 + proc.Agc()->GainDb(), 2.0);
  EXPECT_GT(outLevel, -20.0);
  EXPECT_LE(outLevel, -10.0 + 1.0);
}

TEST(Agc, BurstAboveThePeakLimitLowersTheGainAndNeverWraps) {
  AgcStage agc(16000, 320, -10, -4, 14);
  // Settle on speech-like loud input first.
  const auto speech = LoadSpeech();
  std::vector<short> frame(320);
  // At most 100 frames, two seconds at 16 kHz.
  for (size_t f = 0; f + 320 <= std::min<size_t>(speech.size(), 320 * 100); f += 320) {
    std::copy(&speech[f], &speech[f] + 320, frame.begin());
    agc.Process(frame.data(), 320);
  }
  const double before = agc.GainDb();
  auto burst = Tone(700, 30000, 320);
  const auto original = burst;
  ASSERT_TRUE(agc.Process(burst.data(), 320));
  int above = 0;
  for (size_t i = 0; i < burst.size(); ++i) {
    // A sample that overflowed its 16 bits would come back with the opposite sign, which is what
    // this looks for.
    EXPECT_FALSE((original[i] > 0 && burst[i] < 0) || (original[i] < 0 && burst[i] > 0)) << "wrapped at " << i;
    if (std::abs(static_cast<int>(burst[i])) > AgcStage::kPeakLimit) ++above;
  }
  // Without a sample above the limit the two checks that follow would prove nothing.
  ASSERT_GT(above, 0);
  EXPECT_DOUBLE_EQ(agc.ClipPenaltyDb(), 0.5 * above) << "0.5 dB per sample above the limit";
  // Ten samples above the limit cost 5 dB, and the gain must then have fallen by at least 4.5 dB;
  // the half decibel is slack for its other movement in the frame.
  EXPECT_LE(agc.GainDb(), before - 0.5 * above + 0.5);
}

TEST(Agc, SilenceDriftsToTheMinimumGain) {
  AgcAns proc(16000, 20, false, true);
  std::vector<short> zeros(320, 0), out(320);
  // 750 frames of 20 ms are 15 seconds of silence. SetAgc is not called, so the expected -4 dB
  // comes from the processor's initial settings.
  for (int f = 0; f < 50 * 15; ++f) ASSERT_TRUE(proc.Process(zeros.data(), out.data(), 320));
  EXPECT_NEAR(proc.Agc()->GainDb(), -4.0, 0.3);
}

TEST(AgcAns, RejectsWrongFrameLengthWithOneLogLineAndUntouchedOutput) {
  AgcAns proc(16000, 20, true, true);
  std::FILE* capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  AgcAnsLog().SetDebuggerStream(capture);
  // The output is filled with 7 so that a write shows, and both buffers are longer than the
  // refused 319 samples.
  std::vector<short> in(400, 1000), out(400, 7);
  EXPECT_FALSE(proc.Process(in.data(), out.data(), 319));
  // The log must leave the capture file before that file is closed below.
  AgcAnsLog().SetDebuggerStream(stderr);
  EXPECT_EQ(out, std::vector<short>(400, 7));
  std::fflush(capture);
  std::rewind(capture);
  std::string text;
  for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(capture);
  // One message (the audio log style may put a time line before it).
  size_t count = 0;
  for (size_t at = text.find("refused"); at != std::string::npos; at = text.find("refused", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << text;
  EXPECT_NE(text.find("319"), std::string::npos);
}

TEST(AgcAns, SetAgcOutOfRangeRefusesTheProcessersFrames) {
  struct Case {
    double target, minGain, maxGain;
    bool ok;
  };
  // The refused cases each break one rule: target below or above its range, minimum above maximum,
  // minimum below -40, maximum above 40. The last case sits on the limits and passes.
  for (Case c : {Case{-10, -4, 14, true}, Case{-51, -4, 14, false}, Case{1, -4, 14, false}, Case{-10, 5, 4, false},
                 Case{-10, -41, 14, false}, Case{-10, -4, 41, false}, Case{-50, -40, 40, true}}) {
    AgcAns proc(16000, 20, false, true);
    EXPECT_EQ(proc.SetAgc(c.target, c.minGain, c.maxGain), c.ok) << c.target << " " << c.minGain << " " << c.maxGain;
    std::vector<short> in(320, 500), out(320, 3);
    EXPECT_EQ(proc.Process(in.data(), out.data(), 320), c.ok);
    if (!c.ok) {
      EXPECT_EQ(out, std::vector<short>(320, 3));
    }
  }
}

TEST(AgcAns, InvalidSetupRefusesEveryFrame) {
  for (auto [rate, ms] : {std::pair{44100, 20}, std::pair{16000, 10}}) {
    AgcAns proc(rate, ms, true, true);
    std::vector<short> in(2000, 1), out(2000, 4);
    EXPECT_FALSE(proc.init_ans(1));
    // The lengths include 882 and 160, the true frame sizes of the two setups, so the refusal
    // cannot be blamed on the length alone.
    for (int n : {160, 320, 441, 882}) EXPECT_FALSE(proc.Process(in.data(), out.data(), n));
    EXPECT_EQ(out, std::vector<short>(2000, 4));
  }
}

TEST(AgcAns, BothStagesOffOnlyRemovesDc) {
  AgcAns proc(16000, 20, false, false);
  const auto tone = Tone(1000, 8000, 320 * 20);
  std::vector<short> out(tone.size());
  for (size_t f = 0; f < tone.size(); f += 320) ASSERT_TRUE(proc.Process(&tone[f], &out[f], 320));
  // Skips the first ten frames, where the filter is still settling; a factor of 0.99 is about
  // -0.09 dB.
  EXPECT_NEAR(Db(Power(out, 3200, 6400)) - Db(Power(tone, 3200, 6400)), 20 * std::log10(0.99), 0.1);
}

TEST(AgcAns, EightKilohertzThirtyMillisecondFrames) {
  AgcAns proc(8000, 30, true, true);
  EXPECT_EQ(proc.FrameSamples(), 240);
  const auto noise = WhiteNoise(2000, 240 * 50, 12);
  std::vector<short> out(noise.size());
  for (size_t f = 0; f < noise.size(); f += 240) ASSERT_TRUE(proc.Process(&noise[f], &out[f], 240));
  // Compares the last 20 of 50 frames, after 0.9 seconds to adapt. Gain control is on too, so the
  // 3 dB is the net reduction of both stages.
  EXPECT_LT(Db(Power(out, 240 * 30, 240 * 50)), Db(Power(noise, 240 * 30, 240 * 50)) - 3.0);
}
