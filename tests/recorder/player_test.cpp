// The player engine: merge order and timing on a virtual clock, seeks, pause, broken files, read
// errors, and stopping in every state.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "headless_player_sink.h"
#include "log_writer.h"
#include "player_test_util.h"
#include "wb_records.h"

namespace {

// Builds small recordings from TestFile specs, plays them through CRecFileParser into a recording
// sink and checks which records arrived, in what order and after how many resets. The end of play
// is learned from the messages the parser posts to CHostMessages, which is shared by the whole
// process. Most timing tests run on a manual clock, while tests that must act in mid-play use the
// real one or pause from the beforeRecord hook. The last tests feed records straight to
// CHeadlessPlayerSink, without a parser, and look at the layout and whiteboard it builds.
const HWND kHost = reinterpret_cast<HWND>(7);

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  WriteFile(path, std::string(b.begin(), b.end()));
}

// One playback with its folder, clock, sink and parser. The parser is declared last, so it is
// destroyed before the sink and clock it works with.
struct Player {
  explicit Player(CLogWriter* log = nullptr, bool virtualTime = true) {
    // The message list outlives a test; without clearing it, WaitFirst could return the end
    // message of an earlier playback.
    CHostMessages::Instance().Clear();
    options.log = log;
    options.poster = &CHostMessages::Post;
    // The same clock serves as time source and as virtual clock. With virtualTime false both stay
    // unset and play runs in real time.
    if (virtualTime) {
      options.clock = &clock;
      options.virtualClock = &clock;
    }
  }
  // The parser is built from options here, so a test sets its hooks and reader factory before
  // calling Make or Start.
  CRecFileParser& Make() {
    parser = std::make_unique<CRecFileParser>(sink, options);
    sink.parser = parser.get();
    return *parser;
  }
  // The result is that of StartPlay: false means the file was refused up front. Faults found later
  // come as a posted message instead.
  bool Start(const TestFile& spec) {
    WriteBytes(dir.Path("f.smr"), BuildFile(spec));
    return Make().StartPlay(kHost, dir.Path("f.smr"));
  }
  ~Player() {
    // The parser is null when a test used only the options and folder, as SinkRefusalFailsPlay
    // does.
    if (parser) parser->StopPlay();
  }
  CScratchFolder dir{"confdesk-test"};
  CManualClock clock{1000};
  CRecFileParser::Options options;
  CRecordingSink sink;
  std::unique_ptr<CRecFileParser> parser;
};

TEST(Player, FileWithoutRecordsEndsAtOnce) {
  Player p;
  ASSERT_TRUE(p.Start(TestFile{}));
  EXPECT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFinished);
  EXPECT_TRUE(p.sink.SeenRecords().empty());
  EXPECT_EQ(p.sink.Resets(), 1u) << "the first seek to 0 resets the sink too";
}

TEST(Player, MergesStreamsByTimeLowerKindFirstAndOnTime) {
  TestFile f;
  // The chunks are listed out of order on purpose. Four streams have a record at 10 ms, and they
  // must come out as audio, video, whiteboard, chat although chat is written first.
  f.chunks = {
      {smr::kChat, {{10, Bytes({1, 0, 0, 0, 'x'})}}},
      {smr::kWhiteboard, {{10, Bytes({9})}, {400, Bytes({9})}}},
      {smr::kAudio, {{10, AudioBody(1, 0)}, {20, AudioBody(1, 1)}, {700, AudioBody(1, 2)}}},
      {smr::kCommand, {{5, Bytes({16, 4})}}},
      {smr::kVideo, {{10, VideoBody(3)}, {250, VideoBody(3)}}},
  };
  Player p;
  ASSERT_TRUE(p.Start(f));
  ASSERT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFinished);
  const auto seen = p.sink.SeenRecords();
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{5, smr::kCommand}, {10, smr::kAudio}, {10, smr::kVideo},
                                                           {10, smr::kWhiteboard}, {10, smr::kChat}, {20, smr::kAudio},
                                                           {250, smr::kVideo}, {400, smr::kWhiteboard},
                                                           {700, smr::kAudio}};
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].time, want[i].first) << i;
    EXPECT_EQ(seen[i].kind, want[i].second) << i;
    // A record may be handed over up to 10 ms after its time but, by the next check, never before
    // it.
    EXPECT_LE(seen[i].clock - seen[i].time, 10u) << "record " << i << " dispatched at " << seen[i].clock;
    EXPECT_GE(seen[i].clock, seen[i].time) << i;
  }
}

