#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>
#include <random>
#include <unistd.h>
#include <cstdlib>

#include "aec_core.h"
#include "log_writer.h"
#include "aec_vector.h"
#include "echo_path.h"
#include "echo_scenario.h"
#include "far_aligner.h"
#include "far_signals.h"
#include "filter_bank.h"
#include "qrd_lattice.h"
#include "subband_aec.h"

namespace {

// Runs analysis then synthesis of the canceller's bank with nothing in between.
std::vector<float> BankRoundTrip(const std::vector<float>& in) {
  CSubbandAec sub(1.6, 32, 2048);
  const std::vector<float>& h = sub.Prototype();
  std::vector<float> f(h.rbegin(), h.rend());
  CAnalysisFilterBank ana;
  CSynthesisFilterBank syn;
  EXPECT_TRUE(ana.Init(48, 32, h.data(), int(h.size())));
  EXPECT_TRUE(syn.Init(48, 32, f.data(), int(f.size())));
  CAlignedArray<float> re(48), im(48), out(32), blk(32);
  std::vector<float> result(in.size());
  for (size_t i = 0; i + 32 <= in.size(); i += 32) {
    for (int j = 0; j < 32; ++j) blk[j] = in[i + j];
    ana.Process(blk.Data(), re.Data(), im.Data());
    syn.Process(re.Data(), im.Data(), out.Data());
    for (int j = 0; j < 32; ++j) result[i + j] = out[j];
  }
  return result;
}

}  // namespace


// Measured: delay 353 samples, gain 1.045, SNR 31.1 dB (the aliasing of the 1.5 times
// oversampled bank with its 384-tap prototype). The bound keeps a little margin.
TEST(AecBank, AnalysisThenSynthesisReconstructs) {
  std::vector<int16_t> noise = WhiteNoise(16000, 3000, 5);
  std::vector<float> in(noise.begin(), noise.end());
  std::vector<float> out = BankRoundTrip(in);
  int bestDelay = 0;
  double best = 0;
  for (int d = 0; d < 800; ++d) {
    double c = 0;
    for (size_t i = 2000; i < 12000; ++i) c += double(out[i + d]) * in[i];
    if (std::fabs(c) > best) best = std::fabs(c), bestDelay = d;
  }
  double num = 0, e2 = 0;
  for (size_t i = 2000; i < 12000; ++i) {
    num += double(out[i + bestDelay]) * in[i];
    e2 += double(in[i]) * in[i];
  }
  const double gain = num / e2;
  double err = 0, sig = 0;
  for (size_t i = 2000; i < 12000; ++i) {
    const double e = out[i + bestDelay] - gain * in[i];
    err += e * e;
    sig += gain * gain * double(in[i]) * in[i];
  }
  EXPECT_EQ(bestDelay, 353);
  EXPECT_NEAR(gain, 1.0, 0.06);
  EXPECT_GT(10 * std::log10(sig / err), 30.0);
}

TEST(AecBank, PrototypeLargestTapEqualsEnergy) {
  std::vector<float> h = CSubbandAec::DesignPrototype(48);
  ASSERT_EQ(h.size(), 384u);
  double largest = 0, energy = 0;
  for (float v : h) largest = std::max(largest, double(std::fabs(v))), energy += double(v) * v;
  EXPECT_NEAR(largest, energy, 1e-5 * energy);
  // A low-pass: its response at DC dominates the response half a band width away... and beyond.
  auto response = [&](double f) {
    std::complex<double> s = 0;
    for (size_t n = 0; n < h.size(); ++n) s += double(h[n]) * std::polar(1.0, -2 * M_PI * f * n);
    return std::abs(s);
  };
  EXPECT_LT(response(1.0 / 48), 0.1 * response(0.0));
}

struct InitCase {
  int rate;
  float blockMs;
  int tailMs;
  bool ok;
  int n, tail, s;
};

TEST(AecCoreInit, TableOfSizes) {
  const InitCase cases[] = {
      {16000, 2.0f, 128, true, 32, 2048, 1024}, {8000, 2.0f, 128, true, 16, 1024, 512},
      {16000, 2.0f, 500, true, 32, 4096, 1024}, {16000, 2.0f, 10, true, 32, 512, 1024},
      {44100, 2.0f, 128, false, 0, 0, 0},       {16000, 0.3f, 128, false, 0, 0, 0},
      {16000, 10.5f, 128, false, 0, 0, 0},      {8000, 0.7f, 128, false, 0, 0, 0},
  };
  for (const InitCase& c : cases) {
    CAecCore aec;
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.blockMs << " ms tail " << c.tailMs);
    ASSERT_EQ(aec.Init(c.rate, c.blockMs, c.tailMs), c.ok);
    if (!c.ok) {
      short b[32] = {};
      EXPECT_FALSE(aec.Process(b, b, b, 32));
      continue;
    }
    EXPECT_EQ(aec.BlockSamples(), c.n);
    EXPECT_EQ(aec.TailSamples(), c.tail);
    EXPECT_EQ(aec.DelayLineSize(), c.s);
    EXPECT_EQ(aec.CountdownReload(), 15000);
  }
  CAecCore aec;
  ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
  EXPECT_EQ(aec.Subbands()->Bands(), 48);
  EXPECT_EQ(aec.Subbands()->Stages(), 64);
  EXPECT_EQ(aec.Subbands()->Prototype().size(), 384u);
  int stage = 0, stages = 0;
  aec.GetDelayEstimate(&stage, &stages);
  EXPECT_EQ(stage, -1);
  EXPECT_EQ(stages, 64);
  CAecCore none;
  none.GetDelayEstimate(&stage, &stages);
  EXPECT_EQ(stages, 0);
}

