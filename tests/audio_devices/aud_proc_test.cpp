#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "aud_proc.h"
#include "echo_path.h"
#include "far_signals.h"

namespace {

struct Delivery {
  int sequence;
  std::vector<short> samples;
};

int Record(void* user, void* source, short* samples, int length) {
  auto* out = static_cast<std::vector<Delivery>*>(user);
  out->push_back({static_cast<CAudioFrame*>(source)->sequence, std::vector<short>(samples, samples + length / 2)});
  return 0;
}

// A front end whose mixer is a fake one with a single recording source on the 0..65535 range.
struct Rig {
  CFakeMixer mixer;
  CAudProc proc{[this] { return mixer.CreateBackend(); }};
  std::vector<Delivery> delivered;
  CAudioFrame* device = new CAudioFrame(640);
  int sequence[2] = {};

  explicit Rig(bool withMixer = true, long raw = 30000) {
    CFakeMixer::Element mic;
    mic.info.name = "Mic";
    mic.info.hasCaptureVolume = true;
    mic.info.captureMax = 65535;
    mic.captureRaw = raw;
    mixer.Add(mic);
    mixer.present = withMixer;
    EXPECT_EQ(proc.init(16000, 20), 1);
    proc.SetCallback(&delivered, &Record);
  }
  ~Rig() { delete device; }

  // Hands in one frame of the given direction whose samples all hold `value` (or noise when < 0).
  int Put(bool nearEnd, const std::vector<short>* samples = nullptr) {
    if (samples)
      std::memcpy(device->data, samples->data(), 640);
    else
      for (int i = 0; i < 320; ++i) device->data[i] = short((sequence[nearEnd] * 37 + i * 11) % 200 - 100);
    device->sequence = sequence[nearEnd]++;
    return nearEnd ? proc.PutNearEnd(&device) : proc.PutFarEnd(&device);
  }
};

struct PatternCase {
  const char* arrivals;
  int deliveredSequence;  // sequence of the near frame delivered, -1 for none
  const char* left;       // directions left in the queue
};

}  // namespace

// A near frame is worked on as soon as its far partner is known, and goes out at once, cleaned
// (here: only the near high-pass, the canceller is off); the partners are those of the three-frame
// arrival patterns.
TEST(AudProcPairing, ArrivalPatterns) {
  const PatternCase cases[] = {
      {"xxx", -1, "x"}, {"xxy", 0, ""}, {"xy", 0, ""},  {"yx", 0, ""},    {"yy", -1, "yy"}, {"xyx", 0, "x"},
      {"xyy", 0, "y"},  {"yxx", 0, "x"}, {"yxy", 0, "y"}, {"yyx", 0, "y"}, {"yyy", 0, "yy"},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.arrivals);
    Rig rig;
    rig.proc.SetVolumeControl(0);
    std::vector<short> first(320);
    for (int i = 0; i < 320; ++i) first[i] = short(i * 91 % 4000 - 2000);
    bool nearSeen = false;
    for (const char* a = c.arrivals; *a; ++a) {
      const bool nearEnd = *a == 'y';
      EXPECT_EQ(rig.Put(nearEnd, nearEnd && !nearSeen ? &first : nullptr), 1);
      nearSeen |= nearEnd;
    }
    if (c.deliveredSequence < 0) {
      EXPECT_TRUE(rig.delivered.empty());
    } else {
      ASSERT_EQ(rig.delivered.size(), 1u);
      EXPECT_EQ(rig.delivered[0].sequence, c.deliveredSequence);
      CDcBlockFilter reference;
      reference.FilterBlock(first.data(), 320);
      EXPECT_EQ(rig.delivered[0].samples, first) << "the frame's own samples, not an earlier frame's";
    }
    const int n = int(std::strlen(c.left));
    ASSERT_EQ(rig.proc.QueuedCount(), n);
    int pattern = 0;
    for (int i = 0; i < n; ++i) pattern = pattern << 1 | (c.left[i] == 'y');
    EXPECT_EQ(rig.proc.QueuedPattern(), pattern);
  }
}

