#include "meeting_recorder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "mem_rec_file.h"
#include "smr_reader.h"
#include "smr_test_util.h"

namespace {

struct Recorded {
  uint32_t kind;
  uint32_t time;
  std::vector<uint8_t> body;
};

// Every record of every stream of a file, stream by stream, with the number of chunks per stream.
std::vector<Recorded> ReadBack(const std::string& path, std::map<uint32_t, size_t>* chunkCount = nullptr) {
  CSmrReader r;
  EXPECT_TRUE(r.Open(path)) << r.Error();
  std::vector<Recorded> out;
  for (uint32_t kind = 1; kind <= 5; ++kind) {
    const auto chunks = r.StreamChunks(kind);
    if (chunkCount) (*chunkCount)[kind] = chunks.size();
    uint32_t last = 0;
    for (const auto& c : chunks) {
      std::vector<uint8_t> data;
      std::vector<SmrRecord> recs;
      EXPECT_TRUE(r.LoadChunk(c, data));
      EXPECT_TRUE(CSmrReader::ParseRecords(data.data(), data.size(), recs));
      for (const auto& rec : recs) {
        EXPECT_GE(rec.time, last) << "times never go back within a stream";
        last = rec.time;
        out.push_back(Recorded{kind, rec.time, std::vector<uint8_t>(rec.body, rec.body + rec.length)});
      }
    }
  }
  return out;
}

// A recorder writing into an in-memory file, on the test's clock.
struct MemRecorder {
  explicit MemRecorder(IClock& clock) : rec(Options(clock, factory)) {}
  static CMeetingRecorder::Options Options(IClock& clock, IRecFileFactory& files) {
    CMeetingRecorder::Options o;
    o.writer.clock = &clock;
    o.writer.files = &files;
    return o;
  }
  std::shared_ptr<MemFileState> state = std::make_shared<MemFileState>();
  CMemRecFileFactory factory{state};
  CMeetingRecorder rec;
};

class MeetingRecorderTest : public ::testing::Test {
 protected:
  MeetingRecorderTest() {
    CMeetingRecorder::Options o;
    o.writer.clock = &clock;
    recorder = std::make_unique<CMeetingRecorder>(o);
  }
  CScratchFolder dir{"confdesk-test"};
  CManualClock clock{5000};
  std::unique_ptr<CMeetingRecorder> recorder;
};

TEST_F(MeetingRecorderTest, RecordsReadBackAsTheCallsMadeThem) {
  ASSERT_EQ(recorder->StartRecord("weekly", dir.Dir().c_str()), 1);
  const std::string path = recorder->CurrentFile();
  uint8_t audio[] = {0x21, 1, 2, 3};
  uint8_t frame[] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0xC0, 0, 0, 9, 9};
  uint8_t board[] = {0x01, 0x02};
  clock.Advance(20);
  EXPECT_EQ(recorder->WriteAudio(audio, sizeof audio, 77, 1234), 1);
  clock.Advance(20);
  EXPECT_EQ(recorder->WriteVideo(frame, sizeof frame, 5), 1);
  EXPECT_EQ(recorder->WriteBoard(board, sizeof board), 1);
  EXPECT_EQ(recorder->WriteChat("\xE4\xBD\xA0\xE5\xA5\xBD", 0x0000FF), 1);  // "你好"
  EXPECT_EQ(recorder->WriteCommand(smr::RecCommand{smr::kAddVideo, 5}), 1);
  recorder->StopRecord();

