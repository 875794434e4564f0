// A channel driven by hand against the fake media server: a manual clock, the fake libraries,
// the server pumped from the test's thread.
#pragma once
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>

#include "fake_audio_libs.h"
#include "fake_media_server_audio.h"
#include "net_audio_channel.h"

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

inline std::string U32Bytes(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

class ChannelFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kConference = 0x01020304;
  static constexpr uint32_t kUser = 77;

  void SetUp() override { ResetFakes(); }
  void TearDown() override {
    channel.reset();
    server.Stop();
    ResetFakes();
  }

  // Starts the server and opens the channel towards it; the clock starts at `start`.
  void Open(DWORD start, bool answer = true) {
    clock.Set(start);
    FakeMediaOptions o;
    o.answerKeepAlives = answer;
    ASSERT_TRUE(server.Start(o, false));
    channel = std::make_unique<CNetAudioChannel>(&clock);
    channel->SetLogSink([this](const std::string& line) { log += line; });
    channel->SetLibraries(&FakeSndio(), &FakeSndworks());
    channel->SetBindAddress(INADDR_LOOPBACK);
    channel->Init(0, 16000);
    ASSERT_EQ(channel->Open(kConference, kUser, "127.0.0.1", server.Port()), 1);
    channel->BeginRun();
    server.Pump(100);
  }

  FakeGroup* Group() { return FakeGroups().back(); }

  // One round of the network thread, then the server takes what arrived.
  void Step(DWORD ms) {
    clock.Advance(ms);
    channel->RunOnce();
    server.Pump(1);
    channel->RunOnce();  // takes the server's answers at the same time
  }

  size_t CountReceived(uint8_t type) {
    size_t n = 0;
    for (const std::string& d : server.Received())
      if (!d.empty() && static_cast<uint8_t>(d[0]) == type) ++n;
    return n;
  }

  CManualClock clock;
  CFakeMediaServer server;
  std::unique_ptr<CNetAudioChannel> channel;
  std::string log;
};