TEST(AudProcPairing, CancellerOffDeliversEachFilteredNearFrameWithItsPair) {
  Rig rig;
  rig.proc.SetVolumeControl(0);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> sample(-20000, 20000);
  std::vector<std::vector<short>> filtered;
  CDcBlockFilter reference;
  for (int n = 0; n < 40; ++n) {
    std::vector<short> nearFrame(320);
    for (short& v : nearFrame) v = short(sample(rng));
    // Far before near on even frames, after it on odd ones: either way the near frame goes out
    // when its pair is complete.
    if (n % 2 == 0) rig.Put(false);
    rig.Put(true, &nearFrame);
    if (n % 2 == 1) {
      ASSERT_EQ(rig.delivered.size(), size_t(n)) << "waits for its far partner";
      rig.Put(false);
    }
    ASSERT_EQ(rig.delivered.size(), size_t(n + 1));
    reference.FilterBlock(nearFrame.data(), 320);
    filtered.push_back(nearFrame);
  }
  for (size_t i = 0; i < rig.delivered.size(); ++i) {
    const Delivery& d = rig.delivered[i];
    ASSERT_EQ(d.sequence, int(i));
    ASSERT_EQ(d.samples, filtered[i]) << "delivery " << i;
  }
}

TEST(AudProcPairing, WrongLengthFrameIsRefusedAndNotQueued) {
  Rig rig;
  CAudioFrame* small = new CAudioFrame(320);
  CAudioFrame* before = small;
  EXPECT_EQ(rig.proc.PutNearEnd(&small), 0);
  EXPECT_EQ(rig.proc.PutFarEnd(&small), 0);
  EXPECT_EQ(small, before);  // still the device's own frame
  EXPECT_EQ(rig.proc.QueuedCount(), 0);
  delete small;
  CAudioFrame* none = nullptr;
  EXPECT_EQ(rig.proc.PutNearEnd(&none), 0);
}

TEST(AudProcPairing, NotReadyBeforeInit) {
  CFakeMixer mixer;
  CAudProc proc([&] { return mixer.CreateBackend(); });
  CAudioFrame* f = new CAudioFrame(640);
  EXPECT_EQ(proc.PutNearEnd(&f), 0);
  delete f;
  EXPECT_EQ(proc.init(44100, 20), 0);
  EXPECT_EQ(proc.init(16000, 10), 0);
}

TEST(AudProcPairing, CallbackClearedAndNearFramesDroppedAtStop) {
  Rig rig;
  rig.proc.SetVolumeControl(0);
  rig.Put(true);
  rig.Put(true);
  rig.proc.DropNearFrames();
  EXPECT_EQ(rig.proc.QueuedCount(), 0);
  rig.proc.SetCallback(nullptr, nullptr);
  for (int i = 0; i < 6; ++i) rig.Put(i % 2);
  EXPECT_TRUE(rig.delivered.empty());
}

TEST(AudProcPlayback, SilenceBecomesLowNoiseAfterHighPass) {
  Rig rig;
  std::vector<short> frame(320, 0);
  rig.proc.PreparePlayback(frame.data(), 640);
  int nonzero = 0;
  for (short v : frame) {
    EXPECT_LE(std::abs(v), 16);
    nonzero += v != 0;
  }
  EXPECT_GT(nonzero, 0);
  std::vector<short> dc(320, 1000);
  for (int i = 0; i < 50; ++i) {
    std::fill(dc.begin(), dc.end(), 1000);
    rig.proc.PreparePlayback(dc.data(), 640);
  }
  for (short v : dc) EXPECT_LE(std::abs(v), 11);  // DC down by 40 dB (the filter's gain at 0 Hz is 0.01)
}