TEST(AecCoreInit, WrongCountChangesNothing) {
  CAecCore a, b;
  ASSERT_TRUE(a.Init(16000, 2.0f, 128));
  ASSERT_TRUE(b.Init(16000, 2.0f, 128));
  std::vector<int16_t> far = WhiteNoise(3200, 2000, 1), nearIn = WhiteNoise(3200, 2000, 2);
  short out[32];
  EXPECT_FALSE(a.Process(far.data(), nearIn.data(), out, 31));
  std::vector<int16_t> outA(3200), outB(3200);
  for (int i = 0; i < 3200; i += 32) {
    ASSERT_TRUE(a.Process(far.data() + i, nearIn.data() + i, outA.data() + i, 32));
    ASSERT_TRUE(b.Process(far.data() + i, nearIn.data() + i, outB.data() + i, 32));
  }
  EXPECT_EQ(outA, outB);
}

TEST(AecVector, ScalarAndSseFormsAgree) {
  if (!aecvec::HasSse()) GTEST_SKIP() << "no vector unit";
  CAlignedArray<float> a(384), b(384), c(384), o1(384), o2(384), o3(384), o4(384);
  std::vector<int16_t> r = WhiteNoise(3 * 384, 1000, 9);
  for (int i = 0; i < 384; ++i) a[i] = r[i] / 7.0f, b[i] = r[384 + i] / 3.0f, c[i] = 1.5f + std::fabs(r[768 + i]);
  aecvec::MulScalar(a.Data(), b.Data(), o1.Data(), 384);
  aecvec::MulSse(a.Data(), b.Data(), o2.Data(), 384);
  for (int i = 0; i < 384; ++i) ASSERT_EQ(o1[i], o2[i]);
  aecvec::DivByScalar(a.Data(), b.Data(), c.Data(), o1.Data(), o3.Data(), 384);
  aecvec::DivBySse(a.Data(), b.Data(), c.Data(), o2.Data(), o4.Data(), 384);
  for (int i = 0; i < 384; ++i) { ASSERT_EQ(o1[i], o2[i]); ASSERT_EQ(o3[i], o4[i]); }
  aecvec::AltBlockSumScalar(a.Data(), 48, 8, o1.Data());
  aecvec::AltBlockSumSse(a.Data(), 48, 8, o2.Data());
  for (int i = 0; i < 48; ++i) {
    ASSERT_EQ(o1[i], o2[i]);
    float expect = 0;
    for (int p = 0; p < 8; ++p) expect += (p % 2 ? -1.0f : 1.0f) * a[i + 48 * p];
    ASSERT_NEAR(o1[i], expect, 1e-3f * (1 + std::fabs(expect)));
  }
}

namespace {

// Complex band signals: far white noise, near = the far signal through a short per-band echo path.
struct BandSignals {
  std::vector<std::vector<float>> farRe, farIm, nearRe, nearIm;
};

BandSignals MakeBandEcho(int bands, int blocks, int delayStages, uint32_t seed, double noise) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, 1.0f);
  BandSignals s;
  for (auto* v : {&s.farRe, &s.farIm, &s.nearRe, &s.nearIm}) v->assign(blocks, std::vector<float>(bands));
  for (int t = 0; t < blocks; ++t)
    for (int b = 0; b < bands; ++b) s.farRe[t][b] = g(rng), s.farIm[t][b] = g(rng);
  const std::complex<float> path[3] = {{0.5f, -0.3f}, {-0.25f, 0.1f}, {0.05f, 0.05f}};
  for (int t = 0; t < blocks; ++t)
    for (int b = 0; b < bands; ++b) {
      std::complex<float> y = 0;
      for (int k = 0; k < 3; ++k) {
        int src = t - delayStages - k;
        if (src >= 0) y += path[k] * std::complex<float>(s.farRe[src][b], s.farIm[src][b]);
      }
      s.nearRe[t][b] = y.real() + float(noise) * g(rng);
      s.nearIm[t][b] = y.imag() + float(noise) * g(rng);
    }
  return s;
}

}  // namespace

