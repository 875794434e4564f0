// The paced sound systems: alsa-lib's file and null devices run at the card's rate on the
// monotonic clock, do not make up a stall in a burst, and read an endless input from a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "paced_pcm.h"
#include "pcm_device.h"
#include "scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 960;  // 20 ms

PcmParams Params(PcmDirection direction) {
  PcmParams p;
  p.direction = direction;
  p.rate = kRate;
  p.periodFrames = kPeriod;
  p.periods = 4;
  return p;
}

// Completion times of one stream.
struct Counter {
  std::mutex lock;
  std::vector<Clock::time_point> times;
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return times.size();
  }
  size_t CountBetween(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> g(lock);
    size_t n = 0;
    for (auto t : times) n += t >= from && t < to;
    return n;
  }
  // How far the device's schedule moved against the wall clock between the two halves of
  // [from, to), in milliseconds: the k-th period of the window is due at a fixed start plus k
  // periods, and a thread the machine ran late only adds to a period's time, never takes from it,
  // so the earliest of (time - k periods) in each half is the schedule itself there. A device at
  // the card's rate keeps it still; one a few percent fast or slow moves it by tens of milliseconds
  // a second, one that is not paced at all by seconds.
  double ScheduleDriftMs(Clock::time_point from, Clock::time_point to, std::chrono::microseconds period) {
    std::lock_guard<std::mutex> g(lock);
    const Clock::time_point middle = from + (to - from) / 2;
    double earliest[2] = {1e18, 1e18};
    long long k = 0;
    for (auto t : times) {
      if (t < from || t >= to) continue;
      const double offsetMs = std::chrono::duration<double, std::milli>(t - from - k * period).count();
      double& e = earliest[t >= middle];
      e = std::min(e, offsetMs);
      ++k;
    }
    return earliest[1] - earliest[0];
  }
};

TEST(PacedPcm, FileAndNullMoveSamplesAtTheCardsRate) {
  CScratchFolder dir{"paced_pcm"};
  ASSERT_FALSE(dir.Dir().empty());
  std::unique_ptr<IPcmSystem> systems[] = {
      CreatePacedSystem(CreateAlsaFileSystem("/dev/zero", dir.Path("out.raw"))),
      CreatePacedSystem(CreateAlsaNullSystem())};
  std::vector<std::unique_ptr<CPcmStream>> streams;
  std::vector<std::unique_ptr<Counter>> counters;
  for (auto& system : systems) {
    ASSERT_TRUE(system);
    for (PcmDirection d : {PcmDirection::Capture, PcmDirection::Playback}) {
      auto counter = std::make_unique<Counter>();
      auto stream = std::make_unique<CPcmStream>(system.get(), nullptr);
      Counter* c = counter.get();
      std::string error;
      ASSERT_TRUE(stream->Start(Params(d), [c](short*, unsigned) {
        std::lock_guard<std::mutex> g(c->lock);
        c->times.push_back(Clock::now());
      }, &error)) << error;
      streams.push_back(std::move(stream));
      counters.push_back(std::move(counter));
    }
  }
  // The rate over two seconds once every stream runs (opening the devices takes its own time on a
  // loaded machine): 100 periods of 20 ms each, where an unpaced device would complete thousands.
  // A thread that ran late catches up at once, so the count in the window is 100 give or take the
  // periods it was behind at the window's ends; the schedule itself stays still.
  const Clock::time_point from = Clock::now() + std::chrono::milliseconds(500);
  const Clock::time_point to = from + std::chrono::seconds(2);
  std::this_thread::sleep_until(to + std::chrono::milliseconds(300));
  for (auto& s : streams) s->Stop();
  const char* names[] = {"file capture", "file playback", "null capture", "null playback"};
  for (size_t i = 0; i < counters.size(); ++i) {
    EXPECT_GT(counters[i]->CountBetween(from, to), 50u) << names[i];
    EXPECT_LT(counters[i]->CountBetween(from, to), 150u) << names[i];
    EXPECT_NEAR(counters[i]->ScheduleDriftMs(from, to, std::chrono::milliseconds(20)), 0.0, 5.0) << names[i];
  }
  // The playback file holds what was played, at the card's rate too.
  std::ifstream out(dir.Path("out.raw"), std::ios::binary | std::ios::ate);
  const double played = double(out.tellg()) / 2 / kRate;
  EXPECT_GT(played, 2.0);
  EXPECT_LT(played, 3.5);
}