// A drop request of the canceller shifts the near stream but keeps capture order: the frame passed
// on uncleaned is the near frame just captured, and every later delivery continues with the next.
TEST(AudProcPairing, DropNearKeepsCaptureOrder) {
  Rig rig;
  rig.proc.SetVolumeControl(0);
  rig.proc.SetAEC(1);
  // The delay control acts every half second. The far signal is too quiet for the front end's
  // bulk-delay measure (below -61 dBFS), so the canceller's own delay control meets the echo.
  rig.proc.Aec().SetControlInterval(250);
  const size_t total = 16000 * 12;
  std::vector<short> noise = WhiteNoise(total, 25, 1), played(noise);
  CDcBlockFilter playFilter, nearFilter;
  for (size_t i = 0; i < total; i += 320) playFilter.FilterBlock(played.data() + i, 320);
  std::vector<float> echo(total);
  CEchoPath path(ExponentialRoomResponse(16000, 30, 2), 16 * 90, 0.5, 1.0, 3);
  path.Process(played.data(), echo.data(), total);
  std::vector<std::vector<short>> filteredNear;
  for (size_t i = 0; i + 320 <= total; i += 320) {
    std::vector<short> far(noise.begin() + i, noise.begin() + i + 320);
    rig.proc.PreparePlayback(far.data(), 640);
    rig.Put(false, &far);
    std::vector<short> mic(320);
    for (int j = 0; j < 320; ++j) mic[j] = Saturate16(echo[i + j]);
    rig.Put(true, &mic);
    nearFilter.FilterBlock(mic.data(), 320);
    filteredNear.push_back(mic);
  }
  int raw = 0;
  for (size_t i = 1; i < rig.delivered.size(); ++i) {
    ASSERT_EQ(rig.delivered[i].sequence, rig.delivered[i - 1].sequence + 1);
    const Delivery& d = rig.delivered[i];
    if (d.samples == filteredNear[d.sequence]) ++raw;
    EXPECT_NE(d.samples, filteredNear[d.sequence - 1]) << "an earlier frame delivered in this one's place";
  }
  EXPECT_GE(raw, 1);  // at least one drop happened (90 ms of echo delay)
}

struct VolumeCase {
  const char* name;
  long start;
  double peakDb;  // of every near frame
  int voice;
  int frames;
  long expect;
};

TEST(AudProcAutoVolume, TableOfCases) {
  const VolumeCase cases[] = {
      {"loud peak drops 576 at once", 30000, -0.5, 0, 1, 29424},
      {"loud peak stops at the lower limit", 9000, -0.5, 0, 1, 8703},
      {"quiet speech: no change before the counter", 30000, -10.0, 1, 15, 30000},
      {"quiet speech: raised by 768", 30000, -10.0, 1, 16, 30768},
      {"minimum raise", 100, -90.0, 0, 1, 5631},
  };
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(true, c.start);
    ASSERT_EQ(rig.proc.SetCaptureDevice(0), 1);
    CAudioFrame y(640);
    y.voice = c.voice;
    const short amplitude = short(32768.0 * std::pow(10.0, c.peakDb / 20.0));
    for (int i = 0; i < 320; ++i) y.data[i] = i % 2 ? amplitude : short(-amplitude);
    for (int f = 0; f < c.frames; ++f) rig.proc.AutoVolume(nullptr, &y);
    EXPECT_EQ(rig.mixer.Raw("Mic", MixerDirection::Capture), c.expect);
  }
}

TEST(AudProcAutoVolume, NoMixerChangesNothing) {
  Rig rig(false, 30000);
  EXPECT_EQ(rig.proc.SetCaptureDevice(0), 0);
  CAudioFrame y(640);
  for (int i = 0; i < 320; ++i) y.data[i] = 32000;
  for (int f = 0; f < 20; ++f) rig.proc.AutoVolume(nullptr, &y);
  EXPECT_EQ(rig.mixer.SetCount(), 0);
}

