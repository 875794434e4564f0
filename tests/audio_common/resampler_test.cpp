#include "resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

std::vector<short> Tone(double freq, double rate, int n, double amp) {
  std::vector<short> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<short>(std::lrint(amp * std::sin(2 * M_PI * freq * i / rate)));
  return v;
}

std::vector<short> Noise(int n, unsigned seed) {
  std::vector<short> v(n);
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<short>((seed >> 16) & 0xFFFF);
  }
  return v;
}

// SNR of a signal against the best-fitting sinusoid of the given frequency.
double SnrDb(const std::vector<short>& x, int from, int to, double freq, double rate) {
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (int i = from; i < to; ++i) {
    const double s = std::sin(2 * M_PI * freq * i / rate), c = std::cos(2 * M_PI * freq * i / rate);
    ss += s * s; cc += c * c; sc += s * c; xs += x[i] * s; xc += x[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double sig = 0, err = 0;
  for (int i = from; i < to; ++i) {
    const double fit = a * std::sin(2 * M_PI * freq * i / rate) + b * std::cos(2 * M_PI * freq * i / rate);
    sig += fit * fit;
    err += (x[i] - fit) * (x[i] - fit);
  }
  return 10 * std::log10(sig / std::max(err, 1e-9));
}

TEST(Resampler, RatioTable) {
  struct Case {
    double ratio;
    int p, q;
  } cases[] = {
      {16000.0 / 48000.0, 1, 3}, {48000.0 / 16000.0, 3, 1}, {44100.0 / 48000.0, 147, 160},
      {16000.0 / 22050.0, 320, 441}, {0.0, 1, 1}, {-2.0, 1, 1},
      {std::numeric_limits<double>::quiet_NaN(), 1, 1}, {1.0, 1, 1},
  };
  for (const auto& c : cases) {
    CResampler r(c.ratio, 1);
    EXPECT_EQ(r.GetP(), c.p) << c.ratio;
    EXPECT_EQ(r.GetQ(), c.q) << c.ratio;
  }
  int p = 0, q = 0;
  CResampler::RationalApprox(M_PI, &p, &q);  // no exact fraction: stays within the bounds
  EXPECT_LE(p, 268435455);
  EXPECT_LE(q, 268435455);
  EXPECT_NEAR(static_cast<double>(p) / q, M_PI, 1e-15);
}

TEST(Resampler, HalfLengthAndRefusedCounts) {
  CResampler down(1.0 / 3.0, 1), up(3.0, 1);
  EXPECT_EQ(down.GetHalfLength(), 32);
  EXPECT_EQ(up.GetHalfLength(), 32);
  auto in = Noise(960, 1);
  std::vector<short> out(320), ref(320);
  EXPECT_EQ(down.do_resample(in.data(), 959, out.data(), 320), 0);
  EXPECT_EQ(down.do_resample(in.data(), 960, out.data(), 320), 320);
  CResampler fresh(1.0 / 3.0, 1);
  EXPECT_EQ(fresh.do_resample(in.data(), 960, ref.data(), 320), 320);
  EXPECT_EQ(out, ref);  // the refused call left no trace
}

TEST(Resampler, InterpolationKeepsInputSamplesAtPhaseZero) {
  CResampler up(3.0, 1);
  auto in = Noise(320, 2);
  for (auto& s : in) s /= 2;
  std::vector<short> out(960);
  ASSERT_EQ(up.do_resample(in.data(), 320, out.data(), 960), 960);
  for (int i = 32; i < 320; ++i) EXPECT_EQ(out[3 * i], in[i - 32]) << i;
}

TEST(Resampler, RatioOneDelaysByHalfLength) {
  CResampler one(1.0, 1);
  const int h = one.GetHalfLength();
  auto in = Noise(500, 3);
  std::vector<short> out(500);
  ASSERT_EQ(one.do_resample(in.data(), 500, out.data(), 500), 500);
  for (int i = h; i < 500; ++i) EXPECT_EQ(out[i], in[i - h]);
}

TEST(Resampler, BlocksOf960And480MatchOneBlock) {
  for (double ratio : {1.0 / 3.0, 3.0, 160.0 / 147.0}) {
    CResampler a(ratio, 1), b(ratio, 1);
    const int q = a.GetQ(), p = a.GetP();
    // Block sizes that are whole groups: 960 and 480 inputs (scaled to the group size).
    const int n1 = 960 / q * q, n2 = 480 / q * q;
    auto in = Noise(n1 + n2, 4);
    std::vector<short> whole((n1 + n2) / q * p), parts((n1 + n2) / q * p);
    ASSERT_GT(a.do_resample(in.data(), n1 + n2, whole.data(), static_cast<int>(whole.size())), 0);
    const int o1 = n1 / q * p;
    ASSERT_EQ(b.do_resample(in.data(), n1, parts.data(), o1), o1);
    ASSERT_EQ(b.do_resample(in.data() + n1, n2, parts.data() + o1, n2 / q * p), n2 / q * p);
    EXPECT_EQ(whole, parts) << ratio;
  }
}

// Every output against the filter's definition, worked out here in double from the taps: output
// of phase i after input n is the sum over k of x[n - h - k] tap(i, k) (zero before the stream),
// the phases following each other as the ratio's groups say. Float sums may round differently, so
// one step either way is allowed; a window one sample off or taps in the wrong order are far out.
TEST(Resampler, EveryOutputIsTheFilterSumOverItsWindow) {
  for (double ratio : {1.0 / 3.0, 3.0, 160.0 / 147.0, 147.0 / 160.0}) {
    SCOPED_TRACE(ratio);
    CResampler r(ratio, 1);
    const int p = r.GetP(), q = r.GetQ(), h = r.GetHalfLength();
    const int groups = 2400 / q + 1;  // past one conversion block of inputs
    const std::vector<short> in = Noise(groups * q, 9);
    std::vector<short> out(static_cast<size_t>(groups) * p);
    ASSERT_EQ(r.do_resample(in.data(), static_cast<uint32_t>(in.size()), out.data(), static_cast<int>(out.size())),
              static_cast<int>(out.size()));
    const auto sum = [&](int n, int phase) {
      double s = 0;
      for (int k = -h; k <= h; ++k)
        if (n - h - k >= 0) s += static_cast<double>(in[n - h - k]) * r.GetTap(phase, k);
      return std::clamp(s, -32768.0, 32767.0);
    };
    size_t o = 0;
    int worst = 0;
    for (int g = 0; g < groups; ++g) {
      int64_t t = 0;
      for (int j = 0; j < q; ++j) {
        for (; t / p == j; t += q, ++o) {
          const double expected = sum(g * q + j, static_cast<int>(t % p));
          worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(out[o] - expected) - 0.5)));
        }
      }
    }
    ASSERT_EQ(o, out.size());
    EXPECT_LE(worst, 1);
  }
}