TEST(Player, SeekLimitsAndExports) {
  TestFile f;
  f.duration = 500;
  f.chunks = {{smr::kAudio, {{400, AudioBody(1, 0)}}}};
  Player p(nullptr, false);  // real clock: the record is far enough away to seek first
  ASSERT_TRUE(p.Start(f));
  p.parser->PausePlay();
  EXPECT_EQ(p.parser->TotalTime(), 500u);
  EXPECT_EQ(p.parser->MeetingName(), "test");
  // The duration itself is the last valid target: 500 is taken, 501 is refused.
  EXPECT_FALSE(p.parser->SetCurTime(501));
  EXPECT_TRUE(p.parser->SetCurTime(500));
  EXPECT_EQ(p.parser->CurTime(), 500u) << "a seek while paused shows the target at once";
  p.parser->ResumePlay();
  EXPECT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFinished);
  EXPECT_TRUE(p.sink.SeenRecords().empty()) << "audio resumes at the target: the record at 400 is behind it";
  EXPECT_EQ(p.parser->CurTime(), 0u) << "the clock reads 0 once the thread has ended";
}

// After the file has played to its end, a seek plays it again from the sought time: the clock
// reads the target, the whiteboard and layout come back from the start of the file, audio resumes
// at the target, and the end is posted again. A seek beyond the duration is still refused.
TEST(Player, ASeekAfterTheEndPlaysFromTheSoughtTime) {
  TestFile f;
  f.duration = 400;
  f.chunks = {
      {smr::kWhiteboard, {{50, Bytes({7})}}},
      {smr::kAudio, {{100, AudioBody(1, 0)}, {200, AudioBody(1, 1)}, {300, AudioBody(1, 2)}}},
  };
  Player p;
  ASSERT_TRUE(p.Start(f));
  ASSERT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFinished);
  ASSERT_EQ(p.parser->CurTime(), 0u);
  // A refused seek must not reset the sink either: the records after the seek to 150 are picked
  // out below by exactly two resets.
  EXPECT_FALSE(p.parser->SetCurTime(401));
  p.parser->PausePlay();
  ASSERT_TRUE(p.parser->SetCurTime(150));
  EXPECT_EQ(p.parser->CurTime(), 150u) << "the clock reads the target, not 0";
  p.parser->ResumePlay();
  // WaitFirst would return at once with the message of the first run, so the loop polls for a
  // second one, for about 20 s at most.
  for (int i = 0; i < 2000 && CHostMessages::Instance().All().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(CHostMessages::Instance().All(), (std::vector<unsigned int>{kMsgPlayFinished, kMsgPlayFinished}));
  std::vector<std::pair<uint32_t, uint32_t>> again;
  // The first reset belongs to the start of play and the second to the seek, so a count of 2
  // selects what was played after the seek.
  for (const auto& seen : p.sink.SeenRecords())
    if (seen.resetsBefore == 2) again.push_back({seen.time, seen.kind});
  // With the target at 150 the whiteboard record at 50 is replayed to rebuild the board, while the
  // audio at 100 is dropped.
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{50, smr::kWhiteboard}, {200, smr::kAudio}, {300, smr::kAudio}};
  EXPECT_EQ(again, want);
}