TEST(AudProcThreads, DevicesAndControlRaceCleanly) {
  Rig rig;
  std::mutex managerLock;  // the device manager's lock, as the managers hold it around both puts
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  static std::atomic<int>* s_calls;
  s_calls = &calls;
  auto device = [&](bool nearEnd) {
    CAudioFrame* f = new CAudioFrame(640);
    std::mt19937 rng(nearEnd ? 1 : 2);
    while (!stop) {
      for (int i = 0; i < 320; ++i) f->data[i] = short(rng() % 2000);
      {
        std::lock_guard<std::mutex> g(managerLock);
        nearEnd ? rig.proc.PutNearEnd(&f) : rig.proc.PutFarEnd(&f);
      }
      if (rng() % 4 == 0) std::this_thread::yield();
    }
    delete f;
  };
  std::thread far(device, false), nearThread(device, true);
  for (int i = 0; i < 300; ++i) {
    rig.proc.SetAEC(i % 2);
    rig.proc.SetCallback(i % 3 ? nullptr : &calls, [](void*, void*, short*, int) -> int {
      s_calls->fetch_add(1);
      return 0;
    });
    if (i % 50 == 0) rig.proc.SetCaptureDevice(0);
    rig.proc.SetVolumeControl(i % 5 != 0);
    std::this_thread::yield();
  }
  rig.proc.SetCallback(nullptr, nullptr);
  const int after = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(calls.load(), after);  // none after the clearing returned
  stop = true;
  far.join();
  nearThread.join();
}

// The far signal is held back by the two devices' reported latencies once a new measure has held
// for kAlignSettlePairs pairs; a momentary swing of the measure leaves it where it is.
TEST(AudProcAlignment, FollowsASustainedLatencyAndIgnoresASwing) {
  Rig rig(false);
  rig.proc.SetAEC(1);
  auto pair = [&](int farLatency, int nearLatency) {
    rig.device->latency = farLatency;
    rig.Put(false);
    rig.device->latency = nearLatency;
    rig.Put(true);
  };
  // A pair is worked on as soon as its near frame arrives: the n-th call completes pair n.
  const int settle = CAudProc::kAlignSettlePairs;
  for (int i = 0; i < settle - 1; ++i) pair(800, 160);
  EXPECT_EQ(rig.proc.AlignedDelay(), 0) << "not yet held long enough";
  pair(800, 160);
  EXPECT_EQ(rig.proc.AlignedDelay(), 960 - CAudProc::kAlignMarginSamples);
  // A swing of a few pairs, then back.
  for (int i = 0; i < settle - 2; ++i) pair(1600, 160);
  for (int i = 0; i < 3; ++i) pair(800, 160);
  for (int i = 0; i < settle - 2; ++i) pair(1600, 160);
  EXPECT_EQ(rig.proc.AlignedDelay(), 960 - CAudProc::kAlignMarginSamples);
  // Jitter within the hysteresis never moves it.
  for (int i = 0; i < 3 * settle; ++i) pair(800 + (i % 2 ? 100 : -100), 160);
  EXPECT_EQ(rig.proc.AlignedDelay(), 960 - CAudProc::kAlignMarginSamples);
  for (int i = 0; i < settle + 1; ++i) pair(2000, 400);
  EXPECT_EQ(rig.proc.AlignedDelay(), 2400 - CAudProc::kAlignMarginSamples);
}

