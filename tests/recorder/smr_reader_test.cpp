#include "smr_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "smr_test_util.h"

extern char** environ;

namespace {

constexpr uint32_t kChunkBlock = 169;   // the golden file's chunk index block
constexpr uint32_t kFileBlock = 20666;  // and its file index block


// How a piece of work went in a process of its own: its exit status (-1 when it had to be killed
// at the hang guard), how far its resident memory grew, and how long it took.
struct Measured {
  int status = -1;
  long growthKb = 0;
  double seconds = 0;
  std::string output;  // what it wrote (standard output and error)
};

long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return 0;
}

// Waits for the child, killing it at the hang guard; its rusage goes to *usage.
int WaitMeasured(pid_t child, double* seconds, rusage* usage) {
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t done = wait4(child, &status, WNOHANG, usage);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (*seconds > 30) {  // hang guard
      kill(child, SIGKILL);
      wait4(child, &status, 0, usage);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs `work` in a forked child; its result is the exit status. The growth is the child's peak
// resident memory beyond what it had when the work began.
Measured MeasureInChild(const std::function<int(std::string& output)>& work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
    const long before = StatusKb("VmRSS:");
    std::string output;
    const int result = work(output);
    output = std::to_string(StatusKb("VmHWM:") - before) + "\n" + output;
    if (write(pipeFds[1], output.data(), output.size()) < 0) _exit(99);
    _exit(result);
  }
  close(pipeFds[1]);
  Measured m;
  rusage usage{};
  m.status = WaitMeasured(child, &m.seconds, &usage);
  char buf[4096];
  std::string text;
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  const size_t eol = text.find('\n');
  if (eol != std::string::npos) {
    m.growthKb = std::stol(text.substr(0, eol));
    m.output = text.substr(eol + 1);
  }
  return m;
}

// Runs a program; its growth is its peak resident memory.
Measured MeasureProgram(const std::vector<std::string>& args, const std::string& outPath) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = -1;
  Measured m;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    rusage usage{};
    m.status = WaitMeasured(child, &m.seconds, &usage);
    m.growthKb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  m.output = ReadFile(outPath);
  return m;
}

class SmrReaderTest : public ::testing::Test {
 protected:
  std::string Write(const std::vector<uint8_t>& bytes) {
    const std::string path = dir.Path("f" + std::to_string(n++) + ".smr");
    WriteBytes(path, bytes);
    return path;
  }
  CScratchFolder dir{"confdesk-test"};
  int n = 0;
};

TEST_F(SmrReaderTest, ReadsTheGoldenFile) {
  CSmrReader r;
  ASSERT_TRUE(r.Open(Write(LoadGolden()))) << r.Error();
  EXPECT_EQ(r.MeetingName(), "\xE5\x91\xA8\xE4\xBC\x9A");
  EXPECT_EQ(r.Header().duration, 250u);
  const auto chunks = r.StreamChunks(smr::kCommand);
  ASSERT_EQ(chunks.size(), 1u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(r.LoadChunk(chunks[0], bytes));
  std::vector<SmrRecord> recs;
  ASSERT_TRUE(CSmrReader::ParseRecords(bytes.data(), bytes.size(), recs));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].time, 40u);
  const auto cmd = smr::ParseRecCommand(recs[0].body, recs[0].length);
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->op, smr::kAddVideo);
  EXPECT_EQ(cmd->id, 7u);
  std::vector<uint8_t> picture;
  ASSERT_TRUE(r.ReadEmbeddedFile(0x11223344, 2, picture));
  EXPECT_EQ(std::string(picture.begin(), picture.end()), "PIC!\n");
  EXPECT_FALSE(r.ReadEmbeddedFile(0x11223344, 3, picture));
  EXPECT_TRUE(r.Warnings().empty());
  EXPECT_EQ(CSmrReader::GetTotalTime(Write(LoadGolden())), 250u);
}

TEST_F(SmrReaderTest, AnEmptyRecordingIsValidWithEmptyIndexes) {
  std::vector<uint8_t> bytes = smr::BuildHeaderAndStreamTable(smr::FileHeader{});
  CSmrReader r;
  ASSERT_TRUE(r.Open(Write(bytes))) << r.Error();
  EXPECT_TRUE(r.ChunkEntries().empty());
  EXPECT_TRUE(r.FileEntries().empty());
  EXPECT_TRUE(r.StreamChunks(smr::kAudio).empty());
}

