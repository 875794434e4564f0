#include "rec_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "mem_rec_file.h"
#include "smr_reader.h"
#include "smr_test_util.h"

namespace {

constexpr time_t kCreation = 1700000000;

struct MemWriter {
  std::shared_ptr<MemFileState> state = std::make_shared<MemFileState>();
  CMemRecFileFactory factory{state};
  CManualClock clock{1000};
  std::unique_ptr<CRecFileWriter> writer;

  explicit MemWriter(DWORD jobs = 3) {
    CRecFileWriter::Options o;
    o.files = &factory;
    o.clock = &clock;
    o.wallClock = [] { return kCreation; };
    o.jobCount = jobs;
    writer = std::make_unique<CRecFileWriter>(o);
  }
  uint64_t Size() {
    std::lock_guard<std::mutex> g(state->lock);
    return state->base + state->bytes.size();
  }
  uint32_t U32At(uint64_t offset) {
    std::lock_guard<std::mutex> g(state->lock);
    return GetU32(state->bytes.data() + (offset - state->base));
  }
  void WaitForThreadEnd() {
    for (int i = 0; i < 5000 && writer->IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(writer->IsRunning());
  }
};

TEST(RecFileWriter, WritesTheGoldenFileAndNamesItAfterTheStartSecond) {
  CScratchFolder dir{"confdesk-test"};
  CManualClock clock(1000);
  CRecFileWriter::Options o;
  o.clock = &clock;
  o.wallClock = [] { return kCreation; };
  CRecFileWriter writer(o);
  ASSERT_EQ(writer.Open("\xE5\x91\xA8\xE4\xBC\x9A", dir.Dir()), 1);
  clock.Advance(250);
  const auto chunk = GoldenChunk();
  WriteFile(dir.Path("page.bmp"), "PIC!\n");
  ASSERT_EQ(writer.QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 40), 1);
  ASSERT_EQ(writer.QueueFile(dir.Path("page.bmp"), 0x11223344, 2), 1);
  writer.Stop();

  char stamp[32];
  tm local{};
  localtime_r(&kCreation, &local);
  strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
  EXPECT_EQ(writer.GetFilePath(), dir.Path(std::string(stamp) + ".smr"));
  EXPECT_EQ(ReadBytes(writer.GetFilePath()), LoadGolden());
  EXPECT_FALSE(writer.GetFileError());
}

TEST(RecFileWriter, TwoRecordingsInTheSameSecondGetTwoFiles) {
  CScratchFolder dir{"confdesk-test"};
  CRecFileWriter::Options o;
  o.wallClock = [] { return kCreation; };
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    CRecFileWriter writer(o);
    ASSERT_EQ(writer.Open("m", dir.Dir()), 1);
    paths.push_back(writer.GetFilePath());
    writer.Stop();
  }
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_NE(paths[1], paths[2]);
  EXPECT_EQ(paths[1], paths[0].substr(0, paths[0].size() - 4) + "-1.smr");
  for (const auto& p : paths) EXPECT_TRUE(std::filesystem::exists(p));
}

TEST(RecFileWriter, The1025thEntryOpensALinkedSecondBlockRightAfterItsChunk) {
  MemWriter w;
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  const auto chunk = GoldenChunk();
  for (uint32_t i = 0; i < 1025; ++i) ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, i), 1);
  w.writer->Stop();

  const uint64_t firstBlock = smr::kBodyStart + chunk.size();
  EXPECT_EQ(w.U32At(80), firstBlock);
  EXPECT_EQ(w.U32At(firstBlock + 8), 1024u);
  // Chunks 2..1024 follow the first block; the 1025th chunk comes next, then the second block.
  const uint64_t chunk1025 = firstBlock + smr::kIndexBlockSize + 1023 * chunk.size();
  const uint64_t secondBlock = chunk1025 + chunk.size();
  EXPECT_EQ(w.U32At(firstBlock), secondBlock) << "first block links the second";
  EXPECT_EQ(static_cast<int32_t>(w.U32At(secondBlock)), -1);
  EXPECT_EQ(w.U32At(secondBlock + 8), 1u);
  EXPECT_EQ(w.U32At(secondBlock + 12 + 8), chunk1025) << "its entry points at the 1025th chunk";
  EXPECT_EQ(w.Size(), secondBlock + smr::kIndexBlockSize);
}

