#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio_source_group.h"
#include "fec_encoder.h"
#include "payload_format.h"
#include "sndworks_log.h"
#include "sndworks_test_util.h"

namespace {

std::vector<uint8_t> ReadFrame(AudioSource& s, uint32_t bytes = 640) {
  std::vector<uint8_t> out(bytes);
  EXPECT_EQ(s.Read(out.data(), bytes), bytes);
  return out;
}

struct Fixture {
  CManualClock clock{1000};
  AudioSource source{&clock};
  Fixture() { source.SetFormat(MakePcmFormat(16000)); }
  int Write(uint32_t seq, short value, uint8_t head = 0x00) {
    auto p = CopyPayload(value, head);
    return source.Write(seq, p.data(), static_cast<uint32_t>(p.size()));
  }
};

// Play starts with one packet waiting. A read that runs dry with the next packet close behind (a
// late packet) makes the next start wait for one more; the end of a talk spurt (the next packet long
// after) does not; a steady stretch takes the step back.
TEST(AudioSource, PlayStartsWithOnePacketAndWaitsLongerAfterALateOne) {
  Fixture f;
  uint32_t seq = 100;
  // Packets 5 ms apart, then reads 20 ms apart.
  auto playOut = [&](std::vector<short> values, int reads) -> std::vector<short> {
    for (short v : values) {
      EXPECT_EQ(f.Write(seq++, v), 1);
      f.clock.Advance(5);
    }
    std::vector<short> heard;
    for (int i = 0; i < reads; ++i) {
      heard.push_back(SampleAt(ReadFrame(f.source), 5));
      f.clock.Advance(20);
    }
    return heard;
  };
  ASSERT_EQ(f.Write(seq++, 1), 1);
  EXPECT_TRUE(f.source.IsReady()) << "one packet starts play";
  EXPECT_EQ(SampleAt(ReadFrame(f.source), 5), 1);
  EXPECT_EQ(SampleAt(ReadFrame(f.source), 5), 0);
  EXPECT_FALSE(f.source.IsReady()) << "ran dry: Play Stop";
  f.clock.Advance(30);
  ASSERT_EQ(f.Write(seq++, 2), 1);  // 30 ms after the read that missed it: late
  EXPECT_EQ(f.source.GetStartFloorPackets(), 2);
  EXPECT_FALSE(f.source.IsReady()) << "1 of 60 is below 3 percent";
  EXPECT_EQ(SampleAt(ReadFrame(f.source), 5), 0);
  f.clock.Advance(20);
  EXPECT_EQ(playOut({3}, 3), (std::vector<short>{2, 3, 0})) << "2 of 60 is 3 percent";
  // The end of a talk spurt: the next packet comes long after the read that ran dry.
  f.clock.Advance(500);
  ASSERT_EQ(f.Write(seq++, 4), 1);
  EXPECT_FALSE(f.source.IsReady()) << "waits for two again";
  EXPECT_EQ(playOut({5}, 3), (std::vector<short>{4, 5, 0}));
  EXPECT_EQ(f.source.GetStartFloorPackets(), 2);
  // Without a late packet for kSteadyMs the floor steps down at the next arrival.
  f.clock.Advance(AudioSource::kSteadyMs);
  EXPECT_EQ(playOut({6}, 2), (std::vector<short>{6, 0}));
  EXPECT_EQ(f.source.GetStartFloorPackets(), 1);
}

// Without FEC, a sender that restarts its numbering (a peer that rejoined) is played from its new
// numbers: far behind what was played at once, close behind after nine late packets in a row
// (the eight held back are played too); a late packet or a few stay late.
TEST(AudioSource, ARestartedNumberingIsPlayedAndALatePacketIsNot) {
  struct Case {
    const char* name;
    std::vector<uint32_t> after;  // sequences sent after 200..204 were played, each with its own value
    std::vector<short> played;    // what plays next, in order
    uint32_t late;
  } cases[] = {
      {"far behind: a restart at once", {1, 2, 3}, {1, 2, 3}, 0},
      {"a late packet stays late", {198, 205, 206, 207}, {205, 206, 207}, 1},
      {"eight late in a row stay late", {190, 191, 192, 193, 194, 195, 196, 197}, {}, 8},
      {"nine late in a row: the numbers restarted close behind",
       {190, 191, 192, 193, 194, 195, 196, 197, 198, 199}, {190, 191, 192, 193, 194, 195, 196, 197, 198, 199}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (uint32_t seq = 200; seq <= 204; ++seq) f.Write(seq, static_cast<short>(seq));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SampleAt(ReadFrame(f.source), 0), 200 + i);
    EXPECT_EQ(f.source.GetCurrentSequence(), 204u);
    for (uint32_t seq : c.after) EXPECT_EQ(f.Write(seq, static_cast<short>(seq)), 1) << seq;
    std::vector<short> played;
    for (size_t i = 0; i < c.after.size() + 2; ++i) {
      const short v = SampleAt(ReadFrame(f.source), 0);
      if (v != 0) played.push_back(v);
    }
    EXPECT_EQ(played, c.played);
    EXPECT_EQ(f.source.GetLateCount(), c.late);
  }
}

TEST(AudioSource, SequenceTable) {
  Fixture f;
  struct Step {
    uint32_t seq;
    int result;
  } steps[] = {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {4, 1}, {4, 0}};
  for (const auto& s : steps) EXPECT_EQ(f.Write(s.seq, static_cast<short>(s.seq)), s.result) << s.seq;
  FEC_NET_STATE st{};
  char text[256];
  ASSERT_EQ(f.source.GetNetState(&st, text), 1);
  EXPECT_EQ(st.dwLastSequence, 5u) << "a late packet does not move the last sequence back";
  EXPECT_EQ(st.bLossPercent, 0) << "the late packet took back the loss";
  EXPECT_EQ(f.Write(6, 6), 1);
  ASSERT_EQ(f.source.GetNetState(&st, nullptr), 1);
  EXPECT_EQ(st.bLossPercent, 0) << "6 after 5 is no loss";
  EXPECT_EQ(st.dwWaiting, 6u);
  for (short v : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(SampleAt(ReadFrame(f.source), 0), v) << "in order";
  // Older than what was played: discarded and counted late.
  EXPECT_EQ(f.Write(2, 9), 1);
  EXPECT_EQ(f.source.GetLateCount(), 1u);
  FEC_NET_STATE after{};
  f.source.GetNetState(&after, nullptr);
  EXPECT_EQ(after.dwWaiting, 0u);
}

TEST(AudioSource, StartThresholdFollowsTheLargestBackwardJump) {
  struct Case {
    uint32_t jump;
    int threshold;
  } cases[] = {{0, 1}, {1, 2}, {2, 5}, {7, 17}, {30, 50}, {100, 50}};
  for (const auto& c : cases) {
    Fixture f;
    uint32_t seq = 1000;
    f.Write(seq, 1);
    for (int i = 0; i < 40; ++i) f.Write(++seq, 1);
    if (c.jump) f.Write(seq - c.jump, 1);
    f.clock.Advance(5000);
    f.Write(++seq + 1, 1);
    EXPECT_EQ(f.source.GetStartThreshold(), c.threshold) << c.jump;
  }
}

// Played at the pace it arrives, a buffer whose spare packet was never needed for kShrinkReads reads
// drops one quiet packet and plays on from the next; loud packets are not dropped, and an arrival
// late enough to use the spare packet keeps it.
TEST(AudioSource, ShrinksByAQuietPacketWhenItsSpareWasNeverNeeded) {
  struct Case {
    const char* name;
    bool quiet;
    int lateEvery;  // reads; 0: never late
    uint32_t shrinks;
    uint32_t spare;  // packets waiting after a read, at the end
  } cases[] = {
      {"quiet, steady", true, 0, 1, 0},
      {"loud, steady", false, 0, 0, 1},
      {"quiet, an arrival late by a read in every window", true, AudioSource::kShrinkReads * 3 / 4, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto value = [&](uint32_t seq) { return static_cast<short>(c.quiet ? seq % 500 - 250 : 1000 + seq % 1000); };
    uint32_t seq = 1;
    auto send = [&] { ASSERT_EQ(f.Write(seq, value(seq)), 1); ++seq; };
    send();
    send();
    ASSERT_TRUE(f.source.IsReady());
    uint32_t expected = 1;
    int skipped = 0;
    bool late = false;
    for (int r = 0; r < 3 * AudioSource::kShrinkReads; ++r) {
      const short heard = SampleAt(ReadFrame(f.source), 7);
      if (heard == value(expected + 1) && heard != value(expected)) {
        ++skipped;
        ++expected;
      }
      ASSERT_EQ(heard, value(expected)) << "read " << r;
      ++expected;
      f.clock.Advance(20);
      if (late) send();  // the late one, after the read that needed it
      late = c.lateEvery && r % c.lateEvery == c.lateEvery - 1;
      if (!late) send();
    }
    EXPECT_EQ(f.source.GetShrinkCount(), c.shrinks);
    EXPECT_EQ(skipped, static_cast<int>(c.shrinks));
    FEC_NET_STATE st{};
    f.source.GetNetState(&st, nullptr);
    EXPECT_EQ(st.dwWaiting, c.spare + 1) << "the spare packets and the one that arrived after the last read";
  }
}

namespace {

// A sender's stream played as it arrives: a packet every 20 ms and a read after each arrival. A
// stall holds packets up until 10 ms after the read that wanted the last of them. The values are
// quiet (the buffer may shrink by them) and name their packet.
struct PlayedStream {
  Fixture f;
  uint32_t seq = 1;
  short heard = 0;         // the value of the last read that played a packet
  int dryReads = 0;        // reads that played nothing
  int waiting = 0;         // packets waiting after the last read
  static short Value(uint32_t s) { return static_cast<short>(1 + s % 500); }
  void Send() {
    ASSERT_EQ(f.Write(seq, Value(seq)), 1);
    ++seq;
  }
  void Read() {
    const short v = SampleAt(ReadFrame(f.source), 3);
    if (v == 0) ++dryReads;
    else heard = v;
    FEC_NET_STATE st{};
    f.source.GetNetState(&st, nullptr);
    waiting = static_cast<int>(st.dwWaiting);
  }
  void Tick() {
    f.clock.Advance(20);
    Send();
    Read();
  }
  // Enough packets held up that a read runs dry: one more than wait now.
  void Stall() {
    const int held = waiting + 1;
    for (int i = 0; i < held; ++i) {
      f.clock.Advance(20);
      Read();
    }
    f.clock.Advance(10);
    for (int i = 0; i < held; ++i) Send();
    f.clock.Advance(10);
    Send();
    Read();
  }
  // Ticks until the floor is back at one packet; the milliseconds that took (-1: not within `limitMs`).
  int MsUntilFloorIsOne(int limitMs) {
    for (int ms = 20; ms <= limitMs; ms += 20) {
      Tick();
      if (f.source.GetStartFloorPackets() == 1) return ms;
    }
    return -1;
  }
};

}  // namespace

// Held-up packets raise the floor to three packets and leave the buffer two packets deeper. Once
// they stop, the floor steps back down within seconds and the buffer follows it by dropping quiet
// packets, until each packet is played at the first read after it arrives; no read runs dry on the
// way down.
TEST(AudioSource, FloorAndBufferComeBackDownWithinSecondsOfTheLastLatePacket) {
  PlayedStream s;
  for (int i = 0; i < 100; ++i) s.Tick();
  ASSERT_EQ(s.waiting, 0);
  s.Stall();
  s.Tick();
  EXPECT_EQ(s.f.source.GetStartFloorPackets(), 2);
  EXPECT_EQ(s.waiting, 1);
  s.Stall();
  for (int i = 0; i < 3; ++i) s.Tick();
  ASSERT_EQ(s.f.source.GetStartFloorPackets(), 3);
  EXPECT_EQ(s.waiting, 2) << "two packets more in the buffer";
  const int dryBefore = s.dryReads;
  int msToEmpty = -1;
  for (int ms = 60; ms <= 8000; ms += 20) {
    s.Tick();
    if (msToEmpty < 0 && s.waiting == 0) msToEmpty = ms;
  }
  EXPECT_EQ(s.f.source.GetStartFloorPackets(), 1);
  EXPECT_GE(msToEmpty, 0) << "the buffer never came back down";
  EXPECT_LE(msToEmpty, 6000);
  EXPECT_EQ(s.waiting, 0);
  EXPECT_EQ(s.heard, PlayedStream::Value(s.seq - 1)) << "the packet that just arrived is the one played";
  EXPECT_EQ(s.dryReads, dryBefore);
  EXPECT_EQ(s.f.source.GetShrinkCount(), 2u);
}

// A late packet soon after each step down (the floor came down too early) makes the next step
// down wait twice as long, up to kSteadyMsMax; a long steady stretch brings the quick step back.
TEST(AudioSource, FloorStepsDownMoreSlowlyWhileLatePacketsRecur) {
  PlayedStream s;
  for (int i = 0; i < 100; ++i) s.Tick();
  std::vector<int> took;
  for (int round = 0; round < 4; ++round) {
    s.Stall();
    took.push_back(s.MsUntilFloorIsOne(20000));
    // The buffer follows the floor down; a second later the next packet is held up.
    for (int i = 0; i < 500 && s.waiting > 0; ++i) s.Tick();
    for (int i = 0; i < 50; ++i) s.Tick();
  }
  const int base = static_cast<int>(AudioSource::kSteadyMs), most = static_cast<int>(AudioSource::kSteadyMsMax);
  ASSERT_EQ(took.size(), 4u);
  EXPECT_NEAR(took[0], base, 40);
  EXPECT_NEAR(took[1], 2 * base, 40);
  EXPECT_NEAR(took[2], most, 40);
  EXPECT_NEAR(took[3], most, 40);
  for (int i = 0; i < 1000; ++i) s.Tick();  // 20 s without a late packet
  s.Stall();
  EXPECT_NEAR(s.MsUntilFloorIsOne(20000), base, 40);
}

TEST(AudioSource, SequenceJumpRestartsStatisticsInsteadOfCountingLoss) {
  Fixture f;
  f.Write(10, 1);
  f.Write(11, 1);
  f.Write(5000, 1);
  FEC_NET_STATE st{};
  ASSERT_EQ(f.source.GetNetState(&st, nullptr), 1);
  EXPECT_EQ(st.bLossPercent, 0);
  EXPECT_EQ(st.bMaxLossRun, 0);
}

TEST(AudioSource, OverfullBufferIsTrimmedToFive) {
  Fixture f;
  uint32_t seq = 1;
  for (int i = 0; i < 20; ++i) f.Write(seq++, 1);
  FEC_NET_STATE st{};
  // Up to 80 s of one packet and one read per 20 ms, with one extra packet every 2 s: the
  // buffer stays above 10 and slowly grows.
  for (int frame = 0; frame < 4000; ++frame) {
    f.clock.Advance(20);
    f.Write(seq++, 1);
    if (frame % 100 == 99) f.Write(seq++, 1);
    ReadFrame(f.source);
    f.source.GetNetState(&st, nullptr);
    if (st.dwWaiting <= 6) break;
  }
  EXPECT_LE(st.dwWaiting, 6u);
}

TEST(AudioSource, HeadByteChangeReopensTheDecoder) {
  Fixture f;
  for (uint32_t s = 1; s <= 5; ++s) f.Write(s, 7);
  // Format 1 (8 kHz lossless) is resampled to the group's 16 kHz: 160 samples in, 320 out.
  auto p = CopyPayload(3000, 0x01, 160);
  for (uint32_t s = 6; s <= 9; ++s) ASSERT_EQ(f.source.Write(s, p.data(), static_cast<uint32_t>(p.size())), 1);
  FEC_NET_STATE st{};
  f.source.GetNetState(&st, nullptr);
  EXPECT_EQ(st.dwWaiting, 4u) << "the old stream's packets were dropped";
  const auto frame = ReadFrame(f.source);
  EXPECT_NEAR(SampleAt(frame, 300), 3000, 30);
}

TEST(AudioSource, VolumeScalesAndSaturates) {
  struct Case {
    int volume;
    short in, out;
  } cases[] = {{40, 10000, 5000}, {80, 12345, 12345}, {200, 20000, 32767}, {200, -20000, -32768}, {0, 5000, 0}};
  for (const auto& c : cases) {
    Fixture f;
    f.source.SetVolume(c.volume);
    for (uint32_t s = 1; s <= 3; ++s) f.Write(s, c.in);
    EXPECT_EQ(SampleAt(ReadFrame(f.source), 10), c.out) << c.volume;
  }
}

TEST(AudioSource, HostilePayloadsAreRejected) {
  Fixture f;
  std::vector<uint8_t> huge(65536, 0x11);
  huge[0] = 0x00;
  EXPECT_EQ(f.source.Write(1, huge.data(), static_cast<uint32_t>(huge.size())), 1);
  std::vector<uint8_t> longCopy(1 + 1000, 0x22);  // longer than one 640-byte block
  longCopy[0] = 0x00;
  for (uint32_t s = 2; s <= 4; ++s) f.source.Write(s, longCopy.data(), static_cast<uint32_t>(longCopy.size()));
  ReadFrame(f.source);
  const uint8_t fecSeven[] = {static_cast<uint8_t>(0xE0 | 12), 1, 2, 3};
  EXPECT_EQ(f.source.Write(10, fecSeven, sizeof(fecSeven)), 0);
  // A truncated FEC payload (Speex, mode 1: 74-byte blocks) and an AMR-WB frame whose header
  // claims a longer mode.
  std::vector<uint8_t> truncated(1 + 50, 0x33);
  truncated[0] = MakePayloadHead(12, 1);
  EXPECT_EQ(f.source.Write(11, truncated.data(), static_cast<uint32_t>(truncated.size())), 1);
  std::vector<uint8_t> amr(1 + 18, 0x5A);
  amr[0] = 8;
  amr[1] = 0x44;
  for (uint32_t s = 20; s < 26; ++s) EXPECT_EQ(f.source.Write(s, amr.data(), static_cast<uint32_t>(amr.size())), 1);
  ReadFrame(f.source);
  const uint8_t empty[] = {0};
  EXPECT_EQ(f.source.Write(30, empty, 0), 0);
}

TEST(AudioSource, FecStreamIsDecodedThroughTheFecDecoder) {
  Fixture f;
  SetG7221Factory(nullptr);
  // Format 1 copy frames (320 bytes) in FEC type 1 blocks built by the encoder.
  FecEncoder enc(12, 6, 320);
  FecBlock data(320);
  uint32_t seq = 1;
  for (int frame = 0; frame < 30; ++frame) {
    for (int i = 0; i < 160; ++i) {
      data.Data()[2 * i] = static_cast<uint8_t>(frame);
      data.Data()[2 * i + 1] = 0;
    }
    const std::vector<uint8_t> payload = FecCopyPayload(enc, data);
    ASSERT_FALSE(payload.empty());
    if (frame == 8) continue;  // lost: restored from the next group's parity
    f.source.Write(seq++, payload.data(), static_cast<uint32_t>(payload.size()));
  }
  std::vector<short> firsts;
  for (int r = 0; r < 20; ++r) firsts.push_back(SampleAt(ReadFrame(f.source), 100));
  for (int r = 1; r < 20; ++r) EXPECT_EQ(firsts[r], firsts[r - 1] + 1) << r;
  uint64_t played = 0, lost = 9;
  f.source.GetPlayTotals(&played, &lost);
  EXPECT_EQ(lost, 0u) << "the lost payload was restored";
  EXPECT_GE(played, 20u);
}

// With FEC, play starts once one read's worth is decoded: each frame is heard at the read after
// its payload arrived. A lost payload's block waits for its group's parity and is played then.
TEST(AudioSource, FecPlayStartsWithOneReadDecodedAhead) {
  Fixture f;
  SetG7221Factory(nullptr);
  FecEncoder enc(12, 6, 320);
  FecBlock data(320);
  std::vector<short> heard;
  for (int frame = 0; frame < 24; ++frame) {
    for (int i = 0; i < 160; ++i) {
      data.Data()[2 * i] = static_cast<uint8_t>(frame + 1);
      data.Data()[2 * i + 1] = 0;
    }
    const std::vector<uint8_t> payload = FecCopyPayload(enc, data);
    ASSERT_FALSE(payload.empty());
    if (frame != 14) f.source.Write(static_cast<uint32_t>(frame + 1), payload.data(), static_cast<uint32_t>(payload.size()));
    if (frame < 12) heard.push_back(SampleAt(ReadFrame(f.source), 100));
  }
  for (int r = 0; r < 12; ++r) EXPECT_EQ(heard[r], r + 1) << "read " << r;
  for (int frame = 12; frame < 24; ++frame) EXPECT_EQ(SampleAt(ReadFrame(f.source), 100), frame + 1) << frame;
  uint64_t played = 0, lost = 9;
  f.source.GetPlayTotals(&played, &lost);
  EXPECT_EQ(lost, 0u) << "frame 14 was restored from its group's parity";
}

namespace {

// A sender's FEC stream (groups of 16 data and 32 parity blocks, a group's parity riding on the next
// group's payloads) played by a read every 20 ms: frame f leaves the sender at tick f, or `pause`
// ticks later from frame `resume` on (its silence cut); the frames in `lost` never arrive. Each
// frame's samples are 1000 + f (loud: never dropped as a quiet spare).
struct FecTalk {
  Fixture f;
  FecEncoder enc{48, 16, 320};
  std::vector<int> sentTick, heardTick;  // by frame; -1: never
  FecTalk(int frames, int resume, int pause, const std::vector<int>& lost) : sentTick(frames, -1), heardTick(frames, -1) {
    SetG7221Factory(nullptr);
    std::vector<std::vector<uint8_t>> payloads;
    FecBlock data(320);
    for (int frame = 0; frame < frames; ++frame) {
      const short v = static_cast<short>(1000 + frame);
      for (int i = 0; i < 160; ++i) {
        data.Data()[2 * i] = static_cast<uint8_t>(v & 0xFF);
        data.Data()[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      payloads.push_back(FecCopyPayload(enc, data));
      EXPECT_FALSE(payloads.back().empty());
    }
    auto isLost = [&](int frame) { return std::find(lost.begin(), lost.end(), frame) != lost.end(); };
    const int lastTick = frames + pause + 30;
    for (int tick = 0; tick < lastTick; ++tick) {
      f.clock.Advance(20);
      const int frame = tick < resume ? tick : tick - pause;
      if (tick < resume || (tick >= resume + pause && frame < frames)) {
        if (!isLost(frame)) {
          f.source.Write(static_cast<uint32_t>(frame + 1), payloads[frame].data(), static_cast<uint32_t>(payloads[frame].size()));
          sentTick[frame] = tick;
        }
      }
      const int heard = SampleAt(ReadFrame(f.source), 100) - 1000;
      if (heard >= 0 && heard < frames && heardTick[heard] < 0) heardTick[heard] = tick;
    }
  }
};

}  // namespace

// With FEC a lost block holds back the blocks behind it until its group's parity restores it. When
// the sender pauses, that parity comes only when it talks again: play gives the lost block up once
// nothing has come for kFecPauseMs and plays what arrived behind it. A block that came after a
// pause waits at most kFecGapWaitMs behind lost ones. Either way the blocks after it follow in order.
TEST(AudioSource, FecPlayGivesUpALostBlockThatAPauseHoldsBack) {
  struct Case {
    const char* name;
    std::vector<int> lost;
    int held;      // the frame held back behind a lost one
    int waitMs;    // at most this long from its arrival to its read
  } cases[] = {
      // Frames 16-31 are group 1; its parity rides on frames 32-47.
      {"lost just before the pause", {18}, 19, static_cast<int>(AudioSource::kFecPauseMs)},
      {"lost just after the pause, the next parity lost too", {20, 32, 33, 34, 35}, 21,
       static_cast<int>(AudioSource::kFecGapWaitMs)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FecTalk t(56, 20, 50, c.lost);
    ASSERT_GE(t.sentTick[c.held], 0);
    ASSERT_GE(t.heardTick[c.held], 0) << "never played";
    EXPECT_LE((t.heardTick[c.held] - t.sentTick[c.held]) * 20, c.waitMs + 40);
    for (int frame = c.held + 1; frame < c.held + 8; ++frame) {
      if (t.sentTick[frame] < 0) continue;
      EXPECT_GT(t.heardTick[frame], t.heardTick[c.held]) << frame;
      EXPECT_LE(t.heardTick[frame] - t.sentTick[frame], t.heardTick[c.held] - t.sentTick[c.held]) << frame;
    }
    for (int frame = 0; frame < 56; ++frame) {
      if (t.sentTick[frame] >= 0) {
        EXPECT_GE(t.heardTick[frame], 0) << "frame " << frame << " never played";
      }
    }
  }
}

// With FEC the buffer follows the shrink rule of the plain stream: a block that waited through every
// read of kShrinkReads was never needed, and the next quiet block is dropped so that each block is
// played at the first read after it arrives. Loud blocks are never dropped.
TEST(AudioSource, FecBufferShrinksByAQuietBlockWhenItsSpareWasNeverNeeded) {
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet" : "loud");
    Fixture f;
    SetG7221Factory(nullptr);
    FecEncoder enc(12, 6, 320);
    FecBlock data(320);
    auto value = [&](int frame) { return static_cast<short>(quiet ? 1 + frame % 400 : 1000 + frame); };
    int frame = 0;
    auto send = [&] {
      const short v = value(frame);
      for (int i = 0; i < 160; ++i) {
        data.Data()[2 * i] = static_cast<uint8_t>(v & 0xFF);
        data.Data()[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      }
      const std::vector<uint8_t> payload = FecCopyPayload(enc, data);
      ASSERT_EQ(f.source.Write(static_cast<uint32_t>(frame + 1), payload.data(), static_cast<uint32_t>(payload.size())), 1);
      ++frame;
    };
    send();
    send();  // two at once: one block to spare from the start
    std::vector<int> lag;  // frames sent but not yet heard, after each read
    for (int r = 0; r < 3 * AudioSource::kShrinkReads; ++r) {
      const short heard = SampleAt(ReadFrame(f.source), 100);
      int heardFrame = -1;
      for (int i = 0; i < frame; ++i)
        if (value(i) == heard) heardFrame = i;
      ASSERT_GE(heardFrame, 0) << "read " << r << " heard " << heard;
      lag.push_back(frame - 1 - heardFrame);
      f.clock.Advance(20);
      send();
    }
    EXPECT_EQ(lag.front(), 1);
    EXPECT_EQ(lag.back(), quiet ? 0 : 1);
    EXPECT_EQ(f.source.GetShrinkCount(), quiet ? 1u : 0u);
  }
}

TEST(AudioSource, PlayTotalsCountWhatWasSkipped) {
  Fixture f;
  for (uint32_t s : {1u, 2u, 4u, 5u, 9u}) f.Write(s, 1);
  for (int r = 0; r < 6; ++r) ReadFrame(f.source);
  uint64_t played = 0, lost = 0;
  f.source.GetPlayTotals(&played, &lost);
  EXPECT_EQ(played, 5u);
  EXPECT_EQ(lost, 4u);  // 3, 6, 7, 8
}

// A lost packet's 20 ms are played as silence, so the audio after it keeps its time; a gap met
// after the buffer ran dry was already covered by the silence of the refill.
TEST(AudioSource, LostPacketsKeepTheirTimeAsSilence) {
  Fixture f;
  for (uint32_t s : {1u, 2u, 4u, 5u, 8u}) f.Write(s, static_cast<short>(s));
  std::vector<short> heard;
  for (int r = 0; r < 9; ++r) heard.push_back(SampleAt(ReadFrame(f.source), 5));
  EXPECT_EQ(heard, (std::vector<short>{1, 2, 0, 4, 5, 0, 0, 8, 0}));
  EXPECT_FALSE(f.source.IsReady()) << "ran dry after 8";
  for (uint32_t s : {11u, 12u, 13u}) f.Write(s, static_cast<short>(s));
  heard.clear();
  for (int r = 0; r < 3; ++r) heard.push_back(SampleAt(ReadFrame(f.source), 5));
  EXPECT_EQ(heard, (std::vector<short>{11, 12, 13})) << "9 and 10 fell into the refill";
  uint64_t played = 0, lost = 0;
  f.source.GetPlayTotals(&played, &lost);
  EXPECT_EQ(played, 8u);
  EXPECT_EQ(lost, 5u);  // 3, 6, 7, 9, 10
}

TEST(AudioSource, NetStateTextForAKnownLossPattern) {
  Fixture f;
  // One slot: 18 received, 2 lost (gaps of 1), arrivals every 20 ms, one gap of 60 ms.
  uint32_t seq = 1;
  f.Write(seq, 1);
  for (int i = 0; i < 19; ++i) {
    seq += (i == 5 || i == 12) ? 2 : 1;
    f.clock.Advance(i == 9 ? 60 : 20);
    f.Write(seq, 1);
  }
  FEC_NET_STATE st{};
  char text[256] = {0};
  ASSERT_EQ(f.source.GetNetState(&st, text), 1);
  EXPECT_EQ(st.dwLastSequence, 22u);
  EXPECT_EQ(st.bLossPercent, 9);  // 2 of 22
  EXPECT_EQ(st.bMaxLossRun, 1);
  EXPECT_STREQ(text, "Lost avg/max/now  9.09%/ 1/ 0 \n Fec  avg/max/now  0.00%/ 0/ 0 \n Delay max/now  60/  0");
}

TEST(SourceGroup, MixingSaturatesAndEmptyGroupIsSilent) {
  short a[] = {30000, -30000, 100}, b[] = {10000, -10000, -50};
  AUDIO_MIX_16_Impl(a, b, 3);
  EXPECT_EQ(a[0], 32767);
  EXPECT_EQ(a[1], -32767);
  EXPECT_EQ(a[2], 50);
  unsigned char c[] = {100, 156, 5}, d[] = {100, 156, 250};  // 100+100, -100-100, 5-6
  AUDIO_MIX_8_Impl(c, d, 3);
  EXPECT_EQ(static_cast<signed char>(c[0]), 127);
  EXPECT_EQ(static_cast<signed char>(c[1]), -127);
  EXPECT_EQ(static_cast<signed char>(c[2]), -1);

  CManualClock clock;
  AudioSourceGroup g(&clock);
  ASSERT_TRUE(g.Create(16000));
  std::vector<uint8_t> out(640, 0x55);
  EXPECT_EQ(g.ReadData(out.data(), 640), 640u);
  for (uint8_t byte : out) ASSERT_EQ(byte, 0);

  for (uint32_t id : {7u, 9u}) ASSERT_EQ(g.AddSource(id), 1);
  EXPECT_EQ(g.AddSource(7), 0);
  for (uint32_t s = 1; s <= 3; ++s)
    for (uint32_t id : {7u, 9u}) {
      auto p = CopyPayload(id == 7 ? 20000 : 20000);
      EXPECT_EQ(g.WriteSource(id, s, p.data(), static_cast<uint32_t>(p.size())), 1);
    }
  EXPECT_EQ(g.WriteSource(8, 1, out.data(), 10), 0);
  g.ReadData(out.data(), 640);
  EXPECT_EQ(SampleAt(out, 17), 32767);
  EXPECT_EQ(g.RemoveSource(9), 1);
  EXPECT_EQ(g.RemoveSource(9), 0);
  EXPECT_FALSE(AudioSourceGroup(&clock).Create(44100));
}

TEST(SourceGroup, EnergyOfTheMix) {
  CManualClock clock(0);
  AudioSourceGroup g(&clock);
  ASSERT_TRUE(g.Create(16000));
  EXPECT_EQ(g.GetEnergy(), 0);
  g.AddSource(1);
  for (uint32_t s = 1; s <= 12; ++s) {
    auto p = CopyPayload(static_cast<short>(s % 2 ? 32767 : -32767));
    g.WriteSource(1, s, p.data(), static_cast<uint32_t>(p.size()));
  }
  std::vector<uint8_t> out(640);
  for (int i = 0; i < 6; ++i) {
    g.ReadData(out.data(), 640);
    clock.Advance(20);
  }
  EXPECT_EQ(g.GetEnergy(), 100);
}

}  // namespace

TEST(AudioSource, LossLinesAreLevelledAndRateLimited) {
  // 1000 loss events (every other sequence missing) over 20 s of arrivals, played as they come
  // (each arrival is two frames of play: the lost one's silence and its own), with a silent
  // second in the middle (the buffer runs dry).
  auto feed = [](Fixture& f) {
    std::vector<uint8_t> frame(640);
    for (uint32_t i = 0; i <= 1000; ++i) {
      f.Write(2 * i + 1, 1);
      f.source.Read(frame.data(), 640);
      f.source.Read(frame.data(), 640);
      f.clock.Advance(20);
      if (i == 500)
        for (int j = 0; j < 50; ++j, f.clock.Advance(20)) f.source.Read(frame.data(), 640);
    }
  };
  {
    // At the library's own level nothing reaches standard error.
    Fixture f;
    testing::internal::CaptureStderr();
    feed(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // With the level raised, the lines go to the log, at most five a second.
  FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  const int level = SndworksLog().GetLevel();
  SndworksLog().SetDebuggerStream(sink);
  SndworksLog().SetLevel(AudioSource::kPacketLogLevel);
  {
    Fixture f;
    feed(f);
  }
  SndworksLog().SetLevel(level);
  SndworksLog().SetDebuggerStream(stderr);
  std::rewind(sink);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, sink)) > 0;) text.append(buf, n);
  std::fclose(sink);
  int lines = 0, notes = 0;
  for (size_t at = 0; (at = text.find("NET Recv Lost", at)) != std::string::npos; ++at) ++lines;
  for (size_t at = 0; (at = text.find("were held back", at)) != std::string::npos; ++at) ++notes;
  EXPECT_GE(lines, 20);
  EXPECT_LE(lines, 5 * 22);  // 21 s of arrivals
  EXPECT_GE(notes, 19) << "each new second says how many lines were held back";
  int stops = 0;
  for (size_t at = 0; (at = text.find("Play Stop", at)) != std::string::npos; ++at) ++stops;
  EXPECT_GE(stops, 1);
  EXPECT_LE(stops, 5 * 22);
}
