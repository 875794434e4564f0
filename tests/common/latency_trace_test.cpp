#include "latency_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

using namespace latency_trace;

namespace {

void Add(std::vector<Record>& to, Stage stage, uint32_t key, int64_t origin, int64_t at, long thread = 1,
         int64_t delay = 0) {
  Record r;
  r.stage = stage;
  r.key = key;
  r.originUs = origin;
  r.atUs = at;
  r.thread = thread;
  r.delayUs = delay;
  to.push_back(r);
}

const FrameWay* WayOf(const std::vector<FrameWay>& ways, uint32_t key) {
  for (const FrameWay& w : ways)
    if (w.key == key) return &w;
  return nullptr;
}

}  // namespace

TEST(LatencyTrace, MarksGoToTheNamedFileAndReadBack) {
  char path[] = "/tmp/latency_trace_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("CONFDESK_LATENCY_TRACE", path, 1);
  ASSERT_TRUE(Enabled());
  Mark(Media::Audio, Stage::Send, 42, 1000, 2500);
  Mark(Media::Video, Stage::Play, 7, 0, 9000, 1234);
  std::vector<Record> records;
  ASSERT_TRUE(ReadTrace(path, &records));
  unlink(path);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].media, Media::Audio);
  EXPECT_EQ(records[0].stage, Stage::Send);
  EXPECT_EQ(records[0].key, 42u);
  EXPECT_EQ(records[0].originUs, 1000);
  EXPECT_EQ(records[0].atUs, 2500);
  EXPECT_EQ(records[1].media, Media::Video);
  EXPECT_EQ(records[1].stage, Stage::Play);
  EXPECT_EQ(records[1].delayUs, 1234);
  EXPECT_EQ(records[0].thread, records[1].thread);
  // Lines that are not marks are no records.
  Record r;
  for (const char* bad : {"", "x send 1 2 3 4 5", "a nowhere 1 2 3 4 5", "a send 1 2 3"})
    EXPECT_FALSE(ParseLine(bad, &r)) << bad;
}

// Two frames through a sending terminal, the relay and a receiving terminal: the first handed on by
// the playback thread (the pairing ran there), the second by the capture thread; marks without an
// origin belong to the frame their thread was handed last, the far side's marks by the key.
TEST(LatencyTrace, JoinFollowsEachFrameByThreadThenByKey) {
  std::vector<Record> sender, server, receiver;
  // Sending side: capture thread 1, playback thread 2.
  Add(sender, Stage::Capture, 0, 1000, 21000, 1);
  Add(sender, Stage::Capture, 0, 21000, 41000, 1);
  Add(sender, Stage::Process, 0, 1000, 42000, 2, 24000);  // the canceller's banks
  Add(sender, Stage::Process, 0, 0, 42100, 2, 20000);     // the noise suppressor, same frame
  Add(sender, Stage::Encode, 0, 0, 42200, 2);
  Add(sender, Stage::Send, 7, 0, 42300, 2);
  Add(sender, Stage::Process, 0, 21000, 61000, 1);
  Add(sender, Stage::Send, 8, 0, 61200, 1);
  Add(server, Stage::Server, 7, 0, 42500, 9);
  Add(server, Stage::Server, 8, 0, 61400, 9);
  // Receiving side: network thread 5, playback thread 6, which also hands its own captured
  // frames on (an origin there must not stick to the far frames it plays).
  Add(receiver, Stage::Receive, 7, 0, 43000, 5);
  Add(receiver, Stage::Receive, 8, 0, 62000, 5);
  Add(receiver, Stage::Process, 0, 55555, 70000, 6);
  Add(receiver, Stage::Receive, 99, 0, 70500, 5);  // a key the sender never sent
  Add(receiver, Stage::Buffer, 7, 0, 80000, 6);
  Add(receiver, Stage::Mix, 7, 0, 85000, 6);  // 5 ms into the period
  Add(receiver, Stage::Play, 0, 0, 120000, 6);
  Add(receiver, Stage::Buffer, 8, 0, 100000, 6);
  Add(receiver, Stage::Mix, 8, 0, 100000, 6);
  Add(receiver, Stage::Play, 0, 0, 140000, 6);

  const std::vector<FrameWay> ways = JoinWays(Media::Audio, sender, server, receiver);
  ASSERT_EQ(ways.size(), 2u);
  const FrameWay* first = WayOf(ways, 7);
  const FrameWay* second = WayOf(ways, 8);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->originUs, 1000);
  EXPECT_EQ(first->atUs[size_t(Stage::Capture)], 21000);
  EXPECT_EQ(first->atUs[size_t(Stage::Process)], 42100);
  EXPECT_EQ(first->delayUs[size_t(Stage::Process)], 44000);
  EXPECT_EQ(first->atUs[size_t(Stage::Encode)], 42200);
  EXPECT_EQ(first->atUs[size_t(Stage::Server)], 42500);
  EXPECT_EQ(first->atUs[size_t(Stage::Receive)], 43000);
  EXPECT_EQ(first->atUs[size_t(Stage::Play)], 125000);
  EXPECT_EQ(first->TotalUs(), 125000 - 1000 + 44000);
  EXPECT_EQ(second->originUs, 21000);
  EXPECT_EQ(second->atUs[size_t(Stage::Capture)], 41000);
  EXPECT_EQ(second->atUs[size_t(Stage::Encode)], 0);
  EXPECT_EQ(second->atUs[size_t(Stage::Play)], 140000);
  EXPECT_EQ(second->TotalUs(), 140000 - 21000);
  // Pictures are another stream: none of these marks.
  EXPECT_TRUE(JoinWays(Media::Video, sender, server, receiver).empty());
}

// A frame that was sent but never mixed has no Play time and no total.
TEST(LatencyTrace, UnheardFrameHasNoTotal) {
  std::vector<Record> sender, receiver;
  Add(sender, Stage::Capture, 0, 500, 20500);
  Add(sender, Stage::Send, 3, 0, 21000);
  Add(receiver, Stage::Receive, 3, 0, 22000);
  const std::vector<FrameWay> ways = JoinWays(Media::Audio, sender, {}, receiver);
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(ways[0].atUs[size_t(Stage::Receive)], 22000);
  EXPECT_EQ(ways[0].atUs[size_t(Stage::Play)], 0);
  EXPECT_EQ(ways[0].TotalUs(), 0);
}