// A seek that comes while the parser is finding that nothing is left is not lost: every seek
// made while playing ends with its records played (raced many times on a short file).
TEST(Player, ASeekRacingTheEndIsPlayed) {
  TestFile f;
  f.duration = 100;
  f.chunks = {{smr::kAudio, {{10, AudioBody(1, 0)}, {90, AudioBody(1, 1)}}}};
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    Player p;
    ASSERT_TRUE(p.Start(f));
    // The seek lands anywhere from before the first turn to after the end.
    std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
    // Taken before the seek, so that played() can require a reset beyond those already counted.
    const uint64_t resetsAtSeek = p.sink.Resets();
    ASSERT_TRUE(p.parser->SetCurTime(80));
    // The records are read before the reset count. If a reset falls between the two reads, the
    // last record carries an older count, the check is false and the loop tries again.
    auto played = [&] {
      const auto seen = p.sink.SeenRecords();
      const uint64_t resets = p.sink.Resets();
      return resets > resetsAtSeek && !seen.empty() && seen.back().time == 90 && seen.back().resetsBefore == resets;
    };
    for (int i = 0; i < 2000 && !played(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(played()) << "the seek was taken and the record after the sought time played after it";
  }
}

TEST(Player, BackwardSeekWhilePausedReplaysBoardLayoutAndChatFromZero) {
  TestFile f;
  f.chunks = {
      {smr::kAudio, {{10, AudioBody(1, 0)}, {100, AudioBody(1, 1)}, {200, AudioBody(1, 2)}, {300, AudioBody(1, 3)}}},
      {smr::kWhiteboard, {{0, Bytes({1})}, {150, Bytes({2})}}},
      {smr::kCommand, {{0, Bytes({1, 3, 0, 0, 0})}}},
      {smr::kChat, {{50, Bytes({0, 0, 0, 0, 'c'})}}},
  };
  Player p;
  std::atomic<bool> pausedOnce{false};
  std::mutex m;
  std::condition_variable cv;
  // The hook gets the time of the record about to be played. The first one at or past 250 is the
  // audio at 300, so play is paused with the record at 200 already handed over.
  p.options.beforeRecord = [&](uint32_t next) {
    // The record at 300 comes up again after the seek. Without pausedOnce the hook would pause
    // play a second time and the finish message would not come.
    if (next >= 250 && !pausedOnce) {
      p.parser->PausePlay();
      // The flag is set under the mutex the waiting test holds while checking it, so the
      // notification cannot slip in between its check and its wait.
      std::lock_guard<std::mutex> lock(m);
      pausedOnce = true;
      cv.notify_all();
    }
  };
  ASSERT_TRUE(p.Start(f));
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return pausedOnce.load(); }));
  }
  ASSERT_TRUE(p.parser->SetCurTime(150));
  EXPECT_EQ(p.parser->CurTime(), 150u);
  p.parser->ResumePlay();
  ASSERT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFinished);
  std::vector<std::pair<uint32_t, uint32_t>> after;
  for (const auto& s : p.sink.SeenRecords())
    if (s.resetsBefore == 2) after.push_back({s.time, s.kind});
  // Whiteboard, command and chat restart from 0, and the whiteboard record at exactly 150 is
  // included. Audio starts at the target, so 10 and 100 are left out and 200 is played a second
  // time.
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0, smr::kWhiteboard}, {0, smr::kCommand}, {50, smr::kChat}, {150, smr::kWhiteboard},
      {200, smr::kAudio}, {300, smr::kAudio}};
  EXPECT_EQ(after, want);
}

TEST(Player, ChunksWithEqualFirstTimesAllPlayAndAnEndlessTimeDoesNotHang) {
  TestFile f;
  f.chunks = {
      {smr::kWhiteboard, {{0, Bytes({1})}, {0, Bytes({2})}}},
      {smr::kWhiteboard, {{0, Bytes({3})}}},
      {smr::kWhiteboard, {{0, Bytes({4})}, {30, Bytes({5})}}},
      {smr::kCommand, {{0xFFFFFFFF, Bytes({17, 1})}}, true, 0xFFFFFFFF},
      {smr::kCommand, {{40, Bytes({17, 0})}}},  // behind the chunk before: skipped
  };
  Player p;
  ASSERT_TRUE(p.Start(f));
  ASSERT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFinished);
  std::vector<uint8_t> boards;
  // Each whiteboard body is its own serial number, so 1 to 5 in sequence shows that no chunk
  // starting at 0 was dropped or played out of order. Neither command may reach the sink.
  for (const auto& s : p.sink.SeenRecords()) {
    EXPECT_EQ(s.kind, smr::kWhiteboard);
    boards.push_back(s.body[0]);
  }
  EXPECT_EQ(boards, Bytes({1, 2, 3, 4, 5}));
}