TEST(AecLattice, KnownEchoInBandOneIsRemoved) {
  CQrdLattice lattice(64, 24);
  BandSignals s = MakeBandEcho(24, 3000, 10, 3, 0.0);
  CAlignedArray<float> fr(24), fi(24), nr(24), ni(24), or_(24), oi(24);
  double inPower = 0, outPower = 0;
  for (int t = 0; t < 3000; ++t) {
    for (int b = 0; b < 24; ++b) fr[b] = s.farRe[t][b], fi[b] = s.farIm[t][b], nr[b] = s.nearRe[t][b], ni[b] = s.nearIm[t][b];
    ASSERT_EQ(lattice.Process(fr.Data(), fi.Data(), nr.Data(), ni.Data(), or_.Data(), oi.Data(), 24), 24);
    if (t >= 2000) {
      inPower += nr[1] * nr[1] + ni[1] * ni[1];
      outPower += or_[1] * or_[1] + oi[1] * oi[1];
    }
  }
  EXPECT_GT(10 * std::log10(inPower / outPower), 25.0);
}

TEST(AecLattice, VectorAndScalarFormsAgree) {
  if (!aecvec::HasSse()) GTEST_SKIP() << "no vector unit";
  // Eight lanes where the processor has AVX, then four lanes with AVX switched off.
  for (bool noAvx : {false, true}) {
    SCOPED_TRACE(noAvx ? "four lanes" : "widest lanes");
    aecvec::ForceNoAvx(noAvx);
    CQrdLattice vec(64, 24), sca(64, 24);
    sca.SetVectorUnit(false);
    BandSignals s = MakeBandEcho(24, 400, 4, 4, 0.01);
    CAlignedArray<float> fr(24), fi(24), nr(24), ni(24), vr(24), vi(24), sr(24), si(24);
    double diff = 0, power = 0;
    for (int t = 0; t < 400; ++t) {
      for (int b = 0; b < 24; ++b) fr[b] = s.farRe[t][b], fi[b] = s.farIm[t][b], nr[b] = s.nearRe[t][b], ni[b] = s.nearIm[t][b];
      vec.Process(fr.Data(), fi.Data(), nr.Data(), ni.Data(), vr.Data(), vi.Data(), 24);
      sca.Process(fr.Data(), fi.Data(), nr.Data(), ni.Data(), sr.Data(), si.Data(), 24);
      for (int b = 0; b < 24; ++b) {
        diff += std::pow(vr[b] - sr[b], 2) + std::pow(vi[b] - si[b], 2);
        power += nr[b] * nr[b] + ni[b] * ni[b];
      }
    }
    // The two forms round differently (the vector reciprocal root is refined, not exact): 50 dB apart.
    EXPECT_LT(diff, power * 1e-5);
    EXPECT_GT(diff, 0.0);  // the two forms really ran
  }
  aecvec::ForceNoAvx(false);
}

// The table DFT's eight-lane form adds in the scalar form's order: the same bits.
TEST(AecBank, DftLanesEqualTheScalarSums) {
  CDftTable dft;
  ASSERT_TRUE(dft.Init(48));
  CAlignedArray<float> inRe(48), inIm(48), aRe(48), aIm(48), bRe(48), bIm(48);
  std::mt19937 rng(3);
  std::normal_distribution<float> g(0.0f, 1.0f);
  for (int i = 0; i < 48; ++i) inRe[i] = g(rng), inIm[i] = g(rng);
  for (int count : {24, 48}) {
    dft.Transform(inRe.Data(), inIm.Data(), aRe.Data(), aIm.Data(), count);
    aecvec::ForceScalar(true);
    dft.Transform(inRe.Data(), inIm.Data(), bRe.Data(), bIm.Data(), count);
    aecvec::ForceScalar(false);
    for (int b = 0; b < count; ++b) {
      EXPECT_EQ(aRe[b], bRe[b]) << count << " bin " << b;
      EXPECT_EQ(aIm[b], bIm[b]) << count << " bin " << b;
    }
    // And against the definition.
    for (int b = 0; b < count; ++b) {
      std::complex<double> sum = 0.0;
      for (int n = 0; n < 48; ++n)
        sum += std::complex<double>(inRe[n], inIm[n]) * std::polar(1.0, 2.0 * M_PI * ((n * b) % 48) / 48.0);
      EXPECT_NEAR(aRe[b], sum.real(), 1e-4);
      EXPECT_NEAR(aIm[b], sum.imag(), 1e-4);
    }
  }
}

TEST(AecLattice, LambdaAndCounterBelongToEachLattice) {
  CQrdLattice first(64, 24);
  EXPECT_FLOAT_EQ(first.Lambda(), 0.99600405f);
  CAlignedArray<float> z(24), o1(24), o2(24);
  // Silence keeps every stage at 0: a flat profile, so lambda climbs.
  for (int t = 0; t < 1000; ++t) first.Process(z.Data(), z.Data(), z.Data(), z.Data(), o1.Data(), o2.Data(), 24);
  EXPECT_GT(first.Lambda(), 0.9985f);
  CQrdLattice second(64, 24);
  EXPECT_FLOAT_EQ(second.Lambda(), 0.99600405f);
  EXPECT_GT(first.Lambda(), 0.9985f);  // untouched by the new one
  EXPECT_EQ(first.Process(z.Data(), z.Data(), z.Data(), z.Data(), o1.Data(), o2.Data(), 23), 0);
}