  const auto recs = ReadBack(path);
  ASSERT_EQ(recs.size(), 5u);
  EXPECT_EQ(recs[0].kind, smr::kAudio);
  EXPECT_EQ(recs[0].time, 20u);
  EXPECT_EQ(recs[0].body, (std::vector<uint8_t>{77, 0, 0, 0, 0xD2, 0x04, 0, 0, 0x21, 1, 2, 3}));
  EXPECT_EQ(recs[1].kind, smr::kVideo);
  EXPECT_EQ(recs[1].time, 40u);
  EXPECT_EQ(recs[1].body.size(), 4 + sizeof frame);
  EXPECT_EQ(GetU32(recs[1].body.data()), 5u);
  EXPECT_EQ(recs[2].body, (std::vector<uint8_t>{0x01, 0x02}));
  // Chat: colour, the CP936 text, its NUL: 4 + 4 + 1 bytes.
  EXPECT_EQ(recs[3].kind, smr::kCommand);
  EXPECT_EQ(recs[4].kind, smr::kChat);
  EXPECT_EQ(recs[4].body, (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xC4, 0xE3, 0xBA, 0xC3, 0}));
}

TEST_F(MeetingRecorderTest, WritesAreRefusedWhileIdleOrInErrorAndOnBadArguments) {
  uint8_t b[4] = {1, 2, 3, 4};
  auto allWrites = [&] {
    int ok = 0;
    ok += recorder->WriteAudio(b, 4, 1, 1);
    ok += recorder->WriteVideo(b, 4, 1);
    ok += recorder->WriteBoard(b, 4);
    ok += recorder->WriteCommand(b, 2);
    ok += recorder->WriteChat("x", 0);
    ok += recorder->WriteFile("/etc/hostname", 1, 1);
    return ok;
  };
  EXPECT_EQ(allWrites(), 0) << "idle";
  ASSERT_EQ(recorder->StartRecord("m", dir.Dir().c_str()), 1);
  // Arguments that would make an empty or broken record are refused without an error state.
  EXPECT_EQ(recorder->WriteAudio(nullptr, 4, 1, 1), 0);
  EXPECT_EQ(recorder->WriteVideo(b, 0, 1), 0);
  EXPECT_EQ(recorder->WriteBoard(b, -3), 0);
  EXPECT_EQ(recorder->WriteCommand(b, 1), 0);
  EXPECT_EQ(recorder->WriteChat(nullptr, 0), 0);
  EXPECT_EQ(recorder->WriteChat("\xF0\x9F\x98\x80", 0), 0) << "a character CP936 cannot hold";
  EXPECT_EQ(recorder->GetErrorState(), 0);
  const std::string path = recorder->CurrentFile();
  recorder->StopRecord();
  EXPECT_TRUE(ReadBack(path).empty());
}

TEST_F(MeetingRecorderTest, ARecordThatExactlyFillsTheBufferStaysAndOneMoreByteFlushesFirst) {
  struct Case { uint32_t payload; size_t chunks; } cases[] = {
      {65536 - 10 - 8, 1},  // the first record's 10 bytes + 8 + payload = 65536
      {65536 - 10 - 8 + 1, 2},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(recorder->StartRecord("m", dir.Dir().c_str()), 1);
    const std::string path = recorder->CurrentFile();
    uint8_t first[2] = {1, 2};
    ASSERT_EQ(recorder->WriteBoard(first, 2), 1);  // 10 bytes in the buffer
    std::vector<uint8_t> big(c.payload, 7);
    ASSERT_EQ(recorder->WriteBoard(big.data(), static_cast<int>(big.size())), 1);
    std::map<uint32_t, size_t> chunks;
    recorder->StopRecord();
    EXPECT_EQ(ReadBack(path, &chunks).size(), 2u);
    EXPECT_EQ(chunks[smr::kWhiteboard], c.chunks) << c.payload;
  }
}

TEST_F(MeetingRecorderTest, ARecordLargerThanItsStreamBecomesAChunkOfItsOwnInOrder) {
  ASSERT_EQ(recorder->StartRecord("m", dir.Dir().c_str()), 1);
  const std::string path = recorder->CurrentFile();
  uint8_t small[3] = {1, 2, 3};
  std::vector<uint8_t> big(300000, 9);
  std::vector<uint8_t> huge((4u << 20) + 1, 9);
  EXPECT_EQ(recorder->WriteVideo(small, 3, 1), 1);
  clock.Advance(1);
  EXPECT_EQ(recorder->WriteVideo(big.data(), static_cast<int>(big.size()), 1), 1);
  clock.Advance(1);
  EXPECT_EQ(recorder->WriteVideo(huge.data(), static_cast<int>(huge.size()), 1), 0);
  EXPECT_EQ(recorder->GetErrorState(), 0) << "a refused huge record leaves the state alone";
  EXPECT_EQ(recorder->WriteVideo(small, 3, 1), 1);
  recorder->StopRecord();
  const auto recs = ReadBack(path);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].body.size(), 7u);
  EXPECT_EQ(recs[1].body.size(), 4 + big.size());
  EXPECT_EQ(recs[2].time, 2u);
}