// Faults show in two ways. A bad header or embedded-file index makes StartPlay return false, while
// a bad chunk index or record time is met only during play and is posted as kMsgPlayFailed.
TEST(Player, BrokenFiles) {
  struct Case {
    const char* name;
    TestFile file;
    bool starts;
    unsigned int message;
  };
  TestFile late, magic, version, fileCycle, chunkCycle;
  late.duration = 100;
  // The second record lies 1 ms past the duration of 100, the smallest overrun there can be.
  late.chunks = {{smr::kAudio, {{50, AudioBody(1, 0)}, {101, AudioBody(1, 1)}}}};
  magic.badMagic = true;
  version.version = smr::kVersion + 1;
  fileCycle.fileIndexCycle = true;
  chunkCycle.chunkIndexCycle = true;
  const Case cases[] = {
      {"record beyond the duration", late, true, kMsgPlayFailed},
      {"bad magic", magic, false, 0},
      {"unsupported version", version, false, 0},
      {"cycle in the embedded-file index", fileCycle, false, 0},
      {"cycle in the chunk index", chunkCycle, true, kMsgPlayFailed},
  };
  for (const auto& c : cases) {
    Player p;
    ASSERT_EQ(p.Start(c.file), c.starts) << c.name;
    // A file that was refused posts nothing to wait for, so the message column is not used for it.
    if (c.starts) {
      EXPECT_EQ(CHostMessages::Instance().WaitFirst(), c.message) << c.name;
    }
  }
}

// Uses the headless sink, which checks the record bodies, with a parser of its own; p lends only
// its folder, clock and message options.
TEST(Player, SinkRefusalFailsPlay) {
  TestFile f;
  f.chunks = {{smr::kAudio, {{5, Bytes({1, 0, 0, 0, 0, 0, 0, 0})}}}};  // no payload after the extra header
  CHeadlessPlayerSink sink;
  Player p;
  WriteBytes(p.dir.Path("f.smr"), BuildFile(f));
  CRecFileParser parser(sink, p.options);
  ASSERT_TRUE(parser.StartPlay(kHost, p.dir.Path("f.smr")));
  EXPECT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFailed);
}

// Fails every read of the chunk at one offset.
class CFailingChunkReader : public CChunkReader {
 public:
  // With block set, the read at badOffset does not fail at once but hangs until the reader is
  // asked to stop.
  explicit CFailingChunkReader(uint32_t badOffset, bool block = false) : m_bad(badOffset), m_block(block) {}
  // The reader is stopped here and not left to the base destructor: by then this class's override
  // and its members would already be gone.
  ~CFailingChunkReader() override { StopReader(); }

 protected:
  // The offset is the chunk's position in the file, which is how a test picks the chunk that
  // fails. Other chunks are read normally.
  bool ReadChunk(int fd, uint8_t* out, uint32_t length, uint32_t offset) override {
    if (offset != m_bad) return CChunkReader::ReadChunk(fd, out, length, offset);
    while (m_block && !StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  }

 private:
  uint32_t m_bad;
  bool m_block;
};

// The failed video chunk also costs the later one at 20, since the stream ends at its first error.
// Audio plays on, and the end is reported as finished, not failed.
TEST(Player, ReadErrorEndsOnlyThatStream) {
  TestFile f;
  f.chunks = {
      {smr::kVideo, {{10, VideoBody(1)}}},
      {smr::kAudio, {{10, AudioBody(1, 0)}}},
      {smr::kVideo, {{20, VideoBody(1)}}},
      {smr::kAudio, {{30, AudioBody(1, 1)}}},
  };
  Player p;
  // Chunk bodies are laid out from kBodyStart in the order of the list, so this offset hits the
  // first video chunk.
  p.options.makeChunkReader = [] { return std::make_unique<CFailingChunkReader>(smr::kBodyStart); };
  ASSERT_TRUE(p.Start(f));
  ASSERT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFinished);
  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (const auto& s : p.sink.SeenRecords()) got.push_back({s.time, s.kind});
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{10, smr::kAudio}, {30, smr::kAudio}};
  EXPECT_EQ(got, want);
}