TEST(AecLattice, FlatProfileRisesToTopLambdaAndPassesNearThrough) {
  CQrdLattice lattice(64, 24);
  std::mt19937 rng(1);
  std::normal_distribution<float> g(0.0f, 1.0f);
  CAlignedArray<float> fr(24), fi(24), nr(24), ni(24), or_(24), oi(24);
  // Near signal unrelated to the far one: no echo path stands out.
  for (int t = 0; t < 4000; ++t) {
    for (int b = 0; b < 24; ++b) fr[b] = g(rng), fi[b] = g(rng), nr[b] = g(rng), ni[b] = g(rng);
    lattice.Process(fr.Data(), fi.Data(), nr.Data(), ni.Data(), or_.Data(), oi.Data(), 24);
  }
  EXPECT_EQ(lattice.Lambda(), CQrdLattice::kLambdaMax);
  ASSERT_GT(lattice.Flatness(), 0.17f);
  for (int b = 0; b < 24; ++b) { EXPECT_EQ(or_[b], nr[b]); EXPECT_EQ(oi[b], ni[b]); }
}

// A real echo path as long as the lattice (a room whose response outlasts the stages) fills every
// stage evenly, so its profile counts as flat; the lattice is removing that echo all the same: its
// forgetting factor stays under the top, and it does not pass the near signal through.
TEST(AecLattice, FlatProfileOfARealEchoIsStillCancelled) {
  CQrdLattice lattice(64, 24);
  std::mt19937 rng(4);
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<std::complex<float>> path(64);
  for (auto& c : path) c = {0.15f * g(rng), 0.15f * g(rng)};
  const int blocks = 5000;
  std::vector<std::vector<std::complex<float>>> far(blocks, std::vector<std::complex<float>>(24));
  for (auto& row : far)
    for (auto& v : row) v = {g(rng), g(rng)};
  CAlignedArray<float> fr(24), fi(24), nr(24), ni(24), or_(24), oi(24);
  double inPower = 0, outPower = 0;
  for (int t = 0; t < blocks; ++t) {
    for (int b = 0; b < 24; ++b) {
      std::complex<float> y = 0;
      for (int k = 0; k < 64 && k <= t; ++k) y += path[size_t(k)] * far[size_t(t - k)][size_t(b)];
      fr[b] = far[size_t(t)][size_t(b)].real(), fi[b] = far[size_t(t)][size_t(b)].imag();
      nr[b] = y.real() + 0.001f * g(rng), ni[b] = y.imag() + 0.001f * g(rng);
    }
    lattice.Process(fr.Data(), fi.Data(), nr.Data(), ni.Data(), or_.Data(), oi.Data(), 24);
    if (t >= blocks - 1000)
      for (int b = 0; b < 24; ++b) inPower += nr[b] * nr[b] + ni[b] * ni[b], outPower += or_[b] * or_[b] + oi[b] * oi[b];
  }
  ASSERT_GT(lattice.Flatness(), 0.17f);
  EXPECT_LE(lattice.Lambda(), CQrdLattice::kLambdaRemoving);
  EXPECT_GT(10 * std::log10(inPower / outPower), 20.0);
}

TEST(AecLattice, PeakedProfileLowersLambdaAndEstimatesDelay) {
  CQrdLattice lattice(64, 24);
  BandSignals s = MakeBandEcho(24, 6000, 12, 6, 0.001);
  CAlignedArray<float> fr(24), fi(24), nr(24), ni(24), or_(24), oi(24);
  for (int t = 0; t < 6000; ++t) {
    for (int b = 0; b < 24; ++b) fr[b] = s.farRe[t][b], fi[b] = s.farIm[t][b], nr[b] = s.nearRe[t][b], ni[b] = s.nearIm[t][b];
    lattice.Process(fr.Data(), fi.Data(), nr.Data(), ni.Data(), or_.Data(), oi.Data(), 24);
  }
  EXPECT_EQ(lattice.Lambda(), CQrdLattice::kLambdaMin);
  int estimate = -1, stages = 0;
  lattice.GetDelayEstimate(&estimate, &stages);
  EXPECT_EQ(estimate, 12);
  EXPECT_EQ(stages, 64);
}

namespace {

EchoScenario WhiteNoiseRoom(double delayMs) {
  EchoScenario s;
  s.delayMs = delayMs;
  s.rirMs = 100;
  s.seconds = 6;
  return s;
}

double MeanErle(const ScenarioResult& r, size_t from, size_t to) {
  double sum = 0;
  int n = 0;
  for (size_t i = from; i < to && i < r.erlePerSecond.size(); ++i)
    if (!std::isnan(r.erlePerSecond[i])) sum += r.erlePerSecond[i], ++n;
  return n ? sum / n : -1;
}

}  // namespace

// Measured 48 dB from the second second on (white noise, 100 ms room, 10 ms delay); bound 35 dB.
TEST(AecCoreScenario, WhiteNoiseEchoIsCancelled) {
  CAecCore aec;
  ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
  ScenarioResult r = RunEchoScenario(WhiteNoiseRoom(10), aec);
  EXPECT_GT(MeanErle(r, 3, 6), 35.0);
  EXPECT_EQ(aec.GetSyncRequest(), 0);
}