// Every record the writer wrote is read back, in order: records of one millisecond in a flushed
// buffer followed by a record too large for the buffer (a chunk of its own with the same first
// time), and the recording split into a second file between two records of that millisecond.
// smrdump --verify counts them and finds the files sound.
TEST_F(MeetingRecorderTest, EveryRecordReadsBackAcrossEqualFirstTimesLargeRecordsAndSplits) {
  struct Step {
    int advanceMs;   // clock before the record
    uint32_t bytes;  // payload (0: split the recording here)
  };
  const Step steps[] = {
      {10, 100}, {0, 100}, {0, 200000},   // two records at 10 ms, then one larger than either buffer
      {0, 100}, {0, 300000}, {5, 100},    // again at 10 ms, then a larger one alone, then 15 ms
      {0, 0},                             // the split
      {0, 100}, {0, 200000}, {0, 100},    // the second file: the same shape at its 0 ms
  };
  for (uint32_t kind : {smr::kAudio, smr::kVideo}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(recorder->StartRecord("m", dir.Dir().c_str()), 1);
    std::vector<std::string> files{recorder->CurrentFile()};
    std::vector<std::vector<uint32_t>> written(1);  // per file, the sequence numbers written
    uint32_t seq = 0;
    for (const Step& step : steps) {
      clock.Advance(step.advanceMs);
      if (step.bytes == 0) {
        ASSERT_EQ(recorder->StartRecord("m", dir.Dir().c_str()), 1);
        files.push_back(recorder->CurrentFile());
        written.emplace_back();
        continue;
      }
      std::vector<uint8_t> payload(step.bytes, 0x33);
      PutU32(payload.data(), seq);
      const int ok = kind == smr::kAudio
                         ? recorder->WriteAudio(payload.data(), static_cast<int>(payload.size()), 5, seq)
                         : recorder->WriteVideo(payload.data(), static_cast<int>(payload.size()), 5);
      ASSERT_EQ(ok, 1) << seq;
      written.back().push_back(seq++);
    }
    recorder->StopRecord();
    const size_t extra = kind == smr::kAudio ? 8 : 4;
    for (size_t f = 0; f < files.size(); ++f) {
      std::vector<uint32_t> read;
      for (const Recorded& r : ReadBack(files[f])) read.push_back(GetU32(r.body.data() + extra));
      EXPECT_EQ(read, written[f]) << files[f];
      const std::string out = dir.Path("dump.txt");
      const int rc = system((std::string(SMRDUMP) + " " + files[f] + " --verify > " + out).c_str());
      const std::string text = ReadFile(out);
      EXPECT_EQ(WEXITSTATUS(rc), 0) << text;
      EXPECT_NE(text.find(std::to_string(written[f].size()) + " records"), std::string::npos) << text;
      EXPECT_NE(text.find("verify: ok"), std::string::npos) << text;
    }
  }
}

TEST_F(MeetingRecorderTest, AFileIsEmbeddedOncePerKeyPairAndPerRecording) {
  WriteFile(dir.Path("pic.bmp"), "picture");
  for (int recording = 0; recording < 2; ++recording) {
    ASSERT_EQ(recorder->StartRecord("m", dir.Dir().c_str()), 1);
    const std::string path = recorder->CurrentFile();
    EXPECT_EQ(recorder->WriteFile(dir.Path("pic.bmp").c_str(), 10, 0), 1);
    EXPECT_EQ(recorder->WriteFile(dir.Path("pic.bmp").c_str(), 10, 0), 1);
    EXPECT_EQ(recorder->WriteFile(dir.Path("pic.bmp").c_str(), 10, 1), 1);
    recorder->StopRecord();
    CSmrReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.FileEntries().size(), 2u) << "recording " << recording;
  }
}

