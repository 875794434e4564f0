/*
 * Runs one channel against the fake media server and checks the datagrams it sends, what it does
 * with those it receives, and the periods in between. Open starts the channel at a chosen clock
 * value; Step moves that clock on and runs the channel, so a test sets the time itself. Audio
 * coming in goes to the fake group and the recorder, while loss reports and summaries end in the
 * loss figure for the chooser. The last test does without the fixture and looks at Connect alone.
 */
#include <thread>

#include "channel_fixture.h"

using NetChannel = ChannelFixture;

// With no answer yet the server counts as silent, whatever the clock's start (also near the wrap).
TEST_F(NetChannel, SilentServerGetsOneKeepAliveASecond) {
  // 0xFFFFF000 is 4096 ms short of the 32-bit wrap, so the third run crosses it about 4 s into its
  // 10 s.
  for (DWORD start : {0u, 5000u, 0xFFFFF000u}) {
    SCOPED_TRACE(start);
    TearDown();
    SetUp();
    Open(start, false);
    for (int i = 0; i < 100; ++i) Step(100);  // 10 s
    EXPECT_EQ(CountReceived(1), 11u);          // at 0, 1 s, ..., 10 s
    // Thirteen bytes: type 1, the conference id 0x01020304 and the user id 77 with their low bytes
    // first, then a sequence of 0.
    EXPECT_EQ(server.Received().front(), Bytes({1, 4, 3, 2, 1, 77, 0, 0, 0, 0, 0, 0, 0}));
  }
}

TEST_F(NetChannel, AnsweringServerGetsNoneUntilTwentySecondsOfSilence) {
  Open(0xFFFF0000u, true);
  // 59 s stops short of the fourth keep-alive, due at about 60 s.
  for (int i = 0; i < 590; ++i) Step(100);  // 59 s
  EXPECT_EQ(CountReceived(1), 3u);           // at 0, about 20 s and about 40 s
}

TEST_F(NetChannel, LossReportEveryFiveSecondsPerIdListEntry) {
  Open(1000);
  channel->AddSource(7);
  FEC_NET_STATE st{};
  st.bLossPercent = 12;
  st.bMaxLossRun = 3;
  Group()->states[7] = st;
  for (int i = 0; i < 150; ++i) Step(100);  // 15 s
  std::vector<std::string> reports;
  for (const std::string& d : server.Received())
    if (d[0] == 3) reports.push_back(d);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], Bytes({3, 4, 3, 2, 1, 77, 0, 0, 0, 7, 0, 0, 0, 12, 3}));

  // An id added twice is reported twice; an id the group never heard from gets 0 and 0.
  channel->AddSource(7);
  channel->AddSource(9);
  // One more period of 5 s adds a report for each list entry: 7, 7 and 9. The server keeps its
  // older datagrams, so the total goes from 3 to 6.
  for (int i = 0; i < 50; ++i) Step(100);
  reports.clear();
  for (const std::string& d : server.Received())
    if (d[0] == 3) reports.push_back(d);
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports[3], reports[0]);
  EXPECT_EQ(reports[4], reports[0]);
  EXPECT_EQ(reports[5], Bytes({3, 4, 3, 2, 1, 77, 0, 0, 0, 9, 0, 0, 0, 0, 0}));
}

TEST_F(NetChannel, AudioFromANewSenderCreatesTheSourceBeforeTheWrite) {
  Open(0);
  std::vector<std::string> recorded;
  struct Rec {
    static void Cb(void* user, uint32_t sender, uint32_t seq, const unsigned char* p, int n) {
      static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(sender) + "/" + std::to_string(seq) +
                                                              "/" + std::string(reinterpret_cast<const char*>(p), n));
    }
  };
  channel->SetRecord(1, &Rec::Cb, &recorded);
  // Audio coming in has a head of 9 bytes: type, sender and sequence. The conference id of the
  // outgoing head is left out.
  ASSERT_TRUE(server.SendRaw(kUser, "\x02" + U32Bytes(55) + U32Bytes(9) + "xyz"));
  Step(1);
  const std::vector<std::string> events = Group()->events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "add 55");
  EXPECT_EQ(events[1], "write 55");
  EXPECT_EQ(channel->SourceIds(), std::vector<uint32_t>{55});
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0], "55/9/xyz");
  // The recorder holds a pointer to the local vector, so it is taken off before the vector goes
  // away.
  channel->SetRecord(0, nullptr, nullptr);
}

TEST_F(NetChannel, MalformedDatagramsKeepTheChannelRunning) {
  Open(0);
  const std::string bad[] = {
      "",
      Bytes({2, 1, 0, 0, 0, 2, 0, 0}),                            // short
      "\x02" + U32Bytes(56) + U32Bytes(1),                        // audio without payload
      Bytes({3, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 40}),         // report of 14 bytes
      Bytes({9, 0, 0, 0, 0, 0, 0, 0, 0, 0}),                      // unknown type
      Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0}),
      "\x02" + U32Bytes(57) + U32Bytes(1) + std::string(5000, 'x'),  // longer than 4096
  };
  for (const std::string& b : bad) ASSERT_TRUE(server.SendRaw(kUser, b));
  ASSERT_TRUE(server.SendRaw(kUser, "\x02" + U32Bytes(58) + U32Bytes(2) + "ok"));
  for (int i = 0; i < 3; ++i) Step(1);
  // Only the last datagram got through. The one from 56 has a complete head, but without a payload
  // it creates neither a write nor a source.
  ASSERT_EQ(Group()->writes.size(), 1u);
  EXPECT_EQ(Group()->writes[0].id, 58u);
  EXPECT_EQ(Group()->writes[0].payload, "ok");
  EXPECT_EQ(channel->SourceIds(), std::vector<uint32_t>{58});
  EXPECT_NE(log.find("receive unknow packet"), std::string::npos);
  EXPECT_NE(log.find("longer than 4096"), std::string::npos);
}