TEST(PacedPcm, AStallIsNotMadeUpInABurst) {
  std::unique_ptr<IPcmSystem> system = CreatePacedSystem(CreateAlsaNullSystem());
  ASSERT_TRUE(system);
  Counter counter;
  std::atomic<Clock::time_point> stallEnd{Clock::time_point{}};
  CPcmStream stream(system.get(), nullptr);
  std::string error;
  ASSERT_TRUE(stream.Start(Params(PcmDirection::Capture), [&](short*, unsigned) {
    size_t n;
    {
      std::lock_guard<std::mutex> g(counter.lock);
      counter.times.push_back(Clock::now());
      n = counter.times.size();
    }
    if (n == 10) {  // the machine stalls the device thread for 2 s
      std::this_thread::sleep_for(std::chrono::seconds(2));
      stallEnd = Clock::now();
    }
  }, &error)) << error;
  while (stallEnd.load() == Clock::time_point{}) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  stream.Stop();
  const Clock::time_point end = stallEnd.load();
  // Right after the stall at most the tolerated catch-up (100 ms = 5 periods) comes at once, not the
  // 100 periods the stall took; after that the periods come at the card's rate.
  EXPECT_LE(counter.CountBetween(end, end + std::chrono::milliseconds(200)), 5u + 10u + 3u);
  const size_t second = counter.CountBetween(end + std::chrono::milliseconds(200), end + std::chrono::milliseconds(1200));
  EXPECT_GE(second, 45u);
  EXPECT_LE(second, 55u);
}

TEST(PacedPcm, AFifoFedByALoopRunsOn) {
  std::signal(SIGPIPE, SIG_IGN);
  CScratchFolder dir{"paced_pcm"};
  ASSERT_FALSE(dir.Dir().empty());
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The loop: one period of a tone written over and over until the reader is gone.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::vector<short> tone(kPeriod);
    for (unsigned i = 0; i < kPeriod; ++i) tone[i] = short(8000 * std::sin(2 * M_PI * 1000.0 * i / kRate));
    FILE* f = std::fopen(fifo.c_str(), "wb");
    if (!f) return;
    while (!stop && std::fwrite(tone.data(), 2, tone.size(), f) == tone.size()) {
    }
    std::fclose(f);
  });
  std::unique_ptr<IPcmSystem> system = CreatePacedSystem(CreateAlsaFileSystem(fifo, "/dev/null"));
  ASSERT_TRUE(system);
  Counter counter;
  std::atomic<long> peak{0};
  CPcmStream stream(system.get(), nullptr);
  std::string error;
  const bool started = stream.Start(Params(PcmDirection::Capture), [&](short* samples, unsigned frames) {
    long p = 0;
    for (unsigned i = 0; i < frames; ++i) p = std::max(p, long(std::abs(samples[i])));
    peak = std::max(peak.load(), p);
    std::lock_guard<std::mutex> g(counter.lock);
    counter.times.push_back(Clock::now());
  }, &error);
  if (started) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stream.Stop();
  stop = true;
  // The reader is gone: the loop's next write fails and it ends. Opening the FIFO once more
  // releases a loop still waiting for a reader (the stream did not start).
  if (!started) {
    FILE* f = std::fopen(fifo.c_str(), "rb");
    if (f) std::fclose(f);
  }
  writer.join();
  ASSERT_TRUE(started) << error;
  // Far more input than one pipe buffer went through, at the card's rate, with the tone in it.
  EXPECT_GE(counter.Count(), 60u);
  EXPECT_LE(counter.Count(), 85u);
  EXPECT_GT(peak.load(), 7000);
}

}  // namespace