// Replays journal changes onto a file image (a file that starts at offset 0).
void ApplyChange(std::vector<uint8_t>& image, const MemFileState::Change& c) {
  switch (c.op) {
    case MemFileState::kAppend:
    case MemFileState::kWriteAt:
      if (image.size() < c.offset + c.data.size()) image.resize(c.offset + c.data.size());
      std::copy(c.data.begin(), c.data.end(), image.begin() + static_cast<std::ptrdiff_t>(c.offset));
      break;
    case MemFileState::kTruncate:
      image.resize(c.offset);
      break;
    case MemFileState::kSync:
      break;
  }
}

// A power cut keeps every change up to the last flush and any part of the changes after it. For
// the flush windows at the start, around the second index block and at the end, the file is cut
// with none, all, each single one and all but each one of the window's changes, and must read back
// as a prefix of the chunks, each complete, never shorter than what the flush itself made safe.
TEST(RecFileWriter, APowerCutAtAnyPointReadsBackCompleteChunksOnly) {
  MemWriter w;
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  std::vector<std::vector<uint8_t>> chunks;
  for (uint32_t i = 0; i < 1030; ++i) {
    std::vector<uint8_t> c(9 + i % 7, static_cast<uint8_t>(i));
    PutU32(c.data(), i * 40);
    chunks.push_back(c);
    ASSERT_EQ(w.writer->QueueChunk(c.data(), static_cast<uint32_t>(c.size()), smr::kCommand, i * 40), 1);
  }
  w.writer->Stop();
  std::vector<MemFileState::Change> journal;
  {
    std::lock_guard<std::mutex> g(w.state->lock);
    journal = w.state->journal;
  }
  std::vector<size_t> syncs;
  size_t truncates = 0, secondBlockSync = 0;  // the second index block's flush, among the flushes
  for (size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].op == MemFileState::kTruncate && ++truncates == 2) secondBlockSync = syncs.size();
    if (journal[i].op == MemFileState::kSync) syncs.push_back(i);
  }
  ASSERT_EQ(truncates, 2u) << "two index blocks";
  ASSERT_GE(secondBlockSync, 6u);
  ASSERT_LE(syncs.size(), chunks.size() + 3) << "at most one flush per chunk, one per index block and the last one";
  ASSERT_LT(secondBlockSync + 1, syncs.size());

  CScratchFolder dir{"confdesk-test"};
  const std::string path = dir.Path("cut.smr");
  // Reads the image back; the number of chunks it lists, or -1 when a listed chunk is wrong.
  auto readBack = [&](const std::vector<uint8_t>& image) -> int {
    WriteBytes(path, image);
    CSmrReader reader;
    if (!reader.Open(path)) return 0;
    const auto& entries = reader.ChunkEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
      std::vector<uint8_t> got;
      if (i >= chunks.size() || !reader.LoadChunk(entries[i], got) || got != chunks[i]) return -1;
    }
    return static_cast<int>(entries.size());
  };

  std::vector<size_t> windows = {0, 1, 2};
  for (size_t k = secondBlockSync - 6; k < std::min(secondBlockSync + 6, syncs.size() - 2); ++k) windows.push_back(k);
  windows.push_back(syncs.size() - 2);
  windows.push_back(syncs.size() - 1);
  std::vector<uint8_t> base;
  size_t applied = 0;
  int safe = 0;
  for (size_t window : windows) {
    for (; applied <= syncs[window]; ++applied) ApplyChange(base, journal[applied]);
    const size_t end = window + 1 < syncs.size() ? syncs[window + 1] : journal.size();
    std::vector<std::vector<bool>> subsets = {std::vector<bool>(end - applied, false),
                                              std::vector<bool>(end - applied, true)};
    for (size_t j = 0; j < end - applied; ++j) {
      subsets.emplace_back(end - applied, false);
      subsets.back()[j] = true;
      subsets.emplace_back(end - applied, true);
      subsets.back()[j] = false;
    }
    const int atFlush = readBack(base);
    ASSERT_GE(atFlush, safe) << "flush " << window << " lost chunks an earlier flush made safe";
    safe = atFlush;
    for (const auto& subset : subsets) {
      std::vector<uint8_t> image = base;
      for (size_t j = 0; j < subset.size(); ++j)
        if (subset[j]) ApplyChange(image, journal[applied + j]);
      const int listed = readBack(image);
      ASSERT_GE(listed, safe) << "flush " << window << ": a cut lists a wrong chunk or loses a safe one";
    }
  }
  EXPECT_EQ(safe, static_cast<int>(chunks.size())) << "the last flush makes every chunk safe";
}

