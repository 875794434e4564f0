// Two channels through the fake media server, on their own network threads.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "fake_audio_libs.h"
#include "fake_media_server_audio.h"
#include "net_audio_channel.h"

namespace {

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace

TEST(SndlinkRelay, AudioArrivesAndSummariesRaiseTheFecType) {
  ResetFakes();
  FakeMediaOptions o;
  o.lossPercent = 10;
  o.seed = 7;
  o.summaryIntervalMs = 0;  // the test sends the summaries
  CFakeMediaServer server;
  ASSERT_TRUE(server.Start(o, true));
  server.SetFloor(1, true);

  CNetAudioChannel a, b;
  std::string logA;
  std::mutex logLock;
  a.SetLogSink([&](const std::string& l) {
    std::lock_guard<std::mutex> g(logLock);
    logA += l;
  });
  b.SetLogSink([](const std::string&) {});
  for (CNetAudioChannel* c : {&a, &b}) {
    c->SetLibraries(&FakeSndio(), &FakeSndworks());
    c->SetBindAddress(INADDR_LOOPBACK);
    c->Init(0, 16000);
  }
  FakeGroup* groupB = FakeGroups()[1];
  ASSERT_EQ(a.Connect(9, 1, "127.0.0.1", server.Port()), 1);
  ASSERT_EQ(b.Connect(9, 2, "127.0.0.1", server.Port()), 1);
  ASSERT_TRUE(WaitUntil([&] { return server.Counters().keepAlives >= 2; }));
  a.SetSendAudio(1);
  a.AutoSetFec(1);
  int type = 0;
  a.ProcesserGetParam(7, &type);
  ASSERT_EQ(type, 1);

  short pcm[320];
  for (int i = 0; i < 320; ++i) pcm[i] = static_cast<short>(i * 3);
  uint32_t sent = 0;
  for (int period = 0; period < 3; ++period) {
    for (int i = 0; i < 100; ++i) {
      a.CapturePath(pcm, sizeof pcm);
      ++sent;
      // Paced like a sender: never more than a few datagrams waiting in the server's or the
      // receiver's socket, so that a busy machine drops none of them on loopback.
      if (sent % 5 == 0) {
        ASSERT_TRUE(WaitUntil([&] { return server.Counters().audioIn == sent; }));
        ASSERT_TRUE(WaitUntil([&] {
          const FakeMediaCounters now = server.Counters();
          std::lock_guard<std::mutex> g(groupB->lock);
          return groupB->writes.size() == now.audioIn - now.audioLost;
        }));
      }
    }
    server.SendSummaries();
  }
  const FakeMediaCounters c = server.Counters();
  EXPECT_GT(c.audioLost, 10u);
  EXPECT_LT(c.audioLost, 60u);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(groupB->lock);
    return groupB->writes.size() == sent - c.audioLost;
  }));
  {
    std::lock_guard<std::mutex> g(groupB->lock);
    EXPECT_EQ(groupB->writes.front().id, 1u);
    EXPECT_EQ(groupB->writes.front().payload.size(), sizeof pcm + 1);
    EXPECT_EQ(groupB->writes.front().payload.substr(1), std::string(reinterpret_cast<char*>(pcm), sizeof pcm));
  }
  // Three summaries of at least 5 % each: the type rises one step (their average is under 20 %).
  ASSERT_TRUE(WaitUntil([&] {
    int t = 0;
    a.ProcesserGetParam(7, &t);
    return t == 2;
  })) << logA;
  // The line is written just after the type changes, on the thread that changed it.
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> g(logLock);
    return logA.find("Set FEC bigger ChooseFecState:3 FecType=2") != std::string::npos;
  })) << logA;
  // B reports about sender 1; the server forwards the reports to A.
  EXPECT_EQ(b.SourceIds(), std::vector<uint32_t>{1});
  a.Disconnect();
  b.Disconnect();
  a.Release();
  b.Release();
  server.Stop();
  ResetFakes();
}
