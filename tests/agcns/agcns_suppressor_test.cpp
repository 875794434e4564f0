// Noise suppression levels and speech in noise.
#include <gtest/gtest.h>

#include <cstdio>

#include "agc_ans.h"
#include "noise_suppressor.h"
#include "signals.h"

using namespace agcns_test;

namespace {

// Runs `in` through a suppressor of `level` in 320-sample frames; output is half a frame late.
std::vector<short> Suppress(const std::vector<short>& in, int level) {
  NoiseSuppressor ns(16000, 320, level);
  EXPECT_EQ(ns.DelaySamples(), 160);
  std::vector<short> out(in.size());
  for (size_t f = 0; f + 320 <= in.size(); f += 320) ns.Process(&in[f], &out[f]);
  return out;
}

struct LevelCase {
  int processerLevel;  // 1..4; the suppressor is configured with level - 1
  double floorDb;
};

class SuppressionLevel : public ::testing::TestWithParam<LevelCase> {};

}  // namespace

TEST_P(SuppressionLevel, SteadyNoiseIsReducedNearButNotBeyondTheFloor) {
  const auto noise = WhiteNoise(1000, 16000 * 6, 21);
  const auto out = Suppress(noise, GetParam().processerLevel - 1);
  // After four seconds of convergence, over the last two (output delayed by half a frame).
  const double reduction = Db(Power(noise, 16000 * 4 - 160, 16000 * 6 - 160)) - Db(Power(out, 16000 * 4, 16000 * 6));
  std::printf("level %d: white noise reduced by %.2f dB (floor %.2f dB)\n", GetParam().processerLevel, reduction,
              GetParam().floorDb);
  EXPECT_LE(reduction, GetParam().floorDb + 0.1);
  EXPECT_GE(reduction, GetParam().floorDb - 2.5);
}

INSTANTIATE_TEST_SUITE_P(Levels, SuppressionLevel,
                         ::testing::Values(LevelCase{1, 9.0}, LevelCase{2, 12.01}, LevelCase{3, 15.02},
                                           LevelCase{4, 18.03}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.processerLevel); });

TEST(Suppressor, FloorGainFollowsTheLevel) {
  struct Case {
    int level;
    double floorDb;
  };
  for (Case c : {Case{0, -9.0}, Case{3, -18.03}, Case{-5, -9.0}, Case{29, -96.0}, Case{40, -96.0}}) {
    NoiseSuppressor ns(16000, 320, c.level);
    EXPECT_NEAR(20 * std::log10(ns.FloorGain()), c.floorDb, 1e-9) << c.level;
  }
}

// Speech plus white noise at 10 dB SNR (over the active speech): the noise in pauses is reduced close
// to the floor, the active speech keeps its level.
TEST(Suppressor, SpeechInNoise) {
  const auto speech = LoadSpeech();
  ASSERT_GE(speech.size(), 16000u * 3);
  // Active and pause frames from the clean speech.
  std::vector<bool> active(speech.size() / 320);
  double activePower = 0;
  int activeCount = 0;
  for (size_t f = 0; f < active.size(); ++f) {
    const double p = Power(speech, f * 320, f * 320 + 320);
    active[f] = Db(p) > Db(Power(speech, 0, speech.size())) - 35;
    if (active[f]) {
      activePower += p;
      ++activeCount;
    }
  }
  ASSERT_GT(activeCount, 20);
  activePower /= activeCount;
  // Two seconds of noise first so the estimate has settled, then the speech.
  const size_t lead = 16000 * 2;
  const auto noise = WhiteNoise(std::sqrt(activePower / 10.0), lead + speech.size(), 5);
  std::vector<short> mixed(noise.size());
  for (size_t i = 0; i < mixed.size(); ++i) {
    const int s = i >= lead ? speech[i - lead] : 0;
    mixed[i] = static_cast<short>(std::clamp(s + noise[i], -32768, 32767));
  }
  AgcAns proc(16000, 20, true, false);
  ASSERT_TRUE(proc.init_ans(3));  // processer level 4: floor -18.03 dB
  std::vector<short> out(mixed.size());
  for (size_t f = 0; f + 320 <= mixed.size(); f += 320) ASSERT_TRUE(proc.Process(&mixed[f], &out[f], 320));
  const size_t delay = static_cast<size_t>(proc.Suppressor()->DelaySamples());

  double noiseIn = 0, noiseOut = 0, speechIn = 0, speechOut = 0;
  int pauses = 0, actives = 0;
  for (size_t f = 1; f + 1 < active.size(); ++f) {
    // A pause frame counts with two pause frames on each side (the transform and the decision-directed
    // estimate spread speech into the neighbouring frames).
    const size_t at = lead + f * 320;
    const bool quiet = f >= 2 && f + 2 < active.size() && !active[f] && !active[f - 1] && !active[f - 2] &&
                       !active[f + 1] && !active[f + 2];
    if (quiet) {
      noiseIn += Power(noise, at, at + 320);
      noiseOut += Power(out, at + delay, at + delay + 320);
      ++pauses;
    } else if (active[f]) {
      speechIn += Power(speech, f * 320, f * 320 + 320);
      speechOut += Power(out, at + delay, at + delay + 320);
      ++actives;
    }
  }
  ASSERT_GT(pauses, 10);
  const double pauseReduction = Db(noiseIn) - Db(noiseOut);
  const double speechChange = Db(speechOut / actives) - Db(speechIn / actives);
  std::printf("speech in noise (10 dB SNR, level 4): noise in pauses -%.2f dB, active speech %+.2f dB\n",
              pauseReduction, speechChange);
  EXPECT_GT(pauseReduction, 16.0);
  EXPECT_LE(pauseReduction, 18.03 + 0.5);
  // Speech keeps its level within half a decibel while the pauses are lowered that far.
  EXPECT_NEAR(speechChange, 0.0, 0.5);
}

TEST(Suppressor, InstancesAreIndependentAndRepeatable) {
  const auto noise = WhiteNoise(3000, 320 * 30, 8);
  const auto other = WhiteNoise(500, 320 * 30, 9);
  NoiseSuppressor a(16000, 320, 2), b(16000, 320, 2), c(16000, 320, 2);
  std::vector<short> oa(320), ob(320), oc(320);
  for (int f = 0; f < 30; ++f) {
    c.Process(&other[f * 320], oc.data());
    a.Process(&noise[f * 320], oa.data());
    b.Process(&noise[f * 320], ob.data());
    ASSERT_EQ(oa, ob) << f;
  }
}