TEST(AecCoreScenario, DoubleTalkKeepsNearSpeech) {
  CAecCore aec;
  ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
  EchoScenario s = WhiteNoiseRoom(10);
  s.seconds = 8;
  s.nearPeak = 8000;
  s.nearFromSec = 4;
  s.nearToSec = 6;
  ScenarioResult r = RunEchoScenario(s, aec);
  // The output during double talk, against the near speech delayed by the bank (353 samples).
  double speech = 0, err = 0, echo = 0;
  for (size_t i = 4 * 16000 + 4000; i < 6 * 16000; ++i) {
    const double ref = r.near[i - 353];
    speech += ref * ref;
    err += (r.out[i] - ref) * (r.out[i] - ref);
    echo += (double(r.mic[i]) - r.near[i]) * (double(r.mic[i]) - r.near[i]);
  }
  // Near speech kept within a few dB while the echo (as loud as the speech) is mostly gone.
  EXPECT_GT(10 * std::log10(speech / err), 6.0);
  EXPECT_LT(err, 0.5 * echo);
  EXPECT_GT(MeanErle(r, 7, 8), 20.0);
}

TEST(AecCoreScenario, EchoPathChangeReconverges) {
  CAecCore aec;
  ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
  EchoScenario s = WhiteNoiseRoom(10);
  s.seconds = 8;
  s.pathChangeSec = 4;
  ScenarioResult r = RunEchoScenario(s, aec);
  EXPECT_GT(MeanErle(r, 2, 4), 35.0);
  EXPECT_GT(MeanErle(r, 6, 8), 30.0);
}

// The delay offset adds the estimate beyond the current offset (rather than replacing the offset
// with it): the residual delay then settles below 20 ms for any bulk delay.
TEST(AecCoreScenario, DelaySweepSettles) {
  for (double delay : {10.0, 30.0, 50.0, 70.0}) {
    SCOPED_TRACE(testing::Message() << "bulk delay " << delay << " ms");
    CAecCore aec;
    ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
    EchoScenario s;
    s.delayMs = delay;
    s.rirMs = 40;
    s.seconds = 30;
    s.controlInterval = 2500;  // 5 s between actions instead of 30
    ScenarioResult r = RunEchoScenario(s, aec);
    const double residualMs = delay - 20.0 * r.dropsNear + 20.0 * r.dropsFar - r.finalOffset / 16.0;
    EXPECT_GE(residualMs, -2.0);
    EXPECT_LE(residualMs, 20.0);
    for (const DelayAction& a : r.actions) EXPECT_LT(a.second, 20.0);
    EXPECT_GT(MeanErle(r, 25, 30), 35.0);
  }
}

TEST(AecCoreScenario, DelayStepBeyondOffsetConverges) {
  CAecCore aec;
  ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
  EchoScenario s;
  s.delayMs = 30;
  s.rirMs = 40;
  s.seconds = 40;
  s.pathChangeSec = 12;
  s.changeDelayMs = 20;
  s.controlInterval = 2500;
  ScenarioResult r = RunEchoScenario(s, aec);
  // 30 ms: offset 22 ms; then 50 ms: 18 ms more (a replaced offset would stay at 22 ms).
  EXPECT_GT(r.finalOffset, 352);
  const double residualMs = 50.0 - 20.0 * r.dropsNear + 20.0 * r.dropsFar - r.finalOffset / 16.0;
  EXPECT_LE(residualMs, 20.0);
  EXPECT_GT(MeanErle(r, 35, 40), 35.0);
}

TEST(AecCoreScenario, SyncRequestIsLatchedUntilRead) {
  CAecCore aec;
  ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
  EchoScenario s;
  s.delayMs = 70;
  s.rirMs = 40;
  s.seconds = 12;
  s.controlInterval = 2500;
  // The runner reads once per frame of 10 blocks: every request raised in any block arrives.
  ScenarioResult r = RunEchoScenario(s, aec);
  ASSERT_GE(r.dropsNear, 1);
  EXPECT_EQ(aec.GetSyncRequest(), 0);
}

TEST(AecCoreScenario, LongSilenceThenSignal) {
  CAecCore aec;
  ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
  std::vector<int16_t> zero(32, 0);
  short out[32];
  for (int b = 0; b < 60 * 500; ++b) {
    ASSERT_TRUE(aec.Process(zero.data(), zero.data(), out, 32));
    for (short v : out) ASSERT_EQ(v, 0);
  }
  EchoScenario s = WhiteNoiseRoom(10);
  s.seconds = 20;
  ScenarioResult r = RunEchoScenario(s, aec);
  // Silence leaves the lattice at its slowest forgetting factor; measured 57 dB from second 8 on.
  EXPECT_GT(MeanErle(r, 10, 20), 40.0);
}