TEST(Resampler, FullScaleSquareWaveSaturatesWithoutWrapping) {
  for (double ratio : {3.0, 1.0 / 3.0}) {
    CResampler r(ratio, 1);
    std::vector<short> in(9600);
    for (size_t i = 0; i < in.size(); ++i) in[i] = ((i / 60) % 2) ? -32768 : 32767;
    std::vector<short> out(in.size() / r.GetQ() * r.GetP());
    ASSERT_EQ(r.do_resample(in.data(), static_cast<uint32_t>(in.size()), out.data(), static_cast<int>(out.size())),
              static_cast<int>(out.size()));
    // Away from the edges every output must keep the sign of the input it stands for; an
    // overshoot that wrapped would flip it.
    const int h = r.GetHalfLength(), p = r.GetP(), q = r.GetQ();
    int saturated = 0;
    for (size_t o = 0; o < out.size(); ++o) {
      if (out[o] == 32767 || out[o] == -32768) ++saturated;
      const double instant = p == 1 ? static_cast<double>(o * q) - h
                                    : static_cast<double>(o / p) - h + static_cast<double>(o % p) / p;
      if (instant < 2 * h) continue;
      const double pos = std::fmod(instant, 60.0);
      if (std::min(pos, 60.0 - pos) < 4.0) continue;
      const bool positive = (static_cast<long>(instant) / 60) % 2 == 0;
      EXPECT_EQ(out[o] > 0, positive) << "sign flipped at " << o << " value " << out[o];
    }
    EXPECT_GT(saturated, 0) << "the overshoot should have reached the limits";
  }
}

TEST(Resampler, ToneRoundTripKeepsItsSnr) {
  CResampler down(16000.0 / 48000.0, 1), up(48000.0 / 16000.0, 1);
  const int n = 48000;
  auto in = Tone(1000, 48000, n, 16000);
  std::vector<short> mid(n / 3), back(n);
  ASSERT_EQ(down.do_resample(in.data(), n, mid.data(), n / 3), n / 3);
  ASSERT_EQ(up.do_resample(mid.data(), n / 3, back.data(), n), n);
  const double snr = SnrDb(back, 2000, n, 1000, 48000);
  RecordProperty("snr_db", std::to_string(snr));
  // Measured 90.9 dB with the quality-1 filters (80 dB stop band, 16-bit rounding twice).
  EXPECT_GT(snr, 85.0) << snr;
}

TEST(Resampler, DecimationAttenuatesAboveTheNewNyquist) {
  CResampler down(1.0 / 3.0, 1);
  const int n = 9600;
  auto in = Tone(10000, 48000, n, 20000);
  std::vector<short> out(n / 3);
  ASSERT_EQ(down.do_resample(in.data(), n, out.data(), n / 3), n / 3);
  double peak = 0;
  for (int i = 200; i < n / 3; ++i) peak = std::max(peak, std::fabs(out[i]));
  EXPECT_LT(peak, 20000 * 0.01) << peak;  // at least 40 dB down
}

}  // namespace
