/*
 * Drives three audio helpers with synthetic 16-bit signals and checks the figures or samples they
 * give back. The energy meter is fed bytes, which Pcm prepares, and reads a manual clock, so each
 * test decides when a measuring interval ends. The DC filter rewrites blocks of shorts in place,
 * and the level meter returns level, peak and floor in dB through pointers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dc_block_filter.h"
#include "energy_meter.h"
#include "level_meter.h"

namespace {

// Writes the low byte first on any host: -2457 is 0xF667 and becomes 0x67, 0xF6.
std::vector<uint8_t> Pcm(const std::vector<short>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  for (size_t i = 0; i < s.size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
    b[2 * i + 1] = static_cast<uint8_t>((s[i] >> 8) & 0xFF);
  }
  return b;
}

TEST(EnergyMeter, LevelOfMeanAbsoluteValue) {
  // The expected levels fit mean * 100 / 24575, truncated and capped at 100: 2457 gives 9.998, so
  // 9.
  struct Case {
    short value;
    int level;
  } cases[] = {{2457, 9}, {-2457, 9}, {24575, 100}, {32767, 100}, {0, 0}, {12288, 50}};
  for (const auto& c : cases) {
    CManualClock clock(1000);
    EnergyMeter m(&clock);
    m.Start();
    EXPECT_EQ(m.GetLevel(), 0);
    auto pcm = Pcm(std::vector<short>(1600, c.value));
    m.Update(pcm.data(), static_cast<uint32_t>(pcm.size()));
    EXPECT_EQ(m.GetLevel(), 0);  // not yet 100 ms
    clock.Advance(100);
    // An update without data still closes the interval once 100 ms have passed.
    m.Update(nullptr, 0);
    EXPECT_EQ(m.GetLevel(), c.level) << c.value;
  }
}

TEST(EnergyMeter, LongLoudStretchDoesNotWrapTheSum) {
  CManualClock clock(0);
  EnergyMeter m(&clock);
  m.Start();
  auto pcm = Pcm(std::vector<short>(20000, 30000));
  // An unsigned 32-bit sum would wrap to 1705032704, a mean near 8525 instead of 30000.
  for (int i = 0; i < 10; ++i) m.Update(pcm.data(), static_cast<uint32_t>(pcm.size()));  // 6e9 in total
  clock.Advance(100);
  m.Update(nullptr, 0);
  EXPECT_EQ(m.GetLevel(), 100);
}

TEST(DcBlockFilter, RemovesDcAndPassesSpeechBand) {
  CDcBlockFilter dc;
  std::vector<short> block(16000, 10000);
  dc.FilterBlock(block.data(), static_cast<int>(block.size()));
  EXPECT_LT(std::abs(block.back()), 150);  // DC gain about 0.01

  CDcBlockFilter tone;
  std::vector<short> t(16000);
  for (int i = 0; i < 16000; ++i) t[i] = static_cast<short>(std::lrint(10000 * std::sin(2 * M_PI * 1000 * i / 16000.0)));
  tone.FilterBlock(t.data(), 16000);
  int peak = 0;
  // The first half is skipped so that the filter's start-up transient does not count.
  for (int i = 8000; i < 16000; ++i) peak = std::max(peak, std::abs(static_cast<int>(t[i])));
  EXPECT_NEAR(peak, 10000, 150);

  CDcBlockFilter step;
  std::vector<short> s(100, 32767);
  s[0] = -32768;
  step.FilterBlock(s.data(), 100);  // a full-scale step overshoots: saturated, not wrapped
  EXPECT_EQ(s[1], 32767);
}

TEST(LevelMeter, PeakFallsAndFloorFollows) {
  CLevelMeter meter(5);
  double level, peak, floor;
  std::vector<short> loud(320, 32767), quiet(320, 328);
  meter.Measure(loud.data(), 320, &level, &peak, &floor);
  EXPECT_NEAR(level, 0.0, 0.001);
  EXPECT_NEAR(peak, 0.0, 0.001);
  EXPECT_NEAR(floor, -0.5, 0.001);  // floor starts at 0 dB and takes the first level
  meter.Measure(quiet.data(), 320, &level, &peak, &floor);
  EXPECT_NEAR(level, -40.0, 0.01);
  EXPECT_NEAR(peak, -1.0, 0.001);
  EXPECT_NEAR(floor, -40.5, 0.01);
  // At 1 dB a call, 60 calls are more than the 39 dB the peak still has to fall.
  for (int i = 0; i < 60; ++i) meter.Measure(quiet.data(), 320, &level, &peak, &floor);
  EXPECT_GE(peak, level);  // the fall stops at the frame level
  EXPECT_LT(peak, level + 1.0);
  std::vector<short> zero(320, 0);
  meter.Measure(zero.data(), 320, &level, &peak, &floor);
  // Zeros count as one step of 32768, about -90.3 dB, which keeps the logarithm finite.
  EXPECT_NEAR(level, 20 * std::log10(1.0 / 32768), 1e-9);
}

}  // namespace