// Plucked notes fade in some bands while they ring in others. In a band whose far energy had
// fallen to next to nothing the lattice's coefficients followed the microphone noise, and a note
// that came into that band met them: for half a second the canceller removed 14 dB instead of 30,
// 28.9 dB over the last 10 s (through a 200 ms room, the reference where the echo begins,
// microphone noise -60 dBFS). With the reference's noise floor: 35.7 dB.
TEST(AecCoreScenario, PluckedNotesInANoisyMicrophoneStayCancelled) {
  constexpr int kRate = 16000;
  const size_t total = size_t(20 * kRate);
  const std::vector<int16_t> far = PluckedNotes(total, kRate, 3277.0, 15);
  const std::vector<float> echo = SteppedEcho(far, ExponentialRoomResponse(kRate, 200, 115), 0, 0, total, 0.5);
  const std::vector<int16_t> noise = WhiteNoise(total, 32.8, 215);
  std::vector<int16_t> mic(total), out(total);
  for (size_t i = 0; i < total; ++i) mic[i] = Saturate16(echo[i] + noise[i]);
  CAecCore aec;
  ASSERT_TRUE(aec.Init(kRate, 2.0f, 128));
  for (size_t i = 0; i + 32 <= total; i += 32) ASSERT_TRUE(aec.Process(&far[i], &mic[i], &out[i], 32));
  double echoPower = 0.0, outPower = 1e-9;
  for (size_t i = 10 * kRate; i < total; ++i) {
    echoPower += double(echo[i]) * echo[i];
    outPower += double(out[i]) * out[i];
  }
  EXPECT_GT(10 * std::log10(echoPower / outPower), 32.0);
}

// A held tone with slow vibrato through a 200 ms room, longer than the 128 ms of stages, the
// microphone noise at -60 dBFS: what the canceller leaves over the last 10 s is the microphone
// noise, not echo. The first seed has a note in which the lattice's forgetting factor rose to
// the top on the room's flat profile: the echo came back to 20-30 dB for 2 s, the output 2.6 dB
// over the noise (28.1 dB against the noise's 30.7); now 0.5 dB.
struct HeldToneCase {
  uint32_t seed;
};

TEST(AecCoreScenario, HeldToneThroughARoomLongerThanTheStagesLeavesTheNoise) {
  constexpr int kRate = 16000;
  const size_t total = size_t(20 * kRate);
  for (const HeldToneCase& c : {HeldToneCase{16}, HeldToneCase{2}}) {
    SCOPED_TRACE(c.seed);
    const std::vector<int16_t> far = HeldTone(total, kRate, 3277.0, c.seed);
    const std::vector<float> echo = SteppedEcho(far, ExponentialRoomResponse(kRate, 200, c.seed + 100), 160, 160, total, 0.5);
    const std::vector<int16_t> noise = WhiteNoise(total, 32.8, c.seed + 200);
    std::vector<int16_t> mic(total), out(total);
    for (size_t i = 0; i < total; ++i) mic[i] = Saturate16(echo[i] + noise[i]);
    CAecCore aec;
    ASSERT_TRUE(aec.Init(kRate, 2.0f, 128));
    for (size_t i = 0; i + 32 <= total; i += 32) ASSERT_TRUE(aec.Process(&far[i], &mic[i], &out[i], 32));
    double echoPower = 0.0, outPower = 1e-9, noisePower = 1e-9;
    for (size_t i = 10 * kRate; i < total; ++i) {
      echoPower += double(echo[i]) * echo[i];
      outPower += double(out[i]) * out[i];
      noisePower += double(noise[i]) * noise[i];
    }
    EXPECT_GT(10 * std::log10(echoPower / outPower), 10 * std::log10(echoPower / noisePower) - 1.0);
  }
}

TEST(AecCoreScenario, NonFiniteOutputResetsAndPassesNear) {
  CAecCore aec;
  ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
  char path[] = "/tmp/aec_log_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    CLogWriter log(LOG_TO_FILE, 4, path, false, LogStyle::Audio);
    aec.SetLog(&log);
    std::vector<float> bad(384, std::nanf(""));
    ASSERT_TRUE(aec.Subbands()->SetPrototype(bad.data(), 384));
    std::vector<int16_t> far = WhiteNoise(32, 1000, 1), nearIn = WhiteNoise(32, 1000, 2);
    short out[32];
    ASSERT_TRUE(aec.Process(far.data(), nearIn.data(), out, 32));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], nearIn[i]);
    aec.SetLog(nullptr);
  }
  FILE* f = fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char buf[4096] = {};
  size_t got = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  unlink(path);
  EXPECT_NE(std::string(buf, got).find("non-finite"), std::string::npos);
}

// Bulk delays past the canceller's reach: the start-up estimate finds them and the aligned
// canceller keeps at least 30 dB from the third second on.
TEST(AecAlignment, EstimatedBulkDelayIsHeldBack) {
  for (double delayMs : {30.0, 80.0, 150.0}) {
    SCOPED_TRACE(delayMs);
    EchoScenario s;
    s.delayMs = delayMs;
    s.seconds = 5;
    s.align = true;
    CAecCore aec;
    ASSERT_TRUE(aec.Init(16000, 2.0f, 128));
    ScenarioResult r = RunEchoScenario(s, aec);
    EXPECT_NEAR(r.bulkEstimate, delayMs * 16, 16);  // within 1 ms
    EXPECT_EQ(r.alignedDelay, r.bulkEstimate - 160);
    ASSERT_GE(r.erlePerSecond.size(), 5u);
    for (size_t i = 2; i < r.erlePerSecond.size(); ++i) EXPECT_GT(r.erlePerSecond[i], 30.0) << "second " << i;
  }
}