TEST_F(MeetingRecorderTest, AFolderThatCannotTakeTheFileFailsTheStartWithoutAnErrorState) {
  EXPECT_EQ(recorder->StartRecord("m", dir.Path("no-such-folder").c_str()), 0);
  EXPECT_FALSE(recorder->IsRecording());
  EXPECT_EQ(recorder->GetErrorState(), 0);
  uint8_t b[2] = {1, 2};
  EXPECT_EQ(recorder->WriteBoard(b, 2), 0);
}

TEST_F(MeetingRecorderTest, ErrorTextsFollowTheState) {
  MemRecorder mem(clock);
  auto& state = mem.state;
  CMeetingRecorder& rec = mem.rec;
  std::string text;
  struct Case { std::optional<uint64_t> freeSpace; int failErrno; int expectedState; const char* text; } cases[] = {
      {5u << 20, 0, CMeetingRecorder::kDiskFull, "磁盘空间不够,请检查磁盘剩余空间"},
      {std::nullopt, EIO, CMeetingRecorder::kOtherError, "未知错误"},
  };
  for (const auto& c : cases) {
    state->SetFreeSpace(std::nullopt);
    state->SetFail(nullptr);
    ASSERT_EQ(rec.StartRecord("m", "/rec"), 1);
    state->SetFreeSpace(c.freeSpace);
    state->SetFail([err = c.failErrno](MemFileState::Op op, uint64_t, size_t) {
      return op == MemFileState::kAppend ? err : 0;
    });
    std::vector<uint8_t> chunk(40000, 1);
    // Two video records fill the buffer; the third needs the writer, whose failed job ends it.
    int refused = 0;
    for (int i = 0; i < 5000 && !refused; ++i) {
      refused = !rec.WriteVideo(chunk.data(), static_cast<int>(chunk.size()), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(rec.GetErrorState(), c.expectedState);
    ASSERT_TRUE(CMeetingRecorder::ErrorText(rec.GetErrorState(), text));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(rec.WriteBoard(chunk.data(), 10), 0) << "refused while the state is set";
    rec.StopRecord();
    EXPECT_EQ(rec.GetErrorState(), c.expectedState) << "after the stop the state says the file lacks its end";
    rec.ResetError();
    ASSERT_TRUE(CMeetingRecorder::ErrorText(rec.GetErrorState(), text));
    EXPECT_EQ(text, "无错误发生");
  }
  EXPECT_FALSE(CMeetingRecorder::ErrorText(3, text));
}

// A folder on a disk with 5 MiB or less free: the start is refused at once with the disk-full
// state and no file is made there; with more room, or when the room cannot be asked, it starts.
TEST_F(MeetingRecorderTest, AStartOnADiskWithoutRoomIsRefusedAtOnce) {
  struct Case {
    std::optional<uint64_t> freeSpace;
    int started;
    int state;
  } cases[] = {
      {256u << 10, 0, CMeetingRecorder::kDiskFull},
      {5u << 20, 0, CMeetingRecorder::kDiskFull},
      {(5u << 20) + 1, 1, CMeetingRecorder::kNoError},
      {std::nullopt, 1, CMeetingRecorder::kNoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeSpace ? std::to_string(*c.freeSpace) : "unknown");
    MemRecorder mem(clock);
    mem.state->SetFreeSpace(c.freeSpace);
    EXPECT_EQ(mem.rec.StartRecord("m", "/rec"), c.started);
    EXPECT_EQ(mem.rec.GetErrorState(), c.state);
    EXPECT_EQ(mem.state->created.size(), static_cast<size_t>(c.started)) << "a refused start makes no file";
    mem.rec.StopRecord();
  }
}

// An error while the final flush is written: the stop leaves the state set, so that the caller
// learns the file lacks its end; the next start clears it. A start that has to stop such a
// recording first (the split of a file) is refused with that state instead of opening the next.
TEST_F(MeetingRecorderTest, AnErrorInTheFinalFlushIsReportedAfterTheStop) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "stop");
    MemRecorder mem(clock);
    CMeetingRecorder& rec = mem.rec;
    ASSERT_EQ(rec.StartRecord("m", "/rec"), 1);
    const std::string file = rec.CurrentFile();
    uint8_t board[] = {1, 2, 3};
    ASSERT_EQ(rec.WriteBoard(board, sizeof board), 1);  // waits in its buffer for the final flush
    mem.state->SetFail([](MemFileState::Op op, uint64_t, size_t) { return op == MemFileState::kAppend ? EIO : 0; });
    if (split) {
      EXPECT_EQ(rec.StartRecord("m", "/rec"), 0);
      EXPECT_FALSE(rec.IsRecording());
      EXPECT_EQ(mem.state->created.size(), 1u) << "no next file";
    } else {
      rec.StopRecord();
    }
    EXPECT_EQ(rec.GetErrorState(), CMeetingRecorder::kOtherError);
    EXPECT_EQ(rec.LastFile(), file);
    mem.state->SetFail(nullptr);
    ASSERT_EQ(rec.StartRecord("m", "/rec"), 1);
    EXPECT_EQ(rec.GetErrorState(), CMeetingRecorder::kNoError) << "a new recording starts clean";
    rec.StopRecord();
    EXPECT_EQ(rec.GetErrorState(), CMeetingRecorder::kNoError);
  }
}

