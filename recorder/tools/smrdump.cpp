// smrdump FILE [--verify] [--records]: prints a meeting record file's header, both index chains,
// the chunks of each stream with their record counts and the embedded files. --verify checks the
// file's invariants; --records lists every record. A file that cannot be played gives one line with
// the reason on standard error and exit code 2; a file with problems found by --verify exits with 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program_usage.h"
#include "smr_reader.h"

namespace {
// Indexed by stream kind. Kinds start at 1, so slot 0 is only a filler, and the table needs a name
// for every kind up to smr::kStreamCount, because the loop in main reads it without a bounds
// check.
const char* kStreamNames[] = {"", "audio", "video", "whiteboard", "layout", "chat"};
}

constexpr const char* kUsage =
    "usage: smrdump FILE [--verify] [--records]\n"
    "Prints a meeting record file: its header, both index chains, each stream's chunks and records\n"
    "and the embedded files.\n"
    "  --verify    also check the file (record times, index times, the duration); exit 1 on problems\n"
    "  --records   list every record (stream, time, length)\n"
    "  --help, -h  this text\n"
    "A file that cannot be read is named on standard error with the reason (exit 2).\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  // An empty string means the arguments are acceptable. The loop below takes whatever is not one
  // of the two flags as the path, so a mistyped option has to be turned away here or it would be
  // opened as a file.
  if (const std::string wrong = WrongArgument(argc, argv, {}, {"--verify", "--records"}, 1); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  const char* path = nullptr;
  bool verify = false, records = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--verify")) verify = true;
    else if (!strcmp(argv[i], "--records")) records = true;
    else path = argv[i];
  }
  if (!path) return UsageError(argv[0], "no record file given", kUsage);
  CSmrReader reader;
  if (!reader.Open(path)) {
    fprintf(stderr, "smrdump: %s: %s\n", path, reader.Error().c_str());
    return 2;
  }
  const auto& h = reader.Header();
  printf("file      %s (%llu bytes)\n", path, static_cast<unsigned long long>(reader.FileLength()));
  printf("version   0x%08X\nmeeting   %s\ncreated   %s\nduration  %u ms\n", h.version, reader.MeetingName().c_str(),
         reader.CreationText().c_str(), h.duration);
  printf("chunk index head %d, file index head %d\n", h.chunkIndexHead, h.fileIndexHead);
  for (const auto& b : reader.ChunkBlocks()) printf("  chunk index block at %u: %u entries\n", b.offset, b.count);
  for (const auto& b : reader.FileBlocks()) printf("  file index block at %u: %u entries\n", b.offset, b.count);

  int problems = 0;
  // The highest record time over all streams, not the time of the record read last. The duration
  // check after the loops compares the header with it.
  uint32_t lastTime = 0;
  for (uint32_t kind = 1; kind <= smr::kStreamCount; ++kind) {
    const auto chunks = reader.StreamChunks(kind);
    size_t recordCount = 0;
    for (const auto& c : chunks) {
      std::vector<uint8_t> bytes;
      std::vector<SmrRecord> recs;
      if (!reader.LoadChunk(c, bytes)) {
        printf("  %s chunk at %u cannot be read\n", kStreamNames[kind], c.offset);
        ++problems;
        // Leaves only this stream: its summary line is still printed, with all its chunks but just
        // the records counted so far, and the next kind follows.
        break;
      }
      // When a record does not fit, the ones parsed before it are still counted, listed and
      // checked; the misfit itself is reported after them.
      const bool whole = CSmrReader::ParseRecords(bytes.data(), bytes.size(), recs);
      recordCount += recs.size();
      uint32_t prev = 0;
      for (size_t i = 0; i < recs.size(); ++i) {
        if (records) printf("    %-10s t=%-8u %u bytes\n", kStreamNames[kind], recs[i].time, recs[i].length);
        // prev starts afresh with each chunk, so times are compared within a chunk only. Equal
        // times pass. Times 40, 60, 50, 55 give one problem, 50 after 60, because prev then
        // becomes 50.
        if (verify && i > 0 && recs[i].time < prev) {
          printf("  %s chunk at %u: record times go back (%u after %u)\n", kStreamNames[kind], c.offset, recs[i].time,
                 prev);
          ++problems;
        }
        prev = recs[i].time;
        if (recs[i].time > lastTime) lastTime = recs[i].time;
      }
      // A chunk without records has no first time to compare, and front() must not be called on an
      // empty vector.
      if (verify && !recs.empty() && recs.front().time != c.b) {
        printf("  %s chunk at %u: index time %u differs from its first record's %u\n", kStreamNames[kind], c.offset,
               c.b, recs.front().time);
        ++problems;
      }
      if (!whole) {
        printf("  %s chunk at %u: a record does not fit; the stream ends there\n", kStreamNames[kind], c.offset);
        ++problems;
        break;
      }
    }
    printf("stream %d %-10s %zu chunks, %zu records\n", kind, kStreamNames[kind], chunks.size(), recordCount);
  }
  for (const auto& e : reader.FileEntries())
    printf("embedded file keys (%u, %u) at %u, %u bytes\n", e.a, e.b, e.offset, e.length);
  for (const auto& w : reader.Warnings()) {
    printf("warning: %s\n", w.c_str());
    // The reader's own warnings count as problems too, so a file whose chunks all check out can
    // still fail --verify.
    ++problems;
  }
  if (verify) {
    // Equality passes: with a last record at 5000, a duration of 5000 is accepted and 4999 is
    // reported.
    if (h.duration < lastTime) {
      printf("duration %u is below the last record time %u\n", h.duration, lastTime);
      ++problems;
    }
    printf("%s\n", problems ? "verify: problems found" : "verify: ok");
  }
  // Unreadable chunks, misfits and warnings are printed and counted without --verify as well, but
  // they change the exit code only when it was given.
  return verify && problems ? 1 : 0;
}