// The duration in the header covers every record the file lists at any flush, so that a file cut
// by a power cut plays to its last record; it runs ahead of the clock while recording and is
// exact once the writer stops.
TEST(RecFileWriter, TheDurationCoversEveryListedRecordAtEveryFlushAndIsExactAtTheEnd) {
  MemWriter w;
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  uint32_t elapsed = 0;
  for (int i = 0; i < 300; ++i) {
    w.clock.Advance(40);
    elapsed += 40;
    std::vector<uint8_t> chunk(20, 1);
    PutU32(chunk.data(), elapsed);
    PutU32(chunk.data() + 4, 12);
    ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kAudio, elapsed), 1);
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the queue run dry now and then
  }
  w.clock.Advance(7);
  w.writer->Stop();
  std::vector<MemFileState::Change> journal;
  {
    std::lock_guard<std::mutex> g(w.state->lock);
    journal = w.state->journal;
  }
  CScratchFolder dir{"confdesk-test"};
  std::vector<uint8_t> image;
  size_t flushes = 0;
  for (const auto& change : journal) {
    ApplyChange(image, change);
    if (change.op != MemFileState::kSync) continue;
    ++flushes;
    WriteBytes(dir.Path("cut.smr"), image);
    CSmrReader r;
    ASSERT_TRUE(r.Open(dir.Path("cut.smr"))) << r.Error();
    uint32_t last = 0;
    for (const auto& c : r.StreamChunks(smr::kAudio)) last = std::max(last, c.b);
    ASSERT_GE(r.Header().duration, last) << "flush " << flushes;
  }
  EXPECT_GE(flushes, 100u) << "chunks that waited together share a flush, three at most";
  EXPECT_EQ(GetU32(image.data() + smr::kDurationOffset), elapsed + 7) << "exact once stopped";
}

TEST(RecFileWriter, StopWritesEveryQueuedChunk) {
  MemWriter w(4);  // the writer holds one job inside its write while three more wait
  CEvent gate(true, false);
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  w.state->gate = &gate;  // the first chunk holds the writer inside its write
  const auto chunk = GoldenChunk();
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, i), 1);
  std::thread stopper([&] { w.writer->Stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gate.Set();
  stopper.join();
  const uint64_t block = smr::kBodyStart + chunk.size();
  EXPECT_EQ(w.U32At(block + 8), 4u) << "all four chunks are in the index";
}

// Chunks that wait while the writer is busy are made safe and listed by one flush together: the
// index block's page is written once for them, not once per chunk.
TEST(RecFileWriter, ChunksThatWaitTogetherShareOneFlush) {
  MemWriter w(4);
  CEvent gate(true, false);
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  w.state->gate = &gate;  // the first chunk holds the writer inside its write while three more wait
  const auto chunk = GoldenChunk();
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, i), 1);
  gate.Set();
  w.writer->Stop();
  std::vector<MemFileState::Change> journal;
  {
    std::lock_guard<std::mutex> g(w.state->lock);
    journal = w.state->journal;
  }
  const uint64_t block = smr::kBodyStart + chunk.size();
  EXPECT_EQ(w.U32At(block + 8), 4u) << "all four chunks are in the index";
  // The index block's own flush, one for the four chunks, the last one when the writer stops.
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const auto& c) { return c.op == MemFileState::kSync; }),
            3);
}

TEST(RecFileWriter, AFailedChunkRollsBackAndLaterChunksAreRefusedAtOnce) {
  MemWriter w;
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  const auto chunk = GoldenChunk();
  ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 1), 1);
  for (int i = 0; i < 1000 && w.Size() < smr::kBodyStart + chunk.size() + smr::kIndexBlockSize; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const uint64_t before = w.Size();
  w.state->SetFail([](MemFileState::Op op, uint64_t, size_t) { return op == MemFileState::kAppend ? EIO : 0; });
  ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 2), 1);
  w.WaitForThreadEnd();
  EXPECT_EQ(w.Size(), before) << "the half-written chunk is cut off";
  EXPECT_EQ(w.U32At(smr::kBodyStart + chunk.size() + 8), 1u) << "the index is as before";
  const auto error = w.writer->GetFileError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->cause, kCauseHardIo);
  EXPECT_EQ(error->osError, EIO);
  EXPECT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 3), 0);
  w.writer->Stop();
}