TEST_F(SmrReaderTest, FileLevelCorruptionIsRefusedWithAReason) {
  struct Case {
    const char* reason;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"bad magic", [](auto& b) { b[0] = 'X'; }},
      {"unsupported version 0x3050001", [](auto& b) { PutU32(&b[4], 0x03050001); }},
      {"short header", [](auto& b) { b.resize(50); }},
      {"loops back", [](auto& b) { PutI32(&b[kChunkBlock], kChunkBlock); }},
      {"holds 1025 entries", [](auto& b) { PutU32(&b[kChunkBlock + 8], 1025); }},
      {"below the body", [](auto& b) { PutI32(&b[80], 100); }},
      {"past the end", [](auto& b) { PutI32(&b[84], static_cast<int32_t>(b.size()) + 10); }},
      {"reaches past the end", [](auto& b) { b.resize(kFileBlock + 20); }},
      {"below the body", [](auto& b) { PutI32(&b[80], -7); }},
  };
  for (const auto& c : cases) {
    auto bytes = LoadGolden();
    c.damage(bytes);
    CSmrReader r;
    EXPECT_FALSE(r.Open(Write(bytes))) << c.reason;
    EXPECT_NE(r.Error().find(c.reason), std::string::npos) << "got: " << r.Error();
    EXPECT_TRUE(r.ChunkEntries().empty());
  }
  auto newer = LoadGolden();
  PutU32(&newer[4], 0x03050001);
  EXPECT_EQ(CSmrReader::GetTotalTime(Write(newer)), 0u);
}

TEST_F(SmrReaderTest, StreamLevelCorruptionEndsOnlyThatStream) {
  const uint32_t entry = kChunkBlock + 12;
  {
    // A chunk reaching past the end of the file keeps the records that fit.
    auto bytes = LoadGolden();
    const uint32_t at = static_cast<uint32_t>(bytes.size());
    const auto chunk = GoldenChunk();
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    PutU32(&bytes[entry + 8], at);
    PutU32(&bytes[entry + 12], 2 * chunk.size() + 40);
    CSmrReader r;
    ASSERT_TRUE(r.Open(Write(bytes))) << r.Error();
    const auto chunks = r.StreamChunks(smr::kCommand);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].length, 2 * chunk.size());
    std::vector<uint8_t> data;
    std::vector<SmrRecord> recs;
    ASSERT_TRUE(r.LoadChunk(chunks[0], data));
    EXPECT_TRUE(CSmrReader::ParseRecords(data.data(), data.size(), recs));
    EXPECT_EQ(recs.size(), 2u);
    EXPECT_FALSE(r.Warnings().empty());
  }
  {
    auto bytes = LoadGolden();
    PutU32(&bytes[entry + 12], 17u << 20);  // a chunk entry over 16 MiB
    CSmrReader r;
    ASSERT_TRUE(r.Open(Write(bytes)));
    EXPECT_TRUE(r.StreamChunks(smr::kCommand).empty());
    EXPECT_NE(r.Warnings().at(0).find("claims"), std::string::npos);
    std::vector<uint8_t> picture;
    EXPECT_TRUE(r.ReadEmbeddedFile(0x11223344, 2, picture)) << "the rest of the file still reads";
  }
  {
    auto bytes = LoadGolden();
    PutU32(&bytes[156 + 4], 0xFFFFFFF8u);  // a record length near 2^32
    CSmrReader r;
    ASSERT_TRUE(r.Open(Write(bytes)));
    const auto chunks = r.StreamChunks(smr::kCommand);
    ASSERT_EQ(chunks.size(), 1u);
    std::vector<uint8_t> data;
    std::vector<SmrRecord> recs;
    ASSERT_TRUE(r.LoadChunk(chunks[0], data));
    EXPECT_FALSE(CSmrReader::ParseRecords(data.data(), data.size(), recs));
    EXPECT_TRUE(recs.empty());
  }
  for (uint32_t length : {0x10000000u, 0xFFFFFFFFu}) {
    auto bytes = LoadGolden();
    PutU32(&bytes[kFileBlock + 12 + 12], length);  // an embedded file past the end, or of 4 GiB
    CSmrReader r;
    ASSERT_TRUE(r.Open(Write(bytes)));
    EXPECT_TRUE(r.FileEntries().empty());
    EXPECT_FALSE(r.Warnings().empty());
    EXPECT_EQ(r.StreamChunks(smr::kCommand).size(), 1u);
  }
}

