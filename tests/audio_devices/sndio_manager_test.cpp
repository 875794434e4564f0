#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_managers.h"
#include "echo_path.h"
#include "log_writer.h"
#include "sim_sound_card.h"
#include "scratch_folder.h"

namespace {

struct Sink {
  std::mutex lock;
  std::vector<int> sequences;
  std::vector<int> lengths;
  std::vector<short> samples;
  std::atomic<int> captures{0};
  std::atomic<int> plays{0};
  std::vector<short> far;  // what the play callback writes, cycled
  size_t farPos = 0;
};

int OnCapture(void* user, void* source, short* samples, int length) {
  auto* s = static_cast<Sink*>(user);
  std::lock_guard<std::mutex> g(s->lock);
  s->sequences.push_back(static_cast<CAudioFrame*>(source)->sequence);
  s->lengths.push_back(length);
  s->samples.insert(s->samples.end(), samples, samples + length / 2);
  ++s->captures;
  return 0;
}

int OnPlay(void* user, void*, short* samples, int length) {
  auto* s = static_cast<Sink*>(user);
  for (int i = 0; i < length / 2; ++i) samples[i] = s->far.empty() ? 0 : s->far[(s->farPos + size_t(i)) % s->far.size()];
  s->farPos += size_t(length / 2);
  ++s->plays;
  return length;
}

template <class Pred>
bool WaitFor(Pred pred, int seconds = 20) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A log file the test reads back.
struct TempLog {
  std::string path;
  std::unique_ptr<CLogWriter> log;
  TempLog() {
    char name[] = "/tmp/sndio_test_log_XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    log = std::make_unique<CLogWriter>(LOG_TO_FILE, 4, path.c_str(), false, LogStyle::Audio);
  }
  ~TempLog() {
    log.reset();
    unlink(path.c_str());
    unlink((path + ".bak").c_str());
  }
  std::string Text() {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

MixerFactory NoMixer() {
  auto fake = std::make_shared<CFakeMixer>();
  fake->present = false;
  return [fake] { return fake->CreateBackend(); };
}

}  // namespace

TEST(SndioManager, ModeZeroDeliversSequencedFramesAndPrimesPlayback) {
  CSimSoundCard card(SimConfig{});
  TempLog log;
  Sink sink;
  CMMAudioManager manager(16000, &card, NoMixer(), log.log.get());
  sink.far = WhiteNoise(3200, 1000, 1);
  ASSERT_EQ(manager.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess), 1);
  ASSERT_EQ(manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess), 1);
  ASSERT_TRUE(WaitFor([&] { return sink.captures >= 30 && sink.plays >= 30; }));
  manager.StopCapture();
  manager.StopPlay();
  std::lock_guard<std::mutex> g(sink.lock);
  for (size_t i = 0; i < sink.sequences.size(); ++i) {
    ASSERT_EQ(sink.lengths[i], 640);
    // Frame records carry the device's running count; the pairing may hold the first one back.
    if (i) {
      ASSERT_EQ(sink.sequences[i], sink.sequences[i - 1] + 1);
    }
  }
  EXPECT_LE(sink.sequences.front(), 1);
  // Playback starts with 3 periods (60 ms) of silence queued at 48 kHz, then the callback's audio:
  // the card's buffer holds no more than that ahead of what the far end says.
  std::vector<int16_t> played = card.PlayedHead(size_t(-1));
  ASSERT_GT(played.size(), 2880u + 960u);
  for (size_t i = 0; i < 2880; ++i) ASSERT_EQ(played[i], 0) << i;
  double power = 0;
  for (size_t i = 2880; i < 2880 + 960; ++i) power += double(played[i]) * played[i];
  EXPECT_GT(power, 0.0);
}

TEST(SndioManager, RestartAndStopLeaveNoCallbacks) {
  CSimSoundCard card(SimConfig{});
  Sink sink;
  CMMAudioManager manager(16000, &card, NoMixer(), nullptr);
  ASSERT_EQ(manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess), 1);
  ASSERT_TRUE(WaitFor([&] { return sink.captures >= 10; }));
  // Starting again restarts the device: its frame count begins anew, and the old callback's
  // user value receives nothing more.
  Sink restarted;
  ASSERT_EQ(manager.StartCapture(-1, &restarted, &OnCapture, kSndioCaptureAccess), 1);
  const int old = sink.captures;
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(restarted.lock);
    return restarted.sequences.size() >= 5;
  }));
  {
    std::lock_guard<std::mutex> g(restarted.lock);
    EXPECT_LE(restarted.sequences.front(), 2);
  }
  EXPECT_EQ(sink.captures, old);
  ASSERT_EQ(manager.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess), 1);
  manager.StopCapture();
  const int captures = restarted.captures;
  // Playback goes on (pairing now runs on the playback thread) but never reaches the capture callback.
  const int plays = sink.plays;
  ASSERT_TRUE(WaitFor([&] { return sink.plays >= plays + 20; }));
  EXPECT_EQ(restarted.captures, captures);
  manager.StopPlay();
  const int playsAfter = sink.plays;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sink.plays, playsAfter);
}