// With 5 MiB or less free the disk counts as full: the error is kept for the recorder, which then
// takes no more records, but the chunks it had gathered still go into the space kept for them.
TEST(RecFileWriter, LowDiskSpaceKeepsTheDiskFullCauseAndStillWritesWhatWasGathered) {
  MemWriter w;
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  w.state->SetFreeSpace(5u << 20);  // the disk fills after the start
  const auto chunk = GoldenChunk();
  ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 1), 1);
  ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 2), 1);
  w.writer->Stop();
  const uint64_t block = smr::kBodyStart + chunk.size();
  EXPECT_EQ(w.U32At(block + 8), 2u) << "both chunks are listed";
  const auto error = w.writer->GetFileError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->cause, kCauseDiskFull);
  EXPECT_EQ(error->osError, -1);
  EXPECT_EQ(error->fileName, w.writer->GetFilePath());
}

// A chunk of 100 records, each a 100-byte body (108 bytes with its header), times 0..99.
std::vector<uint8_t> HundredRecords() {
  std::vector<uint8_t> c;
  for (uint32_t i = 0; i < 100; ++i) {
    std::vector<uint8_t> r(108, static_cast<uint8_t>(i));
    PutU32(r.data(), i);
    PutU32(r.data() + 4, 100);
    c.insert(c.end(), r.begin(), r.end());
  }
  return c;
}

// The disk runs out in the middle of a chunk: its whole records that fit are written and listed,
// the file reads back to its last whole record, and the chunks after it find no room.
TEST(RecFileWriter, OnAFullDiskTheWholeRecordsThatFitAreWrittenAndListed) {
  CScratchFolder dir{"confdesk-test"};
  MemWriter w;
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  const auto first = GoldenChunk();
  ASSERT_EQ(w.writer->QueueChunk(first.data(), first.size(), smr::kCommand, 1), 1);
  const uint64_t written = smr::kBodyStart + first.size() + smr::kIndexBlockSize;
  for (int i = 0; i < 5000 && w.Size() < written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(w.Size(), written);
  const uint64_t room = written + 37 * 108 + 10;  // 37 whole records and part of the 38th
  w.state->SetFail([room](MemFileState::Op op, uint64_t offset, size_t length) {
    return op == MemFileState::kAppend && offset + length > room ? ENOSPC : 0;
  });
  const auto records = HundredRecords();
  ASSERT_EQ(w.writer->QueueChunk(records.data(), records.size(), smr::kAudio, 0), 1);
  ASSERT_EQ(w.writer->QueueChunk(first.data(), first.size(), smr::kCommand, 2), 1);
  w.writer->Stop();
  const auto error = w.writer->GetFileError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->cause, kCauseDiskFull);

  std::vector<uint8_t> image;
  {
    std::lock_guard<std::mutex> g(w.state->lock);
    image = w.state->bytes;
  }
  EXPECT_LE(image.size(), room);
  WriteBytes(dir.Path("full.smr"), image);
  CSmrReader reader;
  ASSERT_TRUE(reader.Open(dir.Path("full.smr"))) << reader.Error();
  const auto audio = reader.StreamChunks(smr::kAudio);
  ASSERT_EQ(audio.size(), 1u);
  std::vector<uint8_t> data;
  std::vector<SmrRecord> parsed;
  ASSERT_TRUE(reader.LoadChunk(audio[0], data));
  ASSERT_TRUE(CSmrReader::ParseRecords(data.data(), data.size(), parsed));
  ASSERT_EQ(parsed.size(), 37u);
  for (uint32_t i = 0; i < 37; ++i) {
    EXPECT_EQ(parsed[i].time, i);
    EXPECT_EQ(parsed[i].length, 100u);
  }
  EXPECT_EQ(reader.StreamChunks(smr::kCommand).size(), 1u) << "the chunk after the full disk found no room";
}

// Embedding fails on a full disk or on a file that cannot be read: the file is left out with a log
// line, nothing of it stays behind, and the records after it are written.
TEST(RecFileWriter, AnEmbeddingThatFailsIsSkippedAndTheRecordingGoesOn) {
  CScratchFolder dir{"confdesk-test"};
  MemWriter w;
  std::string picture(300 * 1024, 'p');
  WriteFile(dir.Path("big.bmp"), picture);
  std::filesystem::create_directory(dir.Path("folder.bmp"));  // opens, but cannot be read
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  const uint64_t room = smr::kBodyStart + 200 * 1024;  // the picture does not fit, a chunk does
  w.state->SetFail([room](MemFileState::Op op, uint64_t offset, size_t length) {
    return op == MemFileState::kAppend && offset + length > room ? ENOSPC : 0;
  });
  ASSERT_EQ(w.writer->QueueFile(dir.Path("big.bmp"), 1, 0), 1);
  ASSERT_EQ(w.writer->QueueFile(dir.Path("folder.bmp"), 2, 0), 1);
  const auto chunk = GoldenChunk();
  ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kChat, 9), 1);
  w.writer->Stop();
  EXPECT_FALSE(w.writer->GetFileError()) << "a skipped embedding is no file error";
  EXPECT_EQ(static_cast<int32_t>(w.U32At(84)), -1) << "no embedded file is listed";
  const uint64_t block = smr::kBodyStart + chunk.size();
  EXPECT_EQ(w.U32At(80), block) << "the chunk follows the header: nothing of the picture stayed";
  EXPECT_EQ(w.U32At(block + 8), 1u);
}