TEST_F(SmrReaderTest, ChunksOfAStreamFollowIndexOrderWithoutGoingBack) {
  // Entries with times 5, 3, 7, 7, 9 give the chunks at 5, 7, 7 and 9: two chunks that start in the
  // same millisecond both play.
  std::vector<uint8_t> bytes = smr::BuildHeaderAndStreamTable(smr::FileHeader{});
  const uint32_t block = static_cast<uint32_t>(bytes.size());
  bytes.resize(block + smr::kIndexBlockSize);
  PutI32(&bytes[80], static_cast<int32_t>(block));
  smr::PutBlockHeader(&bytes[block], smr::BlockHeader{-1, 0, 5});
  const uint32_t times[] = {5, 3, 7, 7, 9};
  for (uint32_t i = 0; i < 5; ++i)
    smr::PutEntry(&bytes[block + 12 + 20 * i], smr::IndexEntry{smr::kAudio, times[i], smr::kBodyStart, 0, 0});
  CSmrReader r;
  ASSERT_TRUE(r.Open(Write(bytes))) << r.Error();
  std::vector<uint32_t> got;
  for (const auto& c : r.StreamChunks(smr::kAudio)) got.push_back(c.b);
  EXPECT_EQ(got, (std::vector<uint32_t>{5, 7, 7, 9}));
}

TEST_F(SmrReaderTest, AFileBeingRecordedIsRefused) {
  CRecFileWriter writer;
  ASSERT_EQ(writer.Open("m", dir.Dir()), 1);
  CSmrReader r;
  EXPECT_FALSE(r.Open(writer.GetFilePath()));
  EXPECT_EQ(r.Error(), "the file is being recorded");
  writer.Stop();
  EXPECT_TRUE(r.Open(writer.GetFilePath())) << r.Error();
}

TEST_F(SmrReaderTest, RandomDamageNeverCrashesOrHangs) {
  const auto golden = LoadGolden();
  std::mt19937 rng(1);
  // Damage goes where the structure lives: the header, the chunk and both index blocks' fronts.
  const uint32_t regions[][2] = {{0, 200}, {kChunkBlock, kChunkBlock + 40}, {kFileBlock - 8, kFileBlock + 40}};
  for (int iter = 0; iter < 1500; ++iter) {
    auto bytes = golden;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const auto& reg = regions[rng() % 3];
      const uint32_t at = reg[0] + rng() % (reg[1] - reg[0] - 4);
      if (rng() % 2) bytes[at] = static_cast<uint8_t>(rng());
      else PutU32(&bytes[at], rng() % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng() % (bytes.size() + 64)));
    }
    if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
    CSmrReader r;
    if (!r.Open(Write(bytes))) {
      EXPECT_FALSE(r.Error().empty());
      continue;
    }
    for (uint32_t kind = 1; kind <= 5; ++kind) {
      for (const auto& c : r.StreamChunks(kind)) {
        std::vector<uint8_t> data;
        std::vector<SmrRecord> recs;
        if (r.LoadChunk(c, data)) CSmrReader::ParseRecords(data.data(), data.size(), recs);
        for (const auto& rec : recs) ASSERT_LE(rec.body + rec.length, data.data() + data.size());
      }
    }
    std::vector<uint8_t> picture;
    for (const auto& f : r.FileEntries()) ASSERT_TRUE(r.ReadEmbeddedFile(f.a, f.b, picture));
  }
}


