#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fake_audio_libs.h"
#include "fake_media_server_audio.h"
#include "net_audio_channel.h"

namespace {

class AudioChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    SetFakeDevicePeriod(200);
    channel.SetLogSink([](const std::string&) {});
    channel.SetLibraries(&FakeSndio(), &FakeSndworks());
  }
  void TearDown() override {
    channel.Disconnect();
    channel.Release();
    ResetFakes();
  }
  CNetAudioChannel channel;
};

void WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST_F(AudioChannel, InitKeepsTheGroupAndReplacesTheProcesser) {
  channel.Init(0, 8000);
  channel.Init(0, 44100);  // not a rate of the list: the format stays
  WAVEFORMATEX f{};
  channel.GetPlayFormat(f);
  EXPECT_EQ(f.nSamplesPerSec, 8000u);
  EXPECT_EQ(FakeGroups().size(), 1u);
  EXPECT_EQ(FakeProcessers().size(), 2u);
  channel.Release();
  EXPECT_TRUE(FakeGroups()[0]->destroyed);
  EXPECT_EQ(channel.GetPlayEnergy(), 0);
}

TEST_F(AudioChannel, IdListAndPlayLocal) {
  channel.Init(0, 16000);
  channel.AddSource(5);
  channel.AddSource(5);
  EXPECT_EQ(channel.SourceIds(), (std::vector<uint32_t>{5, 5}));
  EXPECT_EQ(FakeGroups()[0]->sources.size(), 1u);
  channel.DelSource(5);
  EXPECT_EQ(channel.SourceIds(), (std::vector<uint32_t>{5}));

  EXPECT_EQ(channel.SetPlayLocal(1), 1);
  short pcm[2] = {9, 9};
  channel.CapturePath(pcm, sizeof pcm);
  ASSERT_EQ(FakeGroups()[0]->writes.size(), 1u);
  EXPECT_EQ(FakeGroups()[0]->writes[0].id, 0u);
  EXPECT_EQ(FakeGroups()[0]->writes[0].sequence, 1u);
  EXPECT_EQ(channel.SetPlayLocal(0), 1);
  EXPECT_EQ(FakeGroups()[0]->sources.count(0), 0u);
}

TEST_F(AudioChannel, EntriesIgnoreEmptyCalls) {
  short pcm[2] = {};
  EXPECT_EQ(CAudioChannel::CaptureEntry(nullptr, nullptr, pcm, 4), 0);
  EXPECT_EQ(CAudioChannel::CaptureEntry(&channel, nullptr, pcm, 0), 0);
  // No processer and no group yet: no payload, and silence to play.
  EXPECT_EQ(CAudioChannel::CaptureEntry(static_cast<CAudioChannel*>(&channel), nullptr, pcm, 4), 4);
  EXPECT_EQ(channel.FrameCounter(), 0u);
  short play[4] = {5, 5, 5, 5};
  EXPECT_EQ(CAudioChannel::PlayEntry(static_cast<CAudioChannel*>(&channel), nullptr, play, sizeof play), 0);
  EXPECT_EQ(play[0], 0);
}

// sndio joins its device threads inside Init/Release-like calls while they call back into the
// channel: no lock of the channel may be held there, and no freed group may be used.
TEST_F(AudioChannel, InitAndReleaseRacingTheDeviceThreads) {
  CAudioChannel* self = &channel;
  for (int round = 0; round < 30; ++round) {
    channel.Init(0, 16000);
    channel.SetPlayLocal(1);
    ASSERT_EQ(channel.StartCapture(0, "c"), 1);
    ASSERT_EQ(channel.StartPlay(0, "p"), 1);
    channel.Init(0, 16000);  // while both directions run
    ASSERT_EQ(channel.StartCapture(0, "c"), 1);  // a capture restart with local playback on
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    channel.Release();
  }
  (void)self;
  EXPECT_GT(FakeProcessers().size(), 30u);
}

// Disconnect while a 50 Hz sender runs: sends stop cleanly, none after the close.
TEST_F(AudioChannel, DisconnectWhileSending) {
  CFakeMediaServer server;
  ASSERT_TRUE(server.Start(FakeMediaOptions{}, true));
  channel.Init(0, 16000);
  channel.SetBindAddress(INADDR_LOOPBACK);
  ASSERT_EQ(channel.Connect(1, 2, "127.0.0.1", server.Port()), 1);
  channel.SetSendAudio(1);
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    short pcm[320] = {};
    while (!stop.load()) {
      channel.CapturePath(pcm, sizeof pcm);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  WaitFor([&] { return server.Counters().audioIn >= 3; });
  channel.Disconnect();
  const uint32_t sent = server.Counters().audioIn;
  EXPECT_GE(sent, 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  stop = true;
  sender.join();
  server.Pump(20);
  EXPECT_LE(server.Counters().audioIn, sent + 1);  // at most the one in flight at the close
}

// SetRecord(0) returns only after a record callback in progress has returned.
TEST_F(AudioChannel, SetRecordOffWaitsForARunningCallback) {
  channel.Init(0, 16000);
  channel.AddSource(3);
  static std::atomic<int> inside{0};
  static std::atomic<bool> release{false};
  struct Rec {
    static void Cb(void*, uint32_t, uint32_t, const unsigned char*, int) {
      inside = 1;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      inside = 2;
    }
  };
  inside = 0;
  release = false;
  channel.SetRecord(1, &Rec::Cb, nullptr);
  const unsigned char payload[2] = {1, 2};
  std::thread writer([&] { channel.WriteSource(3, 1, payload, 2); });
  WaitFor([&] { return inside.load() == 1; });
  int seen = -1;
  std::thread off([&] {
    channel.SetRecord(0, nullptr, nullptr);
    seen = inside.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release = true;
  off.join();
  EXPECT_EQ(seen, 2);
  writer.join();
}