TEST_F(NetChannel, SourcesCreatedByDatagramsAreCapped) {
  Open(0);
  // Seventy new senders must exceed the cap, or no refusal is logged. The channel's list and the
  // group must stop at the same count.
  for (uint32_t id = 1000; id < 1000 + 70; ++id) {
    ASSERT_TRUE(server.SendRaw(kUser, "\x02" + U32Bytes(id) + U32Bytes(1) + "p"));
    Step(1);
  }
  EXPECT_EQ(channel->SourceIds().size(), CNetAudioChannel::kMaxArrivedSources);
  EXPECT_EQ(Group()->sources.size(), CNetAudioChannel::kMaxArrivedSources);
  EXPECT_NE(log.find("refused"), std::string::npos);
}

// Which loss figure the evaluation of the reports of one period hands to the chooser.
TEST_F(NetChannel, LossHistogramGivesTheWorstTenth) {
  // The figure is the highest loss that at least a tenth of the reports reach: one 40 among 10
  // reports is enough, one 7 among 12 is not, and the result falls to 0.
  struct Case {
    std::vector<int> losses;
    int figure;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 3, 40}, 40},
      {{0, 0, 0, 0, 0, 0, 0, 0, 3, 3}, 3},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 200}, 49},  // 200 counts in the last counter
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 0},  // 1 of 12 is under a tenth
      {{5}, 5},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Open(0);
    // The first report after start is evaluated at once.
    ASSERT_TRUE(server.SendRaw(kUser, Bytes({3, 0, 0, 0, 0, 9, 0, 0, 0, 77, 0, 0, 0, 33, 1})));
    // This evaluation also empties the counters and starts the 5 s period; had the 33 stayed in,
    // the case with the single 5 would end at 33.
    Step(1);
    EXPECT_EQ(channel->LastLossFigure(), 33);
    for (size_t i = 0; i < c.losses.size(); ++i) {
      // The last report arrives more than 5 s after the first evaluation.
      Step(i + 1 == c.losses.size() ? 5001 : 1);
      // The clock has moved before the report is sent, so RunOnce takes it at the new time.
      // Reports before the last one are only counted.
      ASSERT_TRUE(server.SendRaw(kUser, Bytes({3, 0, 0, 0, 0, 9, 0, 0, 0, 77, 0, 0, 0, c.losses[i], 1})));
      channel->RunOnce();
      if (i + 1 < c.losses.size()) EXPECT_EQ(channel->LastLossFigure(), 33);
    }
    EXPECT_EQ(channel->LastLossFigure(), c.figure);
  }
  EXPECT_NE(log.find("dwUserID = 9 LostPercent=33 MaxLostInterval=1"), std::string::npos);
}

TEST_F(NetChannel, SummaryHandsItsAverageToTheChooser) {
  Open(0);
  ASSERT_TRUE(server.SendRaw(kUser, Bytes({4, 0, 0, 0, 0, 30, 12, 4, 2})));
  Step(1);
  EXPECT_EQ(channel->LastLossFigure(), 12);
  EXPECT_NE(log.find("lost avg/max = 12/30 lost Interval avg/max =  2/ 4"), std::string::npos);
}

TEST_F(NetChannel, SendFrameWritesTheHeadAndRecordsOnlyWhileSending) {
  Open(0);
  std::vector<uint32_t> recorded;
  struct Rec {
    static void Cb(void* user, uint32_t sender, uint32_t seq, const unsigned char*, int) {
      auto* v = static_cast<std::vector<uint32_t>*>(user);
      v->push_back(sender);
      v->push_back(seq);
    }
  };
  channel->SetRecord(1, &Rec::Cb, &recorded);
  short pcm[4] = {1, 2, 3, 4};
  EXPECT_EQ(channel->CapturePath(pcm, sizeof pcm), 0);  // sending off: counted, not sent
  channel->SetSendAudio(1);
  channel->CapturePath(pcm, sizeof pcm);
  server.Pump(100);
  // The frame captured while sending was off took number 1, so the one datagram carries sequence
  // 2.
  EXPECT_EQ(channel->FrameCounter(), 2u);
  EXPECT_EQ(recorded, (std::vector<uint32_t>{kUser, 2}));
  std::vector<std::string> audio;
  for (const std::string& d : server.Received())
    if (d[0] == 2) audio.push_back(d);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0], Bytes({2, 4, 3, 2, 1, 77, 0, 0, 0, 2, 0, 0, 0, 0xA5, 1, 0, 2, 0, 3, 0, 4, 0}));
  channel->SetRecord(0, nullptr, nullptr);
}

TEST(NetChannelConnect, RefusesBadAddressAndASecondConnect) {
  ResetFakes();
  CFakeMediaServer server;
  ASSERT_TRUE(server.Start(FakeMediaOptions{}, true));
  CNetAudioChannel channel;
  channel.SetLogSink([](const std::string&) {});
  channel.SetBindAddress(INADDR_LOOPBACK);
  EXPECT_EQ(channel.Connect(1, 2, "localhost", server.Port()), 0);
  EXPECT_EQ(channel.Connect(1, 2, "127.0.0.1", server.Port()), 1);
  const uint16_t port = channel.BoundPort();
  EXPECT_EQ(channel.Connect(1, 2, "127.0.0.1", server.Port()), 0);
  EXPECT_EQ(channel.BoundPort(), port);
  channel.Disconnect();
  EXPECT_EQ(channel.BoundPort(), 0);
  EXPECT_EQ(channel.Connect(1, 2, "127.0.0.1", server.Port()), 1);  // connects again after a disconnect
}