TEST(RecFileWriter, AFailureWhileAddingABlockLeavesTheOldChainIntact) {
  struct Case { const char* what; MemFileState::Op op; } cases[] = {
      {"extending the block", MemFileState::kTruncate},
      {"writing the link", MemFileState::kWriteAt},
  };
  for (const auto& c : cases) {
    MemWriter w;
    ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
    const auto chunk = GoldenChunk();
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, i), 1);
    const uint64_t firstBlock = smr::kBodyStart + chunk.size();
    for (int i = 0; i < 5000 && w.U32At(firstBlock + 8) < 1024; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t full = w.Size();
    // The next chunk needs a new block; make the block's own step fail.
    w.state->SetFail([&, op = c.op](MemFileState::Op o, uint64_t offset, size_t) {
      if (o != op) return 0;
      if (op == MemFileState::kTruncate && offset > full + chunk.size()) return ENOSPC;
      if (op == MemFileState::kWriteAt && offset == firstBlock) return EIO;
      return 0;
    });
    ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 5000), 1);
    for (int i = 0; i < 5000 && !w.writer->GetFileError(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.writer->Stop();
    EXPECT_EQ(static_cast<int32_t>(w.U32At(firstBlock)), -1) << c.what;
    EXPECT_EQ(w.U32At(firstBlock + 8), 1024u) << c.what;
    EXPECT_LE(w.Size(), full + chunk.size()) << c.what << ": no half block is left";
    EXPECT_TRUE(w.writer->GetFileError()) << c.what;
  }
}

TEST(RecFileWriter, EmbeddedFilesAreCopiedInPiecesAndAMissingOneIsSkipped) {
  CScratchFolder dir{"confdesk-test"};
  MemWriter w;
  std::string picture(256 * 1024, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7);
  WriteFile(dir.Path("exact.bmp"), picture);
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  ASSERT_EQ(w.writer->QueueFile(dir.Path("missing.bmp"), 1, 1), 1);
  ASSERT_EQ(w.writer->QueueFile(dir.Path("exact.bmp"), 2, 0), 1);
  const auto chunk = GoldenChunk();
  ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kChat, 9), 1);
  w.writer->Stop();

  EXPECT_FALSE(w.writer->GetFileError());
  std::vector<size_t> expected = {smr::kBodyStart, 131072, 131072, 12, 13, 12};
  EXPECT_EQ(w.state->appendSizes, expected) << "header, two pieces, file block, chunk, chunk block";
  const uint64_t fileBlock = smr::kBodyStart + picture.size();
  EXPECT_EQ(w.U32At(84), fileBlock);
  EXPECT_EQ(w.U32At(fileBlock + 8), 1u) << "only the file that exists has an entry";
  EXPECT_EQ(w.U32At(fileBlock + 12), 2u);
  EXPECT_EQ(w.U32At(fileBlock + 12 + 12), picture.size());
}

TEST(RecFileWriter, ExactlyOneSizeNoticeWhenCrossingIntoTheWindow) {
  MemWriter w;
  w.state->base = CRecFileWriter::kNoticeLow - 0x30000;
  int notices = 0;
  ASSERT_EQ(w.writer->SetNotifyCallback([&](int id) { EXPECT_EQ(id, 4711); ++notices; return true; }, 4711), 1);
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  std::vector<uint8_t> big(0x10000, 1);
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(w.writer->QueueChunk(big.data(), big.size(), smr::kVideo, i), 1);
  w.writer->Stop();
  EXPECT_GE(w.Size(), CRecFileWriter::kNoticeLow);
  EXPECT_EQ(notices, 1);
}