// A card whose reported latency is wrong (a USB or Bluetooth card, a sound server's plug-in): the
// front end measures the bulk delay between the far signal and its echo, holds the far signal back
// by it and the canceller removes the echo of a 100 ms room; on white noise with the report 60 ms
// off either way, and on pink noise in bursts (the far end's pauses) with it 150 ms off. With the
// report alone, a 40 ms path reported as 100 ms leaves the echo before its reference (no echo
// reduction at all).
TEST(AudProcAlignment, MeasuredDelayCorrectsAWrongReport) {
  struct Case {
    int trueMs, reportedMs;
    bool bursts;
  };
  for (const Case c : {Case{120, 60, false}, Case{40, 100, false}, Case{250, 100, true}, Case{60, 210, true}}) {
    SCOPED_TRACE(std::to_string(c.trueMs) + " ms reported as " + std::to_string(c.reportedMs) +
                 (c.bursts ? ", pink bursts" : ", white noise"));
    Rig rig(false);
    rig.proc.SetAEC(1);
    rig.proc.SetVolumeControl(0);
    const size_t frames = 50 * 12;
    const std::vector<int16_t> far =
        c.bursts ? PinkBursts(frames * 320, 16000, 3277, false, 3) : WhiteNoise(frames * 320, 3000, 3);
    std::vector<float> echo(far.size());
    CEchoPath(ExponentialRoomResponse(16000, 100, 12), c.trueMs * 16, 0.5, 1.0, 13).Process(far.data(), echo.data(), far.size());
    std::vector<short> frame(320);
    for (size_t f = 0; f < frames; ++f) {
      for (int i = 0; i < 320; ++i) frame[size_t(i)] = far[f * 320 + size_t(i)];
      rig.device->latency = c.reportedMs * 16;  // the whole report on the playback side
      rig.Put(false, &frame);
      for (int i = 0; i < 320; ++i) frame[size_t(i)] = Saturate16(echo[f * 320 + size_t(i)]);
      rig.device->latency = 0;
      rig.Put(true, &frame);
    }
    // The echo reduction over the last 2 s (the output runs a frame or two behind; over 100 frames
    // that does not matter).
    ASSERT_GE(rig.delivered.size(), 100u);
    double echoPower = 0.0, outPower = 1e-9;
    for (size_t i = (frames - 100) * 320; i < frames * 320; ++i) echoPower += double(echo[i]) * echo[i];
    for (size_t d = rig.delivered.size() - 100; d < rig.delivered.size(); ++d)
      for (short v : rig.delivered[d].samples) outPower += double(v) * v;
    EXPECT_GT(10 * std::log10(echoPower / outPower), 30.0);
    // The echo's onset found within 2 ms, and the far signal held back by it less the margin the
    // canceller keeps (within the few milliseconds an estimate may move without moving the reference).
    EXPECT_NEAR(rig.proc.EstimatedDelay(), c.trueMs * 16, 32);
    EXPECT_NEAR(rig.proc.AlignedDelay(), c.trueMs * 16 - CAudProc::kAlignMarginSamples, 32 + kAlignKeepMs * 16);
  }
}

namespace {

// A front end with the canceller on whose far signal is held back 832 samples (the devices report
// 800 + 160, less the margin): kAlignSettlePairs pairs in the usual order.
void HoldBackByTheReport(Rig& rig) {
  rig.proc.SetVolumeControl(0);
  rig.proc.SetAEC(1);
  for (int i = 0; i < CAudProc::kAlignSettlePairs; ++i) {
    rig.device->latency = 800;
    rig.Put(false);
    rig.device->latency = 160;
    rig.Put(true);
  }
  rig.device->latency = 0;
  ASSERT_EQ(rig.proc.AlignedDelay(), 960 - CAudProc::kAlignMarginSamples);
}

}  // namespace