// Index blocks laid over one another (12 bytes apart, 1024 entries each, every offset new, so no
// loop is seen) would have the reader list far more entries than the file holds: gigabytes for a
// file of a megabyte. Each is refused at the first overlap, with little memory and at once.
TEST_F(SmrReaderTest, OverlappingIndexBlocksAreRefusedWithBoundedWork) {
  struct Case {
    const char* chain;
    uint32_t headField;
    size_t size;
    const char* reason;
  } cases[] = {
      {"chunk", smr::kChunkIndexHeadOffset, 512u << 10, "chunk index block at 0xA8 overlaps the index block at 0x9C"},
      {"file", smr::kFileIndexHeadOffset, 1u << 20, "file index block at 0xA8 overlaps the index block at 0x9C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    const std::string path = Write(OverlappingIndexBlocks(c.headField, c.size));
    const Measured m = MeasureInChild([&](std::string& output) {
      CSmrReader r;
      const bool opened = r.Open(path);
      output = r.Error();
      return opened ? 1 : 0;
    });
    ASSERT_EQ(m.status, 0) << "the file must be refused (-1: killed at the hang guard after " << m.seconds << " s)";
    EXPECT_EQ(m.output, c.reason);
    // Generous bounds around what is a few milliseconds and kilobytes here.
    EXPECT_LT(m.growthKb, 64 * 1024) << "peak memory grew by " << m.growthKb << " KiB";
    EXPECT_LT(m.seconds, 5.0);
  }
}

// The tools on the same files, as a person runs them: one line with the reason on standard
// error, at once and with little more memory than they need for a well-formed file.
TEST_F(SmrReaderTest, ToolsRefuseOverlappingIndexBlocksAtOnce) {
  struct Case {
    std::vector<std::string> args;
    uint32_t headField;
    size_t size;
    int status;
    const char* says;
  } cases[] = {
      {{SMRDUMP, "--verify"}, smr::kChunkIndexHeadOffset, 512u << 10, 2, "chunk index block at 0xA8 overlaps"},
      {{SMRPLAY, "--dump"}, smr::kFileIndexHeadOffset, 1u << 20, 1, "file index block at 0xA8 overlaps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The program's peak on a well-formed file: its libraries, and under the sanitizers their
    // shadow memory, which alone can pass 256 MB.
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, Write(LoadGolden()));
    const Measured wellFormed = MeasureProgram(args, dir.Path("tool.out"));
    ASSERT_EQ(wellFormed.status, 0) << wellFormed.output;
    args[1] = Write(OverlappingIndexBlocks(c.headField, c.size));
    const Measured m = MeasureProgram(args, dir.Path("tool.out"));
    EXPECT_EQ(m.status, c.status) << m.output;
    EXPECT_NE(m.output.find(c.says), std::string::npos) << m.output;
    // Far below the gigabytes such a file used to cost.
    EXPECT_LT(m.growthKb - wellFormed.growthKb, 64 * 1024)
        << "peak resident memory " << m.growthKb << " KiB, " << wellFormed.growthKb << " KiB for a well-formed file";
    EXPECT_LT(m.seconds, 10.0);
  }
}

// 35000 entries listing one 300 KB chunk would read it 35000 times (10 GB from a 1 MB file). Each
// byte is listed once: the first entry stays, the others are dropped with a summarised warning.
TEST_F(SmrReaderTest, EntriesListingTheSameBytesAreDroppedSoEachByteIsReadOnce) {
  const auto bytes = EntriesListingOneChunk(1u << 20, 300000);
  const std::string path = Write(bytes);
  CSmrReader r;
  ASSERT_TRUE(r.Open(path)) << r.Error();
  const auto chunks = r.StreamChunks(smr::kWhiteboard);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(r.ChunkEntries().size(), 1u);
  EXPECT_LE(r.Warnings().size(), 11u) << "one line per dropped entry up to ten, then one count";
  EXPECT_NE(r.Warnings().back().find("more chunks overlap"), std::string::npos) << r.Warnings().back();

  const std::string out = dir.Path("out.txt");
  const Measured m = MeasureProgram({SMRDUMP, path, "--verify"}, out);
  EXPECT_EQ(m.status, 1) << m.output;
  EXPECT_NE(m.output.find("stream 3 whiteboard 1 chunks, 18750 records"), std::string::npos) << m.output;
  EXPECT_LT(m.seconds, 10.0);
}

TEST_F(SmrReaderTest, SmrdumpPrintsAndVerifiesAndRefusesWithOneLine) {
  const std::string good = Write(LoadGolden());
  const std::string out = dir.Path("out.txt");
  int rc = system((std::string(SMRDUMP) + " " + good + " --verify --records > " + out).c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 0) << ReadFile(out);
  const std::string text = ReadFile(out);
  EXPECT_NE(text.find("verify: ok"), std::string::npos) << text;
  EXPECT_NE(text.find("embedded file keys (287454020, 2)"), std::string::npos) << text;
  EXPECT_NE(text.find("stream 4 layout     1 chunks, 1 records"), std::string::npos) << text;

  auto bad = LoadGolden();
  bad[0] = 'X';
  const std::string err = dir.Path("err.txt");
  rc = system((std::string(SMRDUMP) + " " + Write(bad) + " > " + out + " 2> " + err).c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  EXPECT_NE(ReadFile(err).find(": bad magic\n"), std::string::npos) << "the reason goes to standard error";
  EXPECT_EQ(ReadFile(out), "");

  auto damaged = LoadGolden();
  PutU32(&damaged[kChunkBlock + 12 + 12], 17u << 20);
  rc = system((std::string(SMRDUMP) + " " + Write(damaged) + " --verify > " + out).c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_NE(ReadFile(out).find("warning: stream 4"), std::string::npos) << ReadFile(out);
}

}  // namespace
