// Changes another program makes to the card's mixer reach the open lines once, with the new value;
// the lines' own writes are not reported back, and a closed line hears nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "volume_lines.h"

namespace {

CFakeMixer::Element Capture(const char* name, long raw, int on) {
  CFakeMixer::Element e;
  e.info.name = name;
  e.info.hasCaptureVolume = true;
  e.info.hasCaptureSwitch = true;
  e.info.captureMax = 100;
  e.captureRaw = raw;
  e.captureSwitch = on;
  return e;
}

CFakeMixer::Element Master(long raw) {
  CFakeMixer::Element e;
  e.info.name = "Master";
  e.info.hasPlaybackVolume = true;
  e.info.hasPlaybackSwitch = true;
  e.info.playbackMax = 63;
  e.playbackRaw = raw;
  return e;
}

// Collects what a callback reports. The mutex lets a callback on another thread add values while
// the test takes them.
struct Reports {
  std::mutex lock;
  std::vector<int> values;
  void Add(int v) {
    std::lock_guard<std::mutex> g(lock);
    values.push_back(v);
  }
  std::vector<int> Take() {
    std::lock_guard<std::mutex> g(lock);
    // Hands over the values and leaves the list empty under one lock, so no report is lost in
    // between and each check sees only what came after the previous one.
    return std::exchange(values, {});
  }
};

}  // namespace

// The line watches the selected source only. Its filter compares each notice with the last value
// it knows, whether that came from outside or from its own write.
TEST(MixerWatch, RecordingVolumeChangedOutsideIsReportedOnce) {
  CFakeMixer mixer;
  mixer.Add(Capture("Line", 10, 0));
  mixer.Add(Capture("Mic", 20, 1));
  CVolumeIn line([&] { return mixer.CreateBackend(); }, nullptr);
  ASSERT_EQ(line.Open(0), 1);
  ASSERT_EQ(line.GetSelectedSource(), 1);
  Reports volumes;
  line.SetVolumeCallback([&](int v) { volumes.Add(v); });

  mixer.SimulateOutsideChange("Mic", MixerDirection::Capture, 80);
  EXPECT_EQ(volumes.Take(), std::vector<int>{52428});  // 80 of 0..100

  // The same value reported again, our own write, and a source not recording: nothing to report.
  mixer.SimulateOutsideChange("Mic", MixerDirection::Capture, 80);
  // On this range 16384 becomes raw 25. The next line announces just that raw value, which is how
  // a card echoes the line's own write, and it must be recognised as such.
  line.SetCurrentVolume(16384);
  mixer.SimulateOutsideChange("Mic", MixerDirection::Capture, mixer.Raw("Mic", MixerDirection::Capture));
  // "Line" is switched off, so its level is not the recording volume and a change to it is of no
  // interest here.
  mixer.SimulateOutsideChange("Line", MixerDirection::Capture, 99);
  EXPECT_TRUE(volumes.Take().empty());
}

TEST(MixerWatch, RecordingSourceChosenOutsideBecomesTheSelectedSource) {
  CFakeMixer mixer;
  mixer.Add(Capture("Line", 10, 0));
  mixer.Add(Capture("Mic", 20, 1));
  CVolumeIn line([&] { return mixer.CreateBackend(); }, nullptr);
  ASSERT_EQ(line.Open(0), 1);
  Reports sources;
  line.SetSourceCallback([&](int s) { sources.Add(s); });
  mixer.SimulateOutsideSwitch("Mic", MixerDirection::Capture, 0);  // no source selected for a moment
  mixer.SimulateOutsideSwitch("Line", MixerDirection::Capture, 1);
  // Both steps are reported in order: -1 while no switch is on, then 0 for "Line". A listener
  // therefore has to accept -1 as a valid value.
  EXPECT_EQ(sources.Take(), (std::vector<int>{-1, 0}));
  EXPECT_EQ(line.GetSelectedSource(), 0);
  EXPECT_EQ(line.GetCurrentVolume(), 6554);  // 10 of 0..100: the level control now acts on "Line"
}

TEST(MixerWatch, SpeakersVolumeAndMuteChangedOutside) {
  CFakeMixer mixer;
  mixer.Add(Master(63));
  CVolumeOut out([&] { return mixer.CreateBackend(); }, nullptr);
  ASSERT_EQ(out.Open(uint32_t(-1), CVolumeOut::kSpeakers), 1);
  Reports volumes, mutes;
  out.SetVolumeCallback([&](int v) { volumes.Add(v); });
  out.SetMuteCallback([&](int m) { mutes.Add(m); });

  mixer.SimulateOutsideChange("Master", MixerDirection::Playback, 0);
  // The card has a sound switch while the line reports mute, so the value is turned round: switch
  // 0 arrives as mute 1.
  mixer.SimulateOutsideSwitch("Master", MixerDirection::Playback, 0);
  EXPECT_EQ(volumes.Take(), std::vector<int>{0});
  EXPECT_EQ(mutes.Take(), std::vector<int>{1});

  // Our own writes are not echoed.
  out.SetCurrentVolume(65535);
  out.SetMute(0);
  mixer.SimulateOutsideChange("Master", MixerDirection::Playback, 63);
  mixer.SimulateOutsideSwitch("Master", MixerDirection::Playback, 1);
  EXPECT_TRUE(volumes.Take().empty());
  EXPECT_TRUE(mutes.Take().empty());
}