// With the far signal held back by at least a frame, a near frame's reference has already been
// played: the frame goes out during its own arrival, whichever device's frame comes first, and the
// hold-back moves by a frame for each near frame that went ahead of its far partner (a far frame
// that finds another waiting is held back a frame longer instead of dropped, by at most two frames
// beyond the measured delay).
TEST(AudProcPairing, NearFrameGoesAtOnceWhileItsReferenceIsHeld) {
  struct Case {
    const char* arrivals;
    int delayAfter;  // samples held back at the end
    const char* left;
    int waited;  // near frames not delivered during their own arrival
  } cases[] = {
      {"xyxy", 832, "", 0},
      {"yxyx", 512, "x", 0},     // near first: the far partner serves the next near frame
      {"xxyy", 832, "", 0},      // the capture device came late by a frame
      {"yyxx", 512, "x", 0},     // the playback device came late by a frame
      {"xxxx", 1472, "x", 0},    // two frames held back longer, the third dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arrivals);
    Rig rig(false);
    HoldBackByTheReport(rig);
    const size_t before = rig.delivered.size();
    int waited = 0, nearFrames = 0;
    for (const char* a = c.arrivals; *a; ++a) {
      const size_t had = rig.delivered.size();
      rig.Put(*a == 'y');
      if (*a == 'y') {
        ++nearFrames;
        waited += rig.delivered.size() == had ? 1 : 0;
      }
    }
    EXPECT_EQ(waited, c.waited);
    EXPECT_EQ(rig.proc.AlignedDelay(), c.delayAfter);
    const int n = int(std::strlen(c.left));
    EXPECT_EQ(rig.proc.QueuedCount(), n);
    int pattern = 0;
    for (int i = 0; i < n; ++i) pattern = pattern << 1 | (c.left[i] == 'y');
    EXPECT_EQ(rig.proc.QueuedPattern(), pattern);
    // Every near frame delivered once, in capture order.
    for (size_t i = before + 1; i < rig.delivered.size(); ++i)
      EXPECT_EQ(rig.delivered[i].sequence, rig.delivered[i - 1].sequence + 1);
    EXPECT_LE(rig.delivered.size() - before, size_t(nearFrames));
  }
}

// A far frame is held back longer only while the capture device runs: with its last near frame
// long ago, far frames in a row are dropped and the hold-back stays.
TEST(AudProcPairing, StoppedCaptureHoldsNothingBack) {
  Rig rig(false);
  HoldBackByTheReport(rig);
  for (int i = 0; i < 4; ++i) {
    rig.device->time = 5000;  // the near frames all came at 0
    rig.Put(false);
  }
  EXPECT_EQ(rig.proc.AlignedDelay(), 832);
  EXPECT_EQ(rig.proc.QueuedCount(), 1);
}

// A 60 ms echo of white noise, reported right: the two devices' frames come with one late by a
// frame now and then, the capture device (x x y y) and the playback device (y y x x). The canceller's
// reference runs on without a seam through each, so the echo stays cancelled; dropping the far
// frame (the pattern x x y) would put the reference a frame behind its echo until the delay was
// measured again.
TEST(AudProcPairing, LateDeviceFramesLeaveTheEchoCancelled) {
  Rig rig(false);
  rig.proc.SetAEC(1);
  rig.proc.SetVolumeControl(0);
  const size_t frames = 50 * 12;
  const std::vector<int16_t> far = WhiteNoise(frames * 320, 3000, 5);
  std::vector<float> echo(far.size());
  CEchoPath(ExponentialRoomResponse(16000, 60, 7), 60 * 16, 0.5, 1.0, 11).Process(far.data(), echo.data(), far.size());
  auto farFrame = [&](size_t f) { return std::vector<short>(far.begin() + long(f * 320), far.begin() + long(f * 320 + 320)); };
  auto nearFrame = [&](size_t f) {
    std::vector<short> v(320);
    for (int i = 0; i < 320; ++i) v[size_t(i)] = Saturate16(echo[f * 320 + size_t(i)]);
    return v;
  };
  auto putFar = [&](size_t f) {
    std::vector<short> v = farFrame(f);
    rig.device->latency = 60 * 16;
    rig.Put(false, &v);
  };
  auto putNear = [&](size_t f) {
    std::vector<short> v = nearFrame(f);
    rig.device->latency = 0;
    rig.Put(true, &v);
  };
  const size_t late = 50 * 8;  // after 8 s of convergence: one late frame a second
  for (size_t f = 0; f < frames;) {
    if (f >= late && f + 2 <= frames && (f - late) % 50 == 0) {
      if ((f - late) % 100 == 0) {
        putFar(f), putFar(f + 1), putNear(f), putNear(f + 1);  // the capture device late
      } else {
        putNear(f), putNear(f + 1), putFar(f), putFar(f + 1);  // the playback device late
      }
      f += 2;
      continue;
    }
    putFar(f), putNear(f);
    ++f;
  }
  ASSERT_GE(rig.delivered.size(), frames - 2);
  // The echo reduction of each second since the first late frame.
  for (size_t second = 8; second < 12; ++second) {
    double echoPower = 0.0, outPower = 1e-9;
    for (const Delivery& d : rig.delivered) {
      if (size_t(d.sequence) < second * 50 || size_t(d.sequence) >= (second + 1) * 50) continue;
      for (int i = 0; i < 320; ++i) {
        echoPower += double(echo[size_t(d.sequence) * 320 + size_t(i)]) * echo[size_t(d.sequence) * 320 + size_t(i)];
        outPower += double(d.samples[size_t(i)]) * d.samples[size_t(i)];
      }
    }
    EXPECT_GT(10 * std::log10(echoPower / outPower), 40.0) << "second " << second;
  }
}