TEST(Player, EmbeddedFiles) {
  TestFile f;
  // The second file is empty, to show that it is still found, with length 0, and not taken for a
  // missing one.
  f.files = {{{5, 6}, Bytes({1, 2, 3})}, {{5, 7}, Bytes({})}};
  Player p(nullptr, false);
  ASSERT_TRUE(p.Start(f));
  uint8_t buf[8] = {};
  // The recording has no records, so play may already have ended here; reading embedded files must
  // not depend on that.
  EXPECT_EQ(p.parser->ReadEmbeddedFile(5, 6, buf, sizeof buf), 1);
  EXPECT_EQ(Bytes({buf[0], buf[1], buf[2]}), Bytes({1, 2, 3}));
  EXPECT_EQ(p.parser->ReadEmbeddedFile(5, 6, buf, 2), 0) << "buffer too small";
  EXPECT_EQ(p.parser->ReadEmbeddedFile(6, 5, buf, sizeof buf), 0) << "unknown keys";
  ASSERT_TRUE(p.parser->FindEmbeddedFile(5, 7).has_value());
  EXPECT_EQ(p.parser->FindEmbeddedFile(5, 7)->length, 0u);
}

TEST(Player, FileBeingRecordedIsRefusedWithALogLine) {
  CScratchFolder logDir{"confdesk-test"};
  // Declared before the player, so the log is still there while the parser is being destroyed.
  CLogWriter log(LOG_TO_FILE, 3, logDir.Path("p.log").c_str(), false);
  Player p(&log);
  WriteBytes(p.dir.Path("f.smr"), BuildFile(TestFile{}));
  const int fd = ::open(p.dir.Path("f.smr").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // The lock stands for a recorder at work. flock belongs to the open file description, so it also
  // conflicts with another open of the file in this same process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_FALSE(p.Make().StartPlay(kHost, p.dir.Path("f.smr")));
  ::close(fd);
  log.SetFlags(0);
  EXPECT_NE(ReadFile(logDir.Path("p.log")).find("being recorded"), std::string::npos) << ReadFile(logDir.Path("p.log"));
}

// A parser thread that gets the CPU late hands audio over after its time, and the sound plays
// silence in the meantime: the log counts such records (more than a frame late), audio only.
TEST(Player, AudioRecordsHandedOverLateAreCountedInTheLog) {
  struct Case {
    uint32_t stallMs;  // the clock moves on this far from 80 ms (the record before) before the one at 100 ms
    // A stall of 70 ms moves the clock from 80 to 150: the records at 100 and 120 are 50 and 30 ms
    // late and are counted, the one at 140 is 10 ms late and is not. A stall of 35 ends at 115,
    // only 15 ms late for the record at 100.
    const char* line;  // expected in the log; null: no line about late records
  } cases[] = {{0, nullptr}, {35, nullptr}, {70, "2 audio records came more than 20 ms late (the latest by 50 ms)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stallMs);
    TestFile f;
    // The whiteboard record at 110 is 40 ms late in the 70 ms case; a count of 3 would mean that
    // other streams were counted too.
    f.chunks = {{smr::kAudio, {}}, {smr::kWhiteboard, {{110, Bytes({1})}}}};
    for (uint32_t i = 0; i <= 10; ++i) f.chunks[0].records.push_back({i * 20, AudioBody(1, i)});
    CScratchFolder logDir{"confdesk-test"};
    CLogWriter log(LOG_TO_FILE, 3, logDir.Path("p.log").c_str(), false);
    Player p(&log);
    bool stalled = false;
    p.options.beforeRecord = [&](uint32_t next) {
      // The clock must jump only once, however often the hook is called for the record at 100.
      if (next == 100 && !stalled) {
        stalled = true;
        p.clock.Advance(c.stallMs);
      }
    };
    ASSERT_TRUE(p.Start(f));
    ASSERT_EQ(CHostMessages::Instance().WaitFirst(), kMsgPlayFinished);
    p.parser->StopPlay();
    log.SetFlags(0);
    const std::string text = ReadFile(logDir.Path("p.log"));
    if (c.line) EXPECT_NE(text.find(c.line), std::string::npos) << text;
    else EXPECT_EQ(text.find("late"), std::string::npos) << text;
  }
}

// Stops 200 short playbacks on the real clock: left alone (0), paused (1), with a seek before and
// after a random wait (2), or with the chunk reader hanging (3). The waits stay under 2 ms of a 5
// s file, so StopPlay usually cuts into running play.
TEST(Player, StopPlayReturnsInEveryState) {
  TestFile f;
  f.duration = 5000;
  std::vector<TestRecord> audio, board;
  for (uint32_t t = 0; t < 5000; t += 250) audio.push_back({t, AudioBody(1, t)});
  for (uint32_t t = 0; t < 5000; t += 1000) board.push_back({t, Bytes({1})});
  f.chunks = {{smr::kAudio, audio}, {smr::kWhiteboard, board}, {smr::kVideo, {{30, VideoBody(1)}}}};
  CScratchFolder dir{"confdesk-test"};
  WriteBytes(dir.Path("f.smr"), BuildFile(f));
  // The fixed seed gives the same states, waits and targets on each run, though thread timing
  // still varies.
  std::mt19937 rng(1234);
  for (int run = 0; run < 200; ++run) {
    CRecordingSink sink;
    CRecFileParser::Options options;
    options.poster = &CHostMessages::Post;
    const int state = static_cast<int>(rng() % 4);
    if (state == 3)  // the chunk reader hangs on the video chunk until it is stopped
      options.makeChunkReader = [] {
        // Offset of the third chunk: 20 audio records of 8 + 12 bytes and 5 whiteboard records of
        // 8 + 1 make 445 bytes after kBodyStart. If the chunks, their order or the body sizes
        // change, this must change with them, or nothing hangs.
        return std::make_unique<CFailingChunkReader>(smr::kBodyStart + 20 * (8 + 12) + 5 * (8 + 1), true);
      };
    CRecFileParser parser(sink, options);
    ASSERT_TRUE(parser.StartPlay(kHost, dir.Path("f.smr")));
    if (state == 1) parser.PausePlay();
    if (state == 2) parser.SetCurTime(static_cast<uint32_t>(rng() % 5000));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    if (state == 2) parser.SetCurTime(static_cast<uint32_t>(rng() % 5000));
    parser.StopPlay();
    EXPECT_EQ(parser.CurTime(), 0u) << "run " << run;
  }
}

TEST(HeadlessPlayerSink, LayoutCommands) {
  CHeadlessPlayerSink sink;
  ASSERT_TRUE(sink.Create(kHost));
  auto cmd = [&](std::vector<uint8_t> b) { return sink.OnRecord(smr::kCommand, 0, b.data(), static_cast<uint32_t>(b.size())); };
  auto ids = [&] {
    std::vector<uint32_t> v;
    for (const auto& r : sink.GetLayout().renderers) v.push_back(r.id);
    return v;
  };
  EXPECT_FALSE(cmd({1})) << "a command of one byte is refused";
  for (uint8_t id : {1, 2, 3, 4}) EXPECT_TRUE(cmd({1, id, 0, 0, 0}));
  EXPECT_TRUE(cmd({4, 3, 0, 0, 0}));  // main: to the front
  EXPECT_EQ(ids(), (std::vector<uint32_t>{3, 1, 2, 4}));
  EXPECT_TRUE(cmd({7, 3, 0, 0, 0}));  // last: to the back
  // Swaps the places of 1 and 4. The order was 3, 1, 2, 4 after the main command and 1, 2, 4, 3
  // after the last command, so it is now 4, 2, 1, 3.
  EXPECT_TRUE(cmd({6, 1, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(ids(), (std::vector<uint32_t>{4, 2, 1, 3}));
  EXPECT_TRUE(cmd({5, 9, 0, 0, 0, 1}));  // full for an unknown id: nothing
  EXPECT_EQ(sink.GetLayout().fullVideo, 0);
  EXPECT_TRUE(cmd({5, 2, 0, 0, 0}));  // too short for op 5: nothing
  EXPECT_EQ(sink.GetLayout().fullVideo, 0);
  EXPECT_TRUE(cmd({5, 2, 0, 0, 0, 1}));
  auto L = sink.GetLayout();
  EXPECT_EQ(L.fullVideo, 1);
  // Full video leaves only the chosen renderer enabled; the others stay in the list.
  for (const auto& r : L.renderers) EXPECT_EQ(r.enabled, r.id == 2) << r.id;
  // A wrong length still returns true, so play would go on; the command just has no effect.
  EXPECT_TRUE(cmd({16, 9, 0}));  // wrong length: nothing
  EXPECT_EQ(sink.GetLayout().splitCount, 0);
  EXPECT_TRUE(cmd({16, 9}));
  L = sink.GetLayout();
  EXPECT_EQ(L.splitCount, 9);
  // showBoard is the flag and boardVisible the state of the frame. The split sets the flag to 0,
  // which lets the next command 18 with flag 1 take effect.
  EXPECT_EQ(L.showBoard, 0);
  EXPECT_TRUE(cmd({18, 1}));
  EXPECT_TRUE(sink.GetLayout().boardVisible);
  sink.Reset();
  L = sink.GetLayout();
  EXPECT_TRUE(L.renderers.empty());
  EXPECT_EQ(L.showBoard, 1);
  EXPECT_EQ(L.splitCount, 0);
  EXPECT_TRUE(cmd({18, 1}));
  EXPECT_TRUE(sink.GetLayout().boardVisible) << "after a reset command 18 with flag 1 changes nothing";
  // Show, split, hide: the split clears the flag but not the frame; the hide then hides it.
  EXPECT_TRUE(cmd({16, 4}));
  EXPECT_TRUE(sink.GetLayout().boardVisible);
  EXPECT_TRUE(cmd({18, 0}));
  EXPECT_FALSE(sink.GetLayout().boardVisible);
  // Adds 40 video ids and 80 audio ids, i and i + 1000, to reach both limits. An add that finds
  // its list full still returns true and leaves the size at the limit.
  for (uint32_t i = 0; i < 40; ++i) {
    std::vector<uint8_t> add(5, 0), audio(5, 0);
    add[0] = 1;
    PutU32(add.data() + 1, i);
    audio[0] = 20;
    PutU32(audio.data() + 1, i);
    EXPECT_TRUE(cmd(add));
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(cmd(audio));
      PutU32(audio.data() + 1, i + 1000);
    }
  }
  EXPECT_EQ(sink.GetLayout().renderers.size(), CHeadlessPlayerSink::kMaxRenderers);
  EXPECT_EQ(sink.GetLayout().audioSources.size(), CHeadlessPlayerSink::kMaxAudioSources);
  const auto a = AudioBody(1, 0);
  // The body is longer than 8 bytes; only the length passed decides. The refusal here is what
  // SinkRefusalFailsPlay turns into a failed play.
  EXPECT_FALSE(sink.OnRecord(smr::kAudio, 0, a.data(), 8)) << "an audio record of exactly 8 bytes is refused";
  EXPECT_TRUE(sink.OnRecord(smr::kAudio, 0, a.data(), 9));
}

}  // namespace

namespace {

TEST(HeadlessPlayerSink, WhiteboardPagesGoOnReset) {
  CHeadlessPlayerSink sink;
  ASSERT_TRUE(sink.Create(reinterpret_cast<HWND>(7)));
  WBNewPageInfo info;
  info.pageId = 0x11;
  info.size = WBSize{800, 600};
  info.subPageCount = 1;
  info.title = "page one";
  std::string recs = BuildNewPageRecord(info);
  // Only the id changes, so the two pages share a title but count as separate pages.
  info.pageId = 0x12;
  recs += BuildNewPageRecord(info);
  ASSERT_FALSE(recs.empty());
  // Two page records in one block, then a truncated one: the block is applied up to it.
  const std::string block = recs + recs.substr(0, 3);
  EXPECT_TRUE(sink.OnRecord(smr::kWhiteboard, 0, reinterpret_cast<const uint8_t*>(block.data()),
                            static_cast<uint32_t>(block.size())));
  size_t pages = 0;
  sink.WithPages([&](CWBPageSet& set) { pages = set.GetPages().size(); });
  EXPECT_EQ(pages, 2u);
  EXPECT_NE(sink.DescribeBoard().find("\"page one\""), std::string::npos) << sink.DescribeBoard();
  sink.Reset();
  // pages still holds 2 from before, so reading 0 shows that the callback ran and found the set
  // empty.
  sink.WithPages([&](CWBPageSet& set) { pages = set.GetPages().size(); });
  EXPECT_EQ(pages, 0u);
}

}  // namespace