TEST(MixerWatch, ClosedLinesHearNothing) {
  CFakeMixer mixer;
  mixer.Add(Capture("Mic", 20, 1));
  mixer.Add(Master(63));
  CVolumeControl control([&] { return mixer.CreateBackend(); });
  ASSERT_EQ(control.SetCaptureDevice(0), 1);
  ASSERT_EQ(control.SetPlayDevice(0), 1);
  // The capture line is now opened for the second time. Its old watch has to go first, or the
  // count below would be 3 and every change would be reported twice.
  ASSERT_EQ(control.SetCaptureDevice(0), 1);  // reopening replaces the watch
  EXPECT_EQ(mixer.WatchCount(), 2u);
  Reports reports;
  control.In().SetVolumeCallback([&](int v) { reports.Add(v); });
  // Closing removes the watch itself, which the count of 0 confirms, so the callback that is still
  // set is never reached.
  control.In().Close();
  control.Out().Close();
  EXPECT_EQ(mixer.WatchCount(), 0u);
  mixer.SimulateOutsideChange("Mic", MixerDirection::Capture, 90);
  EXPECT_TRUE(reports.Take().empty());
}

TEST(MixerWatch, ChangesWhileTheLevelControlRunsAndTheLineCloses) {
  // The level control writes the volume on a device thread while another program changes it and
  // the line is closed: no deadlock, no report after Close.
  CFakeMixer mixer;
  mixer.Add(Capture("Mic", 20, 1));
  CVolumeIn line([&] { return mixer.CreateBackend(); }, nullptr);
  ASSERT_EQ(line.Open(0), 1);
  std::atomic<int> reports{0};
  std::atomic<bool> closed{false}, lateReport{false};
  // Runs on the thread that makes the outside change, so it touches nothing but atomics.
  line.SetVolumeCallback([&](int) {
    ++reports;
    if (closed) lateReport = true;
  });
  std::atomic<bool> stop{false};
  std::thread device([&] {
    // The step is odd, so the walk passes through the whole 0..65535 range before it repeats and
    // keeps giving the line values that differ from the outside ones.
    for (uint32_t v = 0; !stop; v = (v + 997) % 65536) {
      line.SetCurrentVolume(v);
      line.GetCurrentVolume();
    }
  });
  std::thread outside([&] {
    // The remainder keeps the raw value within the element's 0..100.
    for (long raw = 0; !stop; raw = (raw + 7) % 101) mixer.SimulateOutsideChange("Mic", MixerDirection::Capture, raw);
  });
  // Twenty reports show that the two threads really did overlap. The time limit turns a line that
  // stays silent into a failed check instead of an endless loop.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reports < 20 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  EXPECT_GE(reports.load(), 20);
  // The flag is set only after Close has returned, so a report that was still running during Close
  // does not count as late. Both threads go on working until stop is set, which also exercises
  // writes and changes on a closed line.
  line.Close();
  closed = true;
  stop = true;
  // The threads use the line and the flags by reference, so they must have ended before these go
  // out of scope and before the result is read.
  device.join();
  outside.join();
  EXPECT_FALSE(lateReport);
}

TEST(MixerWatch, AmixerChangeOnARealCard) {
  // Needs a sound card with a playback control and amixer; skipped otherwise.
  if (std::system("amixer -c 0 info >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sound card or no amixer";
  CVolumeOut out(nullptr, nullptr);
  if (!out.Open(0, CVolumeOut::kSpeakers) || !out.IsAvailable()) GTEST_SKIP() << "no playback volume on card 0";
  const int before = out.GetCurrentVolume();
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> values;
  out.SetVolumeCallback([&](int v) {
    std::lock_guard<std::mutex> g(lock);
    values.push_back(v);
    changed.notify_all();
  });
  // Picks the end of the scale farther from the current level, so the command is sure to change
  // something. From 40000 the target is 0, from 20000 it is 65535.
  const int target = before > 32767 ? 0 : 65535;
  const std::string cmd = "amixer -c 0 -q set '" + out.ElementName() + "' " + (target ? "100%" : "0%");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  {
    std::unique_lock<std::mutex> g(lock);
    // The condition is checked before waiting as well, so a report that came in while the command
    // was still running is not missed.
    changed.wait_for(g, std::chrono::seconds(5), [&] { return !values.empty(); });
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], target);
  }
  // The card belongs to the machine and not to the test, so the level found at the start is put
  // back.
  out.SetCurrentVolume(uint32_t(before));
}