TEST(AecAlignment, NoEchoOrSilenceGivesNoEstimate) {
  const std::vector<int16_t> far = WhiteNoise(16000 * 3, 3000, 5);
  const std::vector<int16_t> unrelated = WhiteNoise(16000 * 3, 3000, 6);
  const std::vector<int16_t> silence(16000 * 3, 0);
  EXPECT_EQ(EstimateBulkDelay(far.data(), unrelated.data(), far.size(), 16000, 4096), -1);
  EXPECT_EQ(EstimateBulkDelay(silence.data(), far.data(), far.size(), 16000, 4096), -1);
  EXPECT_EQ(EstimateBulkDelay(far.data(), silence.data(), far.size(), 16000, 4096), -1);
  // Too short for the lags searched.
  EXPECT_EQ(EstimateBulkDelay(far.data(), far.data(), 4096, 16000, 4096), -1);
  EXPECT_EQ(AlignmentFromEstimate(-1, 16000, 10.0), 0);
  EXPECT_EQ(AlignmentFromEstimate(100, 16000, 10.0), 0);
}

// An estimate that asks for an alignment within 4 ms of the one held leaves it (and the canceller's
// filters) alone; one further away moves it. At 16 kHz with a 10 ms margin.
TEST(AecAlignment, SmallMovesOfTheEstimateKeepTheAlignment) {
  struct Case {
    int heldMs10;      // delay held now, tenths of a millisecond
    int estimateMs10;  // the new estimate
    bool moves;
    int afterMs10;
  };
  const Case cases[] = {
      {0, 8, false, 0},          // 0.8 ms and 10 ms both align at 0: nothing to move
      {0, 100, false, 0},        //
      {0, 150, true, 50},        // 5 ms past the margin
      {384, 518, false, 384},    // 48.4 -> 51.8 ms: 3.4 ms
      {384, 438, true, 338},     // 4.6 ms earlier
      {2502, 2938, true, 2838},  // a step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("held " + std::to_string(c.heldMs10) + ", estimate " + std::to_string(c.estimateMs10));
    CFarAligner aligner;
    aligner.SetDelay(c.heldMs10 * 16 / 10);
    EXPECT_EQ(FollowEstimate(aligner, c.estimateMs10 * 16 / 10, 16000, 10.0), c.moves);
    EXPECT_EQ(aligner.Delay(), c.afterMs10 * 16 / 10);
  }
}

TEST(AecAlignment, AlignerHoldsBackByItsDelay) {
  CFarAligner aligner(64);
  aligner.SetDelay(3);
  std::vector<short> in(10), out(10);
  for (int i = 0; i < 10; ++i) in[size_t(i)] = short(i + 1);
  aligner.Process(in.data(), out.data(), 10);
  EXPECT_EQ(out, (std::vector<short>{0, 0, 0, 1, 2, 3, 4, 5, 6, 7}));
  aligner.SetDelay(1);  // a step: the stream continues from the newer sample
  aligner.Process(in.data(), out.data(), 2);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 1);
  aligner.SetDelay(1000);
  EXPECT_EQ(aligner.Delay(), 64);  // clamped to what it holds
}

// Running the held-back signal on without new samples (Catch) and taking samples in without any
// out (Hold) keep the signal that comes out seamless: every sample once, in order, whatever mix of
// the three calls; neither may take the delay below 0 or past what the aligner holds.
TEST(AecAlignment, CatchAndHoldKeepTheSignalSeamless) {
  CFarAligner aligner(64);
  aligner.SetDelay(20);
  short next = 1;
  std::vector<short> out;
  auto feed = [&](int n, bool hold) {
    std::vector<short> in(static_cast<size_t>(n)), o(static_cast<size_t>(n));
    for (short& v : in) v = next++;
    if (hold) {
      ASSERT_TRUE(aligner.Hold(in.data(), n));
    } else {
      aligner.Process(in.data(), o.data(), n);
      out.insert(out.end(), o.begin(), o.end());
    }
  };
  auto catchUp = [&](int n) {
    std::vector<short> o(static_cast<size_t>(n));
    ASSERT_TRUE(aligner.Catch(o.data(), n));
    out.insert(out.end(), o.begin(), o.end());
  };
  feed(30, false);
  catchUp(8);
  EXPECT_EQ(aligner.Delay(), 12);
  feed(5, false);
  feed(16, true);
  EXPECT_EQ(aligner.Delay(), 28);
  feed(7, false);
  catchUp(28);
  EXPECT_EQ(aligner.Delay(), 0);
  feed(4, false);
  std::vector<short> expected(20, 0);  // the silence before the first sample
  for (short v = 1; expected.size() < out.size(); ++v) expected.push_back(v);
  EXPECT_EQ(out, expected);

  std::vector<short> buffer(64, 7);
  EXPECT_FALSE(aligner.Catch(buffer.data(), 1)) << "nothing held back";
  EXPECT_EQ(buffer[0], 7);
  aligner.SetDelay(60);
  EXPECT_FALSE(aligner.Hold(buffer.data(), 5)) << "past the longest delay";
  EXPECT_EQ(aligner.Delay(), 60);
}

