// DC filter, transform and voicing measure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "dc_filter.h"
#include "mdct.h"
#include "noise_suppressor.h"
#include "signals.h"
#include "voicing_measure.h"

using namespace agcns_test;

TEST(DcFilter, ConstantSettlesNearOnePercentAndToneKeepsItsAmplitude) {
  DcFilter dc;
  double last = 0;
  for (int i = 0; i < 16000 * 3; ++i) last = dc.Filter(10000.0);
  // The section's gain at 0 Hz is about 0.01: the settled output is about 1 % of the input.
  EXPECT_NEAR(last / 10000.0, 0.01, 0.002);

  DcFilter tonePath;
  const auto tone = Tone(1000, 10000, 16000);
  std::vector<short> out = tone;
  tonePath.FilterBlock(out.data(), static_cast<int>(out.size()));
  const double ratio = std::sqrt(Power(out, 8000, 16000) / Power(tone, 8000, 16000));
  EXPECT_NEAR(ratio, 0.99, 0.01);
}

TEST(DcFilter, OutputIsLimitedAndTruncatedTowardZero) {
  DcFilter dc;
  // A full-scale step from +32767 to -32768 swings the high-pass output to about twice full scale:
  // limited, never wrapped.
  std::vector<short> x(60, 32767);
  x.back() = -32768;
  dc.FilterBlock(x.data(), static_cast<int>(x.size()));
  EXPECT_EQ(x.back(), -32768);
  DcFilter small;
  short one = 1;
  small.FilterBlock(&one, 1);
  EXPECT_EQ(one, 0) << "0.98 truncates toward zero";
}

TEST(Mdct, FastDctIVMatchesTheDirectSum) {
  for (int n : {160, 240, 320, 480}) {
    Mdct m(n);
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(n), fast(n);
    for (auto& v : x) v = d(gen);
    m.DctIV(x.data(), fast.data());
    for (int k = 0; k < n; ++k) {
      double sum = 0;
      for (int j = 0; j < n; ++j) sum += x[j] * std::cos(M_PI / n * (j + 0.5) * (k + 0.5));
      ASSERT_NEAR(fast[k], sum * std::sqrt(2.0 / n), 1e-9) << n << " " << k;
    }
  }
}

// With all gains one the input comes back after the transform's delay: a frame with the full
// overlap, the overlap's length with a shorter one.
TEST(Mdct, WithAllGainsOneTheInputComesBackAfterTheOverlap) {
  const int n = 320;
  for (int overlap : {0, 320, 160, 80}) {
    SCOPED_TRACE(overlap);
    Mdct m(n, overlap);
    const int delay = overlap ? overlap : n;
    EXPECT_EQ(m.DelaySamples(), delay);
    const auto in = WhiteNoise(6000, n * 20, 3);
    std::vector<double> frame(n), coefs(n), out(n);
    std::vector<short> result;
    for (int f = 0; f < 20; ++f) {
      for (int i = 0; i < n; ++i) frame[i] = in[f * n + i];
      m.Forward(frame.data(), coefs.data());
      m.Inverse(coefs.data(), out.data());
      for (double v : out) result.push_back(static_cast<short>(std::clamp(v, -32768.0, 32767.0)));
    }
    for (size_t i = n; i < result.size(); ++i) ASSERT_NEAR(result[i], in[i - delay], 1) << i;
  }
}

TEST(Lsa, TableEndsAndExponentialIntegral) {
  EXPECT_NEAR(ExponentialIntegralE1(1.0), 0.219383934395520, 1e-12);
  EXPECT_NEAR(ExponentialIntegralE1(0.1), 1.822923958419390, 1e-12);
  EXPECT_NEAR(ExponentialIntegralE1(5.0), 0.001148295591275, 1e-14);
  EXPECT_NEAR(LsaFactor(0.0) / 7493063168.0, 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(LsaFactor(20.0), 1.0);
  // Between points the factor is interpolated and stays close to the function.
  EXPECT_NEAR(LsaFactor(1.0), std::exp(0.5 * ExponentialIntegralE1(1.0)), 2e-3);
}

// The factor's table is found from x's binary exponent: at every grid point the table's own
// value comes back, and between two points the factor lies between their values (the function
// falls), at the ends of each octave too, where the interval search starts.
TEST(Lsa, EveryGridPointAndEveryIntervalIsFound) {
  std::vector<double> x(259), y(259);
  for (int i = 0; i < 259; ++i) {
    x[i] = 1e-20 * (5.0 * std::pow(1.2, i) - 4.0);
    y[i] = i == 258 ? 1.0 : std::exp(0.5 * ExponentialIntegralE1(x[i]));
  }
  for (int i = 0; i + 1 < 259; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(LsaFactor(x[i]), y[i]);
    std::vector<double> inside = {std::nextafter(x[i], x[i + 1]), (x[i] + x[i + 1]) / 2,
                                  std::nextafter(x[i + 1], x[i])};
    // The powers of two in the interval: where a lookup by exponent starts afresh.
    for (double p = std::exp2(std::ceil(std::log2(x[i]))); p < x[i + 1]; p *= 2) {
      inside.push_back(p);
      inside.push_back(std::nextafter(p, 0.0));
    }
    for (double v : inside) {
      if (v <= x[i] || v >= x[i + 1]) continue;
      const double f = LsaFactor(v);
      EXPECT_LE(f, y[i]) << v;
      EXPECT_GE(f, y[i + 1]) << v;
    }
  }
}

namespace {

double SteadyVoicing(const std::vector<short>& signal, int frames) {
  VoicingMeasure vm(320, 320);
  double v = 0;
  for (int f = 0; f < frames; ++f) v = vm.Measure(&signal[f * 320]);
  return v;
}

std::vector<short> PulseTrain(int period, size_t samples, double amplitudeA, double amplitudeB) {
  // Amplitude A in even frames, B in odd frames.
  std::vector<short> v(samples, 0);
  for (size_t i = 0; i < samples; i += period) v[i] = static_cast<short>((i / 320) % 2 ? amplitudeB : amplitudeA);
  return v;
}

}  // namespace

TEST(Voicing, PulseTrainsAndNoise) {
  const double steady = SteadyVoicing(PulseTrain(128, 320 * 12, 12000, 12000), 12);
  const double jumping = SteadyVoicing(PulseTrain(128, 320 * 12, 12000, 3000), 12);
  const double noise = SteadyVoicing(WhiteNoise(3000, 320 * 12, 4), 12);
  std::printf("voicing: steady 125 Hz pulses %.3f, pulses changing 12 dB %.3f, white noise %.3f\n", steady, jumping,
              noise);
  EXPECT_GT(steady, 0.45);
  EXPECT_LE(steady, 0.7) << "a steady signal is scaled by 0.7";
  EXPECT_GT(jumping, 0.9);
  EXPECT_LT(noise, 0.2);
}

TEST(Voicing, InstancesAreIndependentAndRepeatable) {
  const auto speech = LoadSpeech();
  ASSERT_GE(speech.size(), 320u * 40);
  VoicingMeasure a(320, 320), b(320, 320), other(320, 320);
  const auto noise = WhiteNoise(2000, 320 * 40, 9);
  for (int f = 0; f < 40; ++f) {
    other.Measure(&noise[f * 320]);
    ASSERT_EQ(a.Measure(&speech[f * 320]), b.Measure(&speech[f * 320])) << f;
  }
}
