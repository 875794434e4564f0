#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <mutex>
#include <vector>

#include "capture_registry.h"
#include "pattern_device.h"
#include "pixel_formats.h"
#include "test_pattern.h"
#include "scratch_folder.h"

using namespace capture;

namespace {

TEST(FramePacer, HoldsItsRateOverSimulatedTime) {
  for (int fps : {1, 7, 15, 18, 30}) {
    CFramePacer pacer(1000, fps);
    int frames = 0;
    for (DWORD t = 1000; t < 1000 + 10000; ++t) frames += pacer.Take(t) ? 1 : 0;
    EXPECT_NEAR(frames, fps * 10, fps * 10 / 10) << fps << " fps";
  }
}

TEST(FramePacer, LateWakeUpsKeepTheAbsoluteSchedule) {
  // A loaded machine wakes the device up to 35 ms after a picture is due: the next one is still
  // due on the schedule from the start (no drift by the lateness), so 25 a second stay 25.
  for (int fps : {25, 30}) {
    CFramePacer pacer(500, fps);
    uint32_t seed = 7;
    int frames = 0;
    DWORD now = 500;
    while (now < 500 + 20000) {
      if (pacer.Take(now)) ++frames;
      seed = seed * 1103515245u + 12345u;
      now += pacer.WaitMs(now) + (seed >> 16) % 36;
    }
    EXPECT_GE(frames, fps * 20 - 1) << fps << " fps";
    EXPECT_LE(frames, fps * 20 + 1) << fps << " fps";
  }
}

TEST(FramePacer, FallingBehindDoesNotBurst) {
  CFramePacer pacer(0, 10);
  EXPECT_TRUE(pacer.Take(0));
  EXPECT_TRUE(pacer.Take(5000));   // long stall
  EXPECT_FALSE(pacer.Take(5001));  // no catch-up burst
  EXPECT_GT(pacer.WaitMs(5001), 0u);
}

TEST(PatternDevice, DeliversNumberedPicturesAndStopsAtOnce) {
  vidcore::RegisterPatternGenerator();
  CManualClock clock(0);
  CPatternDevice device("Test pattern", false, &clock);
  OpenedFormat f;
  ASSERT_TRUE(device.Open({PIX_YUV420, 176, 144, 1}, f));
  EXPECT_EQ(f.imageBytes, 176u * 144 * 3 / 2);
  std::mutex lock;
  std::vector<uint32_t> numbers;
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  ASSERT_TRUE(device.Start([&](const BYTE* data, size_t length) {
    if (stopped) ++afterStop;
    uint32_t n = 0;
    ReadTestPatternNumber(data, 176, 144, n);
    std::lock_guard<std::mutex> g(lock);
    numbers.push_back(n);
  }));
  // The first picture is due at once; the next not before the clock moves a whole second.
  while (device.GetDelivered() < 1) std::this_thread::yield();
  clock.Advance(1000);
  while (device.GetDelivered() < 2) std::this_thread::yield();
  // Now the next picture lies a second ahead and the clock stands still: Stop must not wait for it.
  device.Stop();
  stopped = true;
  EXPECT_EQ(afterStop.load(), 0);
  std::lock_guard<std::mutex> g(lock);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1}));
}

// With VIDCORE_PATTERN_TIMES set, each picture's number and monotonic capture time go to the file
// before the picture is handed on.
TEST(PatternDevice, WritesEachNumbersCaptureTimeWhenAsked) {
  CScratchFolder folder{"pattern_times"};
  ASSERT_FALSE(folder.Dir().empty());
  const std::string path = folder.Path("times.txt");
  setenv("VIDCORE_PATTERN_TIMES", path.c_str(), 1);
  CManualClock clock(0);
  CPatternDevice device("Test pattern", false, &clock);
  OpenedFormat f;
  ASSERT_TRUE(device.Open({PIX_YUV420, 176, 144, 1}, f));
  std::atomic<int64_t> handedOn[3] = {0, 0, 0};
  ASSERT_TRUE(device.Start([&](const BYTE*, size_t) {
    const uint32_t n = device.GetDelivered();
    if (n < 3) handedOn[n] = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count();
  }));
  for (uint32_t n = 1; n <= 3; ++n) {
    while (device.GetDelivered() < n) std::this_thread::yield();
    clock.Advance(1000);
  }
  device.Stop();
  unsetenv("VIDCORE_PATTERN_TIMES");
  std::ifstream in(path);
  std::vector<std::pair<uint32_t, int64_t>> lines;
  uint32_t number = 0;
  long long us = 0;
  while (in >> number >> us) lines.emplace_back(number, us);
  ASSERT_GE(lines.size(), 3u);
  for (uint32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(lines[n].first, n);
    EXPECT_GT(lines[n].second, 0);
    EXPECT_LE(lines[n].second, handedOn[n].load());
  }
}

TEST(PatternDevice, BottomUpRgbDeviceOffersOnlyRgb) {
  CPatternDevice device("rgb", true);
  for (const Capability& c : device.Capabilities()) EXPECT_TRUE(c.pixelFormat == PIX_BGR24 || c.pixelFormat == PIX_BGR32);
  OpenedFormat f;
  ASSERT_TRUE(device.Open({PIX_BGR32, 320, 240, 15}, f));
  EXPECT_FALSE(f.topFirst);
  EXPECT_FALSE(device.Open({PIX_YUYV, 320, 240, 15}, f));
}

TEST(PixelFormats, RepackRowsPaddedBeyondThePackedLength) {
  // YUYV 4x2 with rows padded to 12 bytes.
  const BYTE src[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0};
  BYTE dst[16];
  ASSERT_TRUE(RepackRows(PIX_YUYV, 4, 2, 12, src, sizeof src, dst));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[i], i + 1);
  EXPECT_FALSE(RepackRows(PIX_YUYV, 4, 2, 12, src, 19, dst));  // too short
  EXPECT_FALSE(RepackRows(PIX_YUYV, 4, 2, 6, src, sizeof src, dst));  // rows shorter than packed
  // Planar 4:2:0 4x2: luma rows padded to 8, chroma rows to 4.
  const BYTE planar[] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 0, 0, 11, 12, 0, 0};
  BYTE out[12];
  ASSERT_TRUE(RepackRows(PIX_YUV420, 4, 2, 8, planar, sizeof planar, out));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], i + 1);
}

}  // namespace