// Without a bulk delay held back (the devices report none), a near frame waits only for a far frame
// due within half a frame by the devices' timing. A far frame that completes later than that in
// each period is not its partner: the near frame goes with the last far frame's signal once more,
// and from there each far frame serves the near frame after it, so no near frame waits again. A
// playback device that stalls holds a near frame up only until the next near frame shows the far
// frame overdue.
TEST(AudProcPairing, NearFrameWaitsOnlyForAFarFrameDueWithinHalfAFrame) {
  struct Case {
    const char* name;
    int farAfterMs;  // each far frame completes this long after the near frame of its period
    int stallFrom;   // this far frame and the next two come together, 8 ms after the third one's near frame (-1: none)
    int longestWait; // ms, any near frame after the first
  } cases[] = {
      {"far 19 ms after near", 19, -1, 0},
      {"far 12 ms after near", 12, -1, 0},
      {"far 5 ms after near", 5, -1, 5},
      {"far 3 ms before near", -3, -1, 0},
      {"far 3 ms after near, then a stall", 3, 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(false);
    rig.proc.SetAEC(1);
    rig.proc.SetVolumeControl(0);
    struct Event {
      uint32_t time;
      bool nearEnd;
    };
    std::vector<Event> events;
    const int frames = 30;
    for (int k = 0; k < frames; ++k) {
      const uint32_t nearTime = 1000 + 20 * uint32_t(k);
      events.push_back({nearTime, true});
      const bool stalled = c.stallFrom >= 0 && k >= c.stallFrom && k < c.stallFrom + 3;
      events.push_back({stalled ? 1000 + 20 * uint32_t(c.stallFrom + 2) + 8 : uint32_t(int(nearTime) + c.farAfterMs), false});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    const std::vector<short> quiet(320, 0);  // nothing for the delay measures or the canceller to act on
    int longest = 0;
    for (const Event& e : events) {
      const size_t had = rig.delivered.size();
      rig.device->time = e.time;
      rig.Put(e.nearEnd, &quiet);
      for (size_t d = had; d < rig.delivered.size(); ++d)
        if (rig.delivered[d].sequence > 0)
          longest = std::max(longest, int(e.time) - (1000 + 20 * rig.delivered[d].sequence));
    }
    EXPECT_EQ(longest, c.longestWait);
    // After the stall the far signal runs on from where it stood: two of the three late frames held back.
    EXPECT_EQ(rig.proc.AlignedDelay(), c.stallFrom >= 0 ? 640 : 0);
    ASSERT_GE(rig.delivered.size(), size_t(frames - 1));
    for (size_t i = 0; i < rig.delivered.size(); ++i) EXPECT_EQ(rig.delivered[i].sequence, int(i));
  }
}