TEST(SndioManager, StalledDeviceStopsWithinTheBoundAndLogs) {
  SimConfig c;
  c.stallCaptureAfter = 5;
  CSimSoundCard card(c);
  TempLog log;
  Sink sink;
  CMMAudioManager manager(16000, &card, NoMixer(), log.log.get());
  manager.SetStopTimeout(50);
  ASSERT_EQ(manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess), 1);
  ASSERT_TRUE(WaitFor([&] { return sink.captures >= 3; }));
  manager.StopCapture();  // would hang without the bound
  EXPECT_NE(log.Text().find("did not stop within 50 ms, forcing it closed"), std::string::npos);
}

TEST(SndioManager, WrongOrNullAccessStringLeavesDevicesAlone) {
  CSimSoundCard card(SimConfig{});
  TempLog log;
  Sink sink;
  CMMAudioManager manager(16000, &card, NoMixer(), log.log.get());
  ASSERT_EQ(manager.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess), 1);
  EXPECT_EQ(manager.StartCapture(-1, &sink, &OnCapture, "confdesk.sndio.capture.2"), 0);
  EXPECT_EQ(manager.StartCapture(-1, &sink, &OnCapture, nullptr), 0);
  EXPECT_EQ(manager.StartPlay(-1, &sink, &OnPlay, kSndioCaptureAccess), 0);
  EXPECT_FALSE(manager.CaptureRunning());
  EXPECT_TRUE(manager.PlayRunning());
  const int plays = sink.plays;
  EXPECT_TRUE(WaitFor([&] { return sink.plays > plays + 5; }));
  const std::string text = log.Text();
  EXPECT_NE(text.find("<CMMAudioManager::StartCapture>,szID Error\n"), std::string::npos);
  EXPECT_NE(text.find("<CMMAudioManager::StartPlay>,szID Error\n"), std::string::npos);

  CDSAudioManager ds(16000, &card, NoMixer(), log.log.get());
  EXPECT_EQ(ds.StartCapture(-1, &sink, &OnCapture, "x"), 0);
  EXPECT_NE(log.Text().find("<CDSAudioManager::StartCapture>,szID Error!\n"), std::string::npos);
}

TEST(SndioManager, DeviceListsAndNames) {
  SimConfig c;
  c.devices = 12;
  CSimSoundCard card(c);
  CDSAudioManager ds(16000, &card, NoMixer(), nullptr);
  EXPECT_EQ(ds.GetCapDevicesCount(), 10);  // the list holds ten
  CMMAudioManager mm(16000, &card, NoMixer(), nullptr);
  EXPECT_EQ(mm.GetCapDevicesCount(), 12);
  char name[64];
  const int len = mm.GetCapDeviceName(0, name, sizeof name);
  ASSERT_GT(len, 0);
  EXPECT_EQ(std::string(name), "Simulated microphone 1");
  char small[64];
  std::memset(small, 'z', sizeof small);
  EXPECT_EQ(mm.GetCapDeviceName(0, small, uint32_t(len)), 0);  // no room for the terminating zero
  EXPECT_EQ(small[0], 'z');
  EXPECT_EQ(mm.GetPlayDeviceName(12, name, sizeof name), 0);
}

TEST(SndioManager, OtherModesReportADeviceThatDidNotOpen) {
  SimConfig c;
  c.failCaptureOpen = true;
  c.failPlaybackOpen = true;
  CSimSoundCard card(c);
  CDSAudioManager ds(16000, &card, NoMixer(), nullptr);
  Sink sink;
  EXPECT_EQ(ds.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess), 0);
  EXPECT_EQ(ds.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess), 0);
}

