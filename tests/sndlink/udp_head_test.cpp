/*
 * Pins the byte layout of the datagrams in both directions, comparing built ones with literal
 * bytes and parsing literal ones. Numbers of 32 bits go low byte first. The channel sends a head
 * of 13 bytes, while relayed audio comes in with 9, and a parser refuses a datagram of another
 * type or below its minimum length.
 */
#include <gtest/gtest.h>

#include "audio_udp_head.h"

namespace {
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}
// Points into the string, so the string must outlive the use of the pointer.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
}  // namespace

TEST(AudioUdpHead, KeepAliveAndLossReportBytes) {
  EXPECT_EQ(BuildKeepAlive(0x04030201, 0x0A0B0C0D),
            Bytes({1, 1, 2, 3, 4, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0}));
  // The ids 0x100 and 0xFFFFFFFE show the byte order and a set top bit; the loss percent and the
  // run follow as single bytes, 15 bytes in all.
  EXPECT_EQ(BuildLossReport(7, 0x100, 0xFFFFFFFE, 12, 3),
            Bytes({3, 7, 0, 0, 0, 0, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 12, 3}));
}

TEST(AudioUdpHead, HeadRoundTrip) {
  uint8_t b[AUDIO_UDP_HEAD_SIZE];
  AUDIO_UDP_HEAD h;
  h.bType = 2;
  h.dwConferenceId = 0x11223344;
  h.dwUserId = 5;
  h.dwSequence = 0x80000001;
  WriteUdpHead(b, h);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 13),
            Bytes({2, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 1, 0, 0, 0x80}));
  AUDIO_UDP_HEAD r;
  ASSERT_TRUE(ReadUdpHead(b, 13, r));
  EXPECT_EQ(r.dwSequence, 0x80000001u);
  EXPECT_FALSE(ReadUdpHead(b, 12, r));
}

TEST(AudioUdpHead, ReceivedDatagramsNeedTheirMinimumLength) {
  struct Case {
    std::string bytes;
    bool audio, report, summary;
  } cases[] = {
      {Bytes({2, 1, 0, 0, 0, 2, 0, 0, 0}), true, false, false},                         // empty payload
      {Bytes({2, 1, 0, 0, 0, 2, 0, 0}), false, false, false},                           // 8 bytes
      {Bytes({3, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 40}), false, false, false},        // 14 bytes
      {Bytes({3, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 40, 2}), false, true, false},      // 15 bytes
      {Bytes({4, 0, 0, 0, 0, 30, 10, 4, 2}), false, false, true},
      {Bytes({4, 0, 0, 0, 0, 30, 10, 4}), false, false, false},
  };
  // Every datagram goes to all three parsers, so a sufficient length under the wrong type is
  // caught too: the 9 bytes of type 2 must fail as a summary, which also needs 9.
  for (const Case& c : cases) {
    RelayedAudio a;
    ReceivedLossReport r;
    LossSummary s;
    EXPECT_EQ(ParseRelayedAudio(U(c.bytes), c.bytes.size(), a), c.audio) << c.bytes.size();
    EXPECT_EQ(ParseLossReport(U(c.bytes), c.bytes.size(), r), c.report) << c.bytes.size();
    EXPECT_EQ(ParseLossSummary(U(c.bytes), c.bytes.size(), s), c.summary) << c.bytes.size();
  }
  ReceivedLossReport r;
  const std::string report = Bytes({3, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 40, 2});
  ASSERT_TRUE(ParseLossReport(U(report), report.size(), r));
  EXPECT_EQ(r.reporterId, 9u);
  EXPECT_EQ(r.lossPercent, 40);
  EXPECT_EQ(r.maxLossRun, 2);
  LossSummary s;
  const std::string summary = Bytes({4, 0, 0, 0, 0, 30, 10, 4, 2});
  ASSERT_TRUE(ParseLossSummary(U(summary), summary.size(), s));
  EXPECT_EQ(s.maxLossPercent, 30);
  EXPECT_EQ(s.avgLossPercent, 10);
  EXPECT_EQ(s.maxLossRun, 4);
  EXPECT_EQ(s.avgLossRun, 2);
  EXPECT_EQ(MinReceivedLength(0), 0u);
  EXPECT_EQ(MinReceivedLength(5), 0u);
  EXPECT_EQ(MinReceivedLength(3), 15u);
}