// Peek gives the block last put out, by Process or by Catch, as it would have come held back more
// or less: the stream a second reference beside the canceller gets. It refuses samples not yet in
// and ones older than the ring.
TEST(AecAlignment, PeekShowsTheLastBlockHeldBackMoreOrLess) {
  CFarAligner aligner(64);
  aligner.SetDelay(10);
  std::vector<short> in(40), out(8), peeked(8, -1);
  for (size_t i = 0; i < in.size(); ++i) in[i] = short(i + 1);
  aligner.Process(in.data(), out.data(), 8);
  aligner.Process(in.data() + 8, out.data(), 8);
  ASSERT_EQ(out, (std::vector<short>{0, 0, 1, 2, 3, 4, 5, 6}));  // samples 9..16 in, held back by 10
  struct Case {
    int later;
    bool ok;
    short first;  // the peeked block's first sample (0: the silence before the first)
  };
  for (const Case& c : {Case{0, true, 0}, Case{-4, true, 3}, Case{-10, true, 9}, Case{-11, false, 0},
                        Case{4, true, 0}, Case{47, true, 0}, Case{48, false, 0}}) {
    SCOPED_TRACE("later " + std::to_string(c.later));
    std::fill(peeked.begin(), peeked.end(), short(-1));
    ASSERT_EQ(aligner.Peek(peeked.data(), 8, c.later), c.ok);
    if (!c.ok) continue;
    // The block held back 10 + later samples behind the 16 taken in: samples 16 - 10 - later - 7 on.
    for (int i = 0; i < 8; ++i) {
      const int sample = 16 - 10 - c.later - 7 + i;
      EXPECT_EQ(peeked[size_t(i)], sample >= 1 ? short(sample) : short(0)) << "sample " << i;
    }
    EXPECT_EQ(peeked[0], c.first);
  }
  // After Catch the block it put out is the one peeked at 0.
  std::vector<short> caught(4);
  ASSERT_TRUE(aligner.Catch(caught.data(), 4));
  std::vector<short> same(4);
  ASSERT_TRUE(aligner.Peek(same.data(), 4, 0));
  EXPECT_EQ(same, caught);
  ASSERT_TRUE(aligner.Peek(same.data(), 4, 2));
  EXPECT_EQ(same, (std::vector<short>{5, 6, 7, 8}));
}

// A canceller that has taken another's state (SwapState) goes on exactly as that one would have,
// and the one left with a fresh canceller's state, or Reset, goes on as a fresh one: nothing that
// either has learnt (filters, delay line, delay control, post filter) stays behind.
TEST(AecCoreInit, SwappedAndResetCancellersGoOnAsTheOnesTheyReplace) {
  const std::vector<int16_t> far = WhiteNoise(16000, 3000, 5);
  std::vector<int16_t> mic(far.size(), 0);
  for (size_t i = 200; i < far.size(); ++i) mic[i] = int16_t(far[i - 160] / 2 + far[i - 200] / 4);
  CAecCore adapted, twin, fresh, spare, reset;
  for (CAecCore* c : {&adapted, &twin, &fresh, &spare, &reset}) {
    ASSERT_TRUE(c->Init(16000, 2.0f, 128));
    c->SetControlInterval(20);
  }
  std::vector<int16_t> out(32);
  const size_t half = far.size() / 2;
  for (size_t i = 0; i + 32 <= half; i += 32)
    for (CAecCore* c : {&adapted, &twin, &reset}) c->Process(far.data() + i, mic.data() + i, out.data(), 32);
  adapted.SwapState(spare);  // spare now holds what adapted learnt; adapted a fresh state
  reset.Reset();
  std::vector<int16_t> a(32), b(32);
  double learnt = 0.0, unlearnt = 0.0;  // output energy of the adapted state and of a fresh one
  for (size_t i = half; i + 32 <= far.size(); i += 32) {
    spare.Process(far.data() + i, mic.data() + i, a.data(), 32);
    twin.Process(far.data() + i, mic.data() + i, b.data(), 32);
    ASSERT_EQ(a, b) << "at sample " << i;
    EXPECT_EQ(spare.GetSyncRequest(), twin.GetSyncRequest());
    for (int16_t v : a) learnt += double(v) * v;
    adapted.Process(far.data() + i, mic.data() + i, a.data(), 32);
    fresh.Process(far.data() + i, mic.data() + i, b.data(), 32);
    ASSERT_EQ(a, b) << "at sample " << i;
    EXPECT_EQ(adapted.GetSyncRequest(), fresh.GetSyncRequest());
    for (int16_t v : b) unlearnt += double(v) * v;
    reset.Process(far.data() + i, mic.data() + i, a.data(), 32);
    ASSERT_EQ(a, b) << "at sample " << i;
  }
  EXPECT_EQ(spare.DelayOffset(), twin.DelayOffset());
  EXPECT_GT(unlearnt, 10.0 * learnt) << "the state swapped had learnt the echo";
}