TEST(RecFileWriter, AJobThatWouldPassFourGiBIsRefusedAndKept) {
  MemWriter w;
  w.state->base = 0xFFFFFFFFull - smr::kIndexBlockSize - 0x100;
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  const uint64_t before = w.Size();
  std::vector<uint8_t> chunk(0x200, 1);
  ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kVideo, 1), 1);
  w.WaitForThreadEnd();
  EXPECT_EQ(w.Size(), before);
  const auto error = w.writer->GetFileError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->cause, kCauseGeneric);
  w.writer->Stop();
}

TEST(RecFileWriter, DurationCountsFromTheOpen) {
  MemWriter w;
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  w.clock.Advance(1234);
  const auto chunk = GoldenChunk();
  ASSERT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 40), 1);
  w.writer->Stop();
  EXPECT_EQ(w.U32At(smr::kDurationOffset), 1234u);
}

TEST(RecFileWriter, RefusesJobsWithoutAnOpenFile) {
  MemWriter w;
  const auto chunk = GoldenChunk();
  EXPECT_EQ(w.writer->QueueChunk(chunk.data(), chunk.size(), smr::kCommand, 1), 0);
  EXPECT_EQ(w.writer->QueueFile("/x", 1, 2), 0);
  ASSERT_EQ(w.writer->Open("m", "/rec"), 1);
  EXPECT_EQ(w.writer->QueueChunk(nullptr, 5, smr::kCommand, 1), 0);
  EXPECT_EQ(w.writer->QueueFile("", 1, 2), 0);
  w.writer->Stop();
}

}  // namespace

namespace {

// The pretend disk of the recorder library's test hook: real files on a disk of a chosen size
// shared by every file on it. A start finds too little room at once; a recording whose disk comes
// down to 5 MiB free keeps the disk-full error and still writes what it was handed.
TEST(RecFileWriter, APretendDiskRefusesTheStartOrReportsItFull) {
  CScratchFolder dir{"confdesk-test"};
  struct Case {
    uint64_t capacity;
    int opened;
  } cases[] = {{256u << 10, 0}, {(5u << 20) + (64u << 10), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    CLimitedDiskRecFileFactory disk(CPosixRecFileFactory::Instance(), c.capacity);
    CRecFileWriter::Options o;
    o.files = &disk;
    CRecFileWriter writer(o);
    ASSERT_EQ(writer.Open("m", dir.Dir()), c.opened);
    if (!c.opened) {
      ASSERT_TRUE(writer.GetFileError());
      EXPECT_EQ(writer.GetFileError()->cause, kCauseDiskFull);
      EXPECT_TRUE(std::filesystem::is_empty(dir.Dir())) << "no file is made";
      continue;
    }
    std::vector<uint8_t> chunk(40000, 7);
    PutU32(chunk.data(), 1);
    PutU32(chunk.data() + 4, static_cast<uint32_t>(chunk.size() - 8));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.QueueChunk(chunk.data(), chunk.size(), smr::kVideo, 1), 1);
    writer.Stop();
    ASSERT_TRUE(writer.GetFileError()) << "the disk came down to 5 MiB free";
    EXPECT_EQ(writer.GetFileError()->cause, kCauseDiskFull);
    EXPECT_EQ(disk.Used(), std::filesystem::file_size(writer.GetFilePath()));
    CSmrReader r;
    ASSERT_TRUE(r.Open(writer.GetFilePath())) << r.Error();
    EXPECT_EQ(r.StreamChunks(smr::kVideo).size(), 3u);
  }
}

// The pretend disk's own rule: a change that would take the disk past its size writes nothing
// and fails as a full disk does; bytes given back make room again.
TEST(RecFileWriter, APretendDiskFailsWritesPastItsSize) {
  CScratchFolder dir{"confdesk-test"};
  CLimitedDiskRecFileFactory disk(CPosixRecFileFactory::Instance(), 100);
  int err = 0;
  auto file = disk.CreateNew(dir.Path("a.bin"), err);
  ASSERT_TRUE(file) << err;
  const std::vector<uint8_t> bytes(60, 1);
  EXPECT_EQ(file->Append(bytes.data(), 60), 0);
  EXPECT_EQ(file->Append(bytes.data(), 60), ENOSPC);
  EXPECT_EQ(file->WriteAt(90, bytes.data(), 20), ENOSPC);
  EXPECT_EQ(file->Size(), 60u);
  EXPECT_EQ(file->FreeSpace(), std::optional<uint64_t>(40));
  EXPECT_EQ(file->Truncate(10), 0);
  EXPECT_EQ(file->Append(bytes.data(), 60), 0);
  EXPECT_EQ(disk.Used(), 70u);
}

}  // namespace
