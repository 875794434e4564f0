// The audio source's marks in the latency trace: a frame leaving the jitter buffer is marked with the
// sequence number it came with on the wire, through the FEC decoder too (whose blocks count on their
// own), and its place in the stream the read hands out. A program of its own: the trace file is
// named in the environment before anything in the process looks at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio_source.h"
#include "latency_trace.h"
#include "payload_format.h"
#include "sndworks_test_util.h"

namespace {

const std::string& TracePath() {
  static const std::string path = [] {
    char name[] = "/tmp/source_trace_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    setenv("CONFDESK_LATENCY_TRACE", name, 1);
    return std::string(name);
  }();
  return path;
}
const bool kTraceNamed = !TracePath().empty();

// The marks of one stage in the trace file, in their order.
std::vector<latency_trace::Record> Marks(latency_trace::Stage stage) {
  std::vector<latency_trace::Record> all, out;
  latency_trace::ReadTrace(TracePath(), &all);
  for (const auto& r : all)
    if (r.stage == stage) out.push_back(r);
  return out;
}

class SourceTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kTraceNamed && latency_trace::Enabled());
    ASSERT_EQ(truncate(TracePath().c_str(), 0), 0);
    source.SetFormat(MakePcmFormat(16000));
  }
  static void TearDownTestSuite() { unlink(TracePath().c_str()); }
  std::vector<uint8_t> Read(uint32_t bytes) {
    std::vector<uint8_t> out(bytes);
    source.Read(out.data(), bytes);
    return out;
  }
  CManualClock clock{1000};
  AudioSource source{&clock};
};

}  // namespace

TEST_F(SourceTrace, PlainStreamMarksEachFrameWithItsSequenceAndPlace) {
  for (uint32_t seq = 41; seq <= 44; ++seq) {
    const auto p = CopyPayload(short(seq));
    source.Write(seq, p.data(), uint32_t(p.size()));
  }
  // Reads of 30 ms: the first frame starts each read's stream at 0, the second 20 ms in, ...
  Read(960);
  Read(960);
  const auto buffered = Marks(latency_trace::Stage::Buffer);
  const auto mixed = Marks(latency_trace::Stage::Mix);
  ASSERT_GE(buffered.size(), 3u);
  ASSERT_EQ(mixed.size(), buffered.size());
  for (size_t i = 0; i < buffered.size(); ++i) {
    EXPECT_EQ(buffered[i].key, 41 + i);
    EXPECT_EQ(mixed[i].key, buffered[i].key);
  }
  // Frame 41 at 0 ms of the first read, 42 at 20 ms of it, 43 at 10 ms of the second.
  EXPECT_NEAR(double(mixed[0].atUs - buffered[0].atUs), 0, 500);
  EXPECT_NEAR(double(mixed[1].atUs - buffered[1].atUs), 20000, 500);
  EXPECT_NEAR(double(mixed[2].atUs - buffered[2].atUs), 10000, 500);
}

TEST_F(SourceTrace, FecBlocksAreMarkedWithTheirPayloadsSequence) {
  SetG7221Factory(nullptr);
  FecEncoder enc(12, 6, 320);
  FecBlock data(320);
  uint32_t seq = 500;  // the sender's numbering starts anywhere; the blocks count from 0
  std::vector<uint32_t> sequenceOfBlock;
  for (int frame = 0; frame < 30; ++frame) {
    for (int i = 0; i < 320; ++i) data.Data()[i] = uint8_t(frame);
    const std::vector<uint8_t> payload = FecCopyPayload(enc, data);
    ASSERT_FALSE(payload.empty());
    if (frame == 8) {  // lost: restored from parity, it came with no sequence of its own
      sequenceOfBlock.push_back(0);
      continue;
    }
    sequenceOfBlock.push_back(seq);
    source.Write(seq++, payload.data(), uint32_t(payload.size()));
  }
  for (int r = 0; r < 20; ++r) Read(640);
  const auto buffered = Marks(latency_trace::Stage::Buffer);
  ASSERT_GE(buffered.size(), 15u);
  std::vector<uint32_t> expected;
  for (uint32_t s : sequenceOfBlock)
    if (s != 0) expected.push_back(s);
  for (size_t i = 0; i < buffered.size(); ++i) EXPECT_EQ(buffered[i].key, expected[i]) << i;
}