// Measured: 60 dB (mode 0, 48 kHz device, 20 ms room, 10 ms delay, white-noise far end). Bound 30 dB.
TEST(SndioManager, EchoCancelledOnSimulatedCard) {
  SimConfig c;
  c.response = ExponentialRoomResponse(16000, 20, 4);
  c.delayMs = 10;
  c.gain = 0.5;
  c.noiseRms = 1;
  CSimSoundCard card(c);
  Sink sink;
  CMMAudioManager manager(16000, &card, NoMixer(), nullptr);
  manager.SetAEC(1);
  sink.far = WhiteNoise(16000 * 3, 3000, 2);
  ASSERT_EQ(manager.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess), 1);
  ASSERT_EQ(manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess), 1);
  ASSERT_TRUE(WaitFor([&] { return sink.captures >= 250; }, 60));
  manager.StopCapture();
  manager.StopPlay();
  const double echo = card.EchoPower() / double(card.CapturedSamples());
  std::lock_guard<std::mutex> g(sink.lock);
  const size_t n = sink.samples.size();
  ASSERT_GT(n, 16000u * 4);
  const double delivered = PowerOf(sink.samples.data() + n - 32000, 32000);
  EXPECT_GT(10 * std::log10(echo / (delivered + 1e-9)), 30.0);
}

// The sound path between a played frame and its echo is longer than the canceller reaches: the
// front end holds the far signal back by the latencies the devices report, then by the delay it
// measures (the card reports no acoustic delay), and moves it when the card's latency changes while
// running. The canceller works on the near frame of its pair: the measured delay is the report
// plus the acoustic delay.
TEST(SndioManager, PairingFollowsTheCardsLatency) {
  SimConfig c;
  c.response = ExponentialRoomResponse(16000, 20, 4);
  c.delayMs = 10;
  c.gain = 0.5;
  c.noiseRms = 1;
  c.playbackLatencyMs = 40;
  c.captureLatencyMs = 20;
  CSimSoundCard card(c);
  // The sink outlives the manager: a failed assertion leaves the devices running until it goes.
  Sink sink;
  CDSAudioManager manager(16000, &card, NoMixer(), nullptr);
  manager.SetAEC(1);
  manager.SetVolumeControl(0);
  sink.far = WhiteNoise(16000 * 3, 3000, 2);
  auto erleOfLastTwoSeconds = [&] {
    const double echo = card.EchoPower() / double(card.CapturedSamples());
    std::lock_guard<std::mutex> g(sink.lock);
    const size_t n = sink.samples.size();
    return 10 * std::log10(echo / (PowerOf(sink.samples.data() + n - 32000, 32000) + 1e-9));
  };
  ASSERT_EQ(manager.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess), 1);
  ASSERT_EQ(manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess), 1);
  // The front end moves its hold-back only on frames that pair up, which on a loaded machine come
  // later: each step waits until the delay reaches `delay` (within 2 ms), then lets the canceller
  // adapt for 150 more captured frames (3 s) before its echo reduction is measured.
  const auto follows = [&](int delay, int afterCaptures) {
    int followedAt = -1;
    return WaitFor([&] {
      if (followedAt < 0 && std::abs(manager.Front().MeasuredDelay() - delay) <= 32) followedAt = sink.captures;
      return followedAt >= 0 && sink.captures >= std::max(afterCaptures, followedAt + 150);
    }, 60);
  };
  const int margin = CAudProc::kAlignMarginSamples;
  // The report first, as long as no delay stands out. A loaded machine may run the card past the
  // first estimate before this thread looks again; then the report's hold-back was never seen here.
  bool sawReport = false;
  ASSERT_TRUE(WaitFor([&] {
    const int aligned = manager.Front().AlignedDelay();
    sawReport = sawReport || std::abs(aligned - (60 * 16 - margin)) <= 32;
    return sawReport || std::abs(aligned - ((60 + 10) * 16 - margin)) <= 32;
  }, 60)) << manager.Front().AlignedDelay();
  ASSERT_TRUE(follows((60 + 10) * 16 - margin, 250)) << manager.Front().MeasuredDelay();
  EXPECT_GT(erleOfLastTwoSeconds(), 30.0);

  card.SetLatency(90, 30);
  const int changedAt = sink.captures;
  ASSERT_TRUE(follows((120 + 10) * 16 - margin, changedAt + 250)) << manager.Front().MeasuredDelay();
  manager.StopCapture();
  manager.StopPlay();
  // What the measures set; the far signal actually held back may differ by the frames a thread
  // that ran late had held back or caught up at the moment capture stopped.
  EXPECT_NEAR(manager.Front().MeasuredDelay(), (120 + 10) * 16 - margin, 32);
  EXPECT_GT(erleOfLastTwoSeconds(), 30.0);
}