// The disk fills while records come: every record accepted until then reaches the file, the
// next one is refused with the disk-full state, and so is everything after it.
TEST_F(MeetingRecorderTest, AFullDiskKeepsEveryAcceptedRecordAndRefusesTheRest) {
  MemRecorder mem(clock);
  auto& state = mem.state;
  CMeetingRecorder& rec = mem.rec;
  ASSERT_EQ(rec.StartRecord("m", "/rec"), 1);
  const std::string path = rec.CurrentFile();
  std::vector<uint8_t> payload(200, 1);
  int accepted = 0, refused = 0;
  auto writeAll = [&](uint32_t n) {
    PutU32(payload.data(), n);
    for (int ok : {rec.WriteAudio(payload.data(), 60, 1, n), rec.WriteVideo(payload.data(), 200, 2),
                   rec.WriteChat(std::to_string(n).c_str(), 0)})
      ok ? ++accepted : ++refused;
  };
  uint32_t n = 0;
  for (; n < 100; ++n) {
    clock.Advance(20);
    writeAll(n);
  }
  ASSERT_EQ(refused, 0);
  state->SetFreeSpace(4u << 20);  // the next chunk finds the disk nearly full
  for (int i = 0; i < 5000 && refused == 0; ++i, ++n) {
    clock.Advance(20);
    writeAll(n);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(refused, 0);
  EXPECT_EQ(rec.GetErrorState(), CMeetingRecorder::kDiskFull);
  clock.Advance(20);
  EXPECT_EQ(rec.WriteAudio(payload.data(), 60, 1, n), 0) << "refused while the state is set";
  rec.StopRecord();

  CScratchFolder copy{"confdesk-test"};
  {
    std::lock_guard<std::mutex> g(state->lock);
    WriteBytes(copy.Path("full.smr"), state->bytes);
  }
  EXPECT_EQ(ReadBack(copy.Path("full.smr")).size(), static_cast<size_t>(accepted));
}

// A record reaches the file within two seconds of meeting time even when nothing follows it.
TEST_F(MeetingRecorderTest, ABufferedRecordReachesTheFileWithoutAnotherRecord) {
  MemRecorder mem(clock);
  auto& state = mem.state;
  CMeetingRecorder& rec = mem.rec;
  ASSERT_EQ(rec.StartRecord("m", "/rec"), 1);
  EXPECT_EQ(rec.WriteChat("one line", 0), 1);
  auto appended = [&] {
    std::lock_guard<std::mutex> g(state->lock);
    return state->appendSizes.size();
  };
  const size_t header = appended();
  clock.Advance(2000);
  for (int i = 0; i < 10000 && appended() == header; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(appended(), header) << "the chat line's chunk";
  rec.StopRecord();
}

// A recorder killed at any moment: the file reads back to its last whole record and holds every
// record handed over more than two seconds before the kill. The recording runs in a child on the
// real clock; it reports each record's time, and the parent kills it at a report.
TEST_F(MeetingRecorderTest, AKilledRecorderLosesAtMostTheLastTwoSeconds) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    CMeetingRecorder rec;
    if (!rec.StartRecord("killed", dir.Dir().c_str())) _exit(2);
    const DWORD start = CSystemClock::Instance().NowMs();
    std::vector<uint8_t> payload(80, 3);
    for (uint32_t seq = 0;; ++seq) {
      const uint32_t t = CSystemClock::Instance().NowMs() - start;
      PutU32(payload.data(), t);
      if (!rec.WriteAudio(payload.data(), static_cast<int>(payload.size()), 1, seq)) _exit(3);
      if (seq % 3 == 0 && !rec.WriteVideo(payload.data(), static_cast<int>(payload.size()), 2)) _exit(3);
      if (write(report[1], &t, sizeof t) != sizeof t) _exit(4);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  close(report[1]);
  uint32_t reported = 0;
  while (reported < 4000 && read(report[0], &reported, sizeof reported) == sizeof reported) {
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(report[0]);
  ASSERT_GE(reported, 4000u) << "the child ended early: " << status;

  std::string path;
  for (const auto& e : std::filesystem::directory_iterator(dir.Dir())) path = e.path();
  ASSERT_FALSE(path.empty());
  uint32_t lastAudio = 0;
  size_t audio = 0;
  for (const auto& r : ReadBack(path)) {
    if (r.kind != smr::kAudio) continue;
    ASSERT_EQ(r.body.size(), 88u) << "whole records only";
    EXPECT_EQ(GetU32(r.body.data() + 4), audio) << "no audio record is missing before the last one";
    lastAudio = GetU32(r.body.data() + 8);
    ++audio;
  }
  EXPECT_GE(lastAudio + 2000, reported) << "the file ends more than two seconds before the kill";
}

TEST_F(MeetingRecorderTest, ThreadsWritingWhileTheRecordingIsSplitLoseNothing) {
  CMeetingRecorder::Options o;
  o.writer.wallClock = [] { return time_t{1700000000}; };  // every file would get the same name
  CMeetingRecorder rec(o);
  ASSERT_EQ(rec.StartRecord("m", dir.Dir().c_str()), 1);
  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> accepted(8);
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      std::vector<uint8_t> payload(t % 2 ? 900 : 60, static_cast<uint8_t>(t));
      for (uint32_t seq = 0; !stop; ++seq) {
        const int ok = t % 2 ? rec.WriteVideo(payload.data(), static_cast<int>(payload.size()), t)
                             : rec.WriteAudio(payload.data(), static_cast<int>(payload.size()), t, seq);
        accepted[t] += ok;
      }
    });
  std::vector<std::string> files;
  for (int split = 0; split < 20; ++split) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    files.push_back(rec.CurrentFile());
    ASSERT_EQ(rec.StartRecord("m", dir.Dir().c_str()), 1);  // stops the running one first
  }
  stop = true;
  for (auto& w : writers) w.join();
  files.push_back(rec.CurrentFile());
  rec.StopRecord();

  std::set<std::string> distinct(files.begin(), files.end());
  EXPECT_EQ(distinct.size(), files.size()) << "no file was overwritten";
  std::vector<int> found(8, 0);
  for (const auto& f : files)
    for (const auto& r : ReadBack(f)) ++found[GetU32(r.body.data())];
  for (int t = 0; t < 8; ++t) EXPECT_EQ(found[t], accepted[t].load()) << "thread " << t;
}

}  // namespace