// 200 ppm between the directions for 10 minutes of virtual time: the front end's queue stays
// bounded and every captured frame is delivered.
TEST(SndioManager, ClockDriftDoesNotGrowTheQueue) {
  SimConfig c;
  c.playbackDriftPpm = 200;
  CSimSoundCard card(c);
  Sink sink;
  CDSAudioManager manager(16000, &card, NoMixer(), nullptr);
  manager.SetVolumeControl(0);
  ASSERT_EQ(manager.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess), 1);
  ASSERT_EQ(manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess), 1);
  int maxQueued = 0;
  ASSERT_TRUE(WaitFor([&] {
    maxQueued = std::max(maxQueued, manager.Front().QueuedCount());
    return card.NowUs() >= 600LL * 1000 * 1000;
  }, 120));
  manager.StopCapture();
  manager.StopPlay();
  EXPECT_LE(maxQueued, 3);
  const int captured = int(card.CapturedSamples() / 320);
  EXPECT_GE(sink.captures, captured - 3);
  EXPECT_GE(sink.plays, captured * 0.99);
}

TEST(SndioManager, AlsaFileDevicesCarryFramesBothWays) {
  CScratchFolder dir{"sndio_file"};
  ASSERT_FALSE(dir.Dir().empty());
  const std::string in = dir.Path("in.raw"), out = dir.Path("out.raw");
  std::vector<int16_t> input = WhiteNoise(320 * 200, 2000, 7);
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size() * 2));
  }
  std::unique_ptr<IPcmSystem> system = CreateAlsaFileSystem(in, out);
  ASSERT_TRUE(system);
  TempLog log;
  Sink sink;
  sink.far = WhiteNoise(320 * 50, 1500, 8);
  {
    CDSAudioManager manager(16000, system.get(), NoMixer(), log.log.get());
    manager.SetVolumeControl(0);
    ASSERT_EQ(manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess), 1) << log.Text();
    ASSERT_TRUE(WaitFor([&] { return sink.captures >= 120; }));
    manager.StopCapture();
    ASSERT_EQ(manager.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess), 1) << log.Text();
    ASSERT_TRUE(WaitFor([&] { return sink.plays >= 60; }));
    manager.StopPlay();
  }
  // Captured file in: delivered frame n is input frame n after the near high-pass.
  {
    std::lock_guard<std::mutex> g(sink.lock);
    CDcBlockFilter filter;
    std::vector<int16_t> expect(input);
    for (size_t i = 0; i + 320 <= expect.size(); i += 320) filter.FilterBlock(expect.data() + i, 320);
    ASSERT_GE(sink.samples.size(), 320u * 100);
    for (size_t i = 0; i < 320u * 100; ++i) ASSERT_EQ(sink.samples[i], expect[i]) << i;
  }
  // Callbacks out: three periods of silence, then the callback's frames after the far high-pass.
  std::ifstream f(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), size_t(2 * 320 * 40));
  std::vector<int16_t> played(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), played.size() * 2);
  for (size_t i = 0; i < 3 * 320; ++i) ASSERT_EQ(played[i], 0);
  CDcBlockFilter filter;
  std::vector<int16_t> expect(sink.far.begin(), sink.far.begin() + 320 * 30);
  for (size_t i = 0; i < expect.size(); i += 320) filter.FilterBlock(expect.data() + i, 320);
  for (size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(played[3 * 320 + i], expect[i]) << i;
}

TEST(SndioManager, DefaultAlsaDeviceWithoutCardFailsCleanly) {
  std::unique_ptr<IPcmSystem> system = CreateAlsaSystem();
  TempLog log;
  Sink sink;
  CMMAudioManager manager(16000, system.get(), NoMixer(), log.log.get());
  if (manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess) == 1) {
    manager.StopCapture();
    GTEST_SKIP() << "this machine has a sound card";
  }
  EXPECT_NE(log.Text().find("Start Capture failed,DeviceID=-1 (cannot open default"), std::string::npos) << log.Text();
}

TEST(SndioManager, AlsaListsACardThatIsPlaying) {
  // The list is read through each card's control device: a card busy with a stream (here ours,
  // opened directly on the hardware) stays in the list. Needs a sound card; skipped otherwise.
  std::unique_ptr<IPcmSystem> system = CreateAlsaSystem();
  const std::vector<std::string> before = system->Devices(PcmDirection::Playback);
  if (before.empty()) GTEST_SKIP() << "this machine has no sound card";
  std::unique_ptr<IPcmBackend> busy = system->CreateBackend();
  PcmParams params;
  params.direction = PcmDirection::Playback;
  params.device = 0;
  std::string error;
  if (!busy->Open(params, &error)) GTEST_SKIP() << "the first card cannot play here: " << error;
  EXPECT_EQ(system->Devices(PcmDirection::Playback), before);
  busy->Close();
}
