// Record files made to measure for the player tests, a sink that keeps what it was handed, and the
// host window's message queue.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "byte_order.h"
#include "player_sink.h"
#include "rec_file_parser.h"
#include "smr_format.h"
#include "test_fixtures.h"

// Turns a plain description of chunks, records and embedded files into the bytes of a record file,
// and gathers what a player does with it. BuildFile works only from the TestFile it is given, so a
// test bends single fields to get a broken or odd file. CRecordingSink and CHostMessages collect
// the results, each behind its own mutex, so one thread can deliver while another reads copies.
// The message queue is one instance for the whole process and keeps its contents until Clear, so a
// test that counts messages has to clear it first.
struct TestRecord {
  uint32_t time;
  std::vector<uint8_t> body;
};
struct TestChunk {
  uint32_t kind;
  std::vector<TestRecord> records;
  bool firstTimeSet = false;
  uint32_t firstTime = 0;  // the index entry's first-record time when set, else the first record's
};
struct TestFile {
  uint32_t version = smr::kVersion;
  uint32_t duration = 1000;
  std::vector<TestChunk> chunks;
  // The inner pair becomes the index entry's a and b, and the vector is stored as it is, without a
  // record header.
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>> files;
  bool chunkIndexCycle = false;
  bool fileIndexCycle = false;
  bool badMagic = false;
};

// Lays out header space, chunks, embedded files, the chunk index block and the file index block in
// that order. The header is written last because its two index heads are known only once the
// blocks have been placed.
inline std::vector<uint8_t> BuildFile(const TestFile& spec) {
  smr::FileHeader header;
  header.version = spec.version;
  header.name = "test";
  header.creationTime = 0;
  header.duration = spec.duration;
  std::vector<uint8_t> out(smr::kBodyStart);
  std::vector<smr::IndexEntry> chunkEntries, fileEntries;
  for (const auto& c : spec.chunks) {
    smr::IndexEntry e;
    e.a = c.kind;
    e.b = c.firstTimeSet ? c.firstTime : (c.records.empty() ? 0 : c.records[0].time);
    e.offset = static_cast<uint32_t>(out.size());
    for (const auto& r : c.records) {
      uint8_t h[smr::kRecordHeaderSize];
      smr::PutRecordHeader(h, r.time, static_cast<uint32_t>(r.body.size()));
      out.insert(out.end(), h, h + sizeof h);
      out.insert(out.end(), r.body.begin(), r.body.end());
    }
    e.length = static_cast<uint32_t>(out.size()) - e.offset;
    chunkEntries.push_back(e);
  }
  for (const auto& f : spec.files) {
    smr::IndexEntry e;
    e.a = f.first.first;
    e.b = f.first.second;
    e.offset = static_cast<uint32_t>(out.size());
    e.length = static_cast<uint32_t>(f.second.size());
    out.insert(out.end(), f.second.begin(), f.second.end());
    fileEntries.push_back(e);
  }
  // Writes one block and never chains a second, so each entry list has to fit in a single block.
  // An empty list gets no block unless a cycle is asked for; with a cycle the block links to its
  // own offset, so following the links never ends.
  auto block = [&out](const std::vector<smr::IndexEntry>& entries, bool cycle) -> int32_t {
    if (entries.empty() && !cycle) return smr::kNoBlock;
    const uint32_t at = static_cast<uint32_t>(out.size());
    out.resize(out.size() + smr::kIndexBlockSize);
    smr::BlockHeader bh;
    bh.next = cycle ? static_cast<int32_t>(at) : smr::kNoBlock;
    bh.count = static_cast<uint32_t>(entries.size());
    smr::PutBlockHeader(out.data() + at, bh);
    for (size_t i = 0; i < entries.size(); ++i)
      smr::PutEntry(out.data() + at + smr::kBlockHeaderSize + i * smr::kEntrySize, entries[i]);
    return static_cast<int32_t>(at);
  };
  header.chunkIndexHead = block(chunkEntries, spec.chunkIndexCycle);
  header.fileIndexHead = block(fileEntries, spec.fileIndexCycle);
  const std::vector<uint8_t> head = smr::BuildHeaderAndStreamTable(header);
  std::copy(head.begin(), head.end(), out.begin());
  // Has to follow the header copy, which would otherwise restore the byte.
  if (spec.badMagic) out[0] = 'X';
  return out;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }
// An audio record body: source id, sequence, a 4-byte payload.
inline std::vector<uint8_t> AudioBody(uint32_t source, uint32_t sequence) {
  std::vector<uint8_t> b(12, 0xA5);
  PutU32(b.data(), source);
  PutU32(b.data() + 4, sequence);
  return b;
}
inline std::vector<uint8_t> VideoBody(uint32_t id) {
  std::vector<uint8_t> b(8, 0x5A);
  PutU32(b.data(), id);
  return b;
}

// The host window's queue: what the player posted, in order.
class CHostMessages {
 public:
  static CHostMessages& Instance() {
    static CHostMessages m;
    return m;
  }
  static bool Post(HWND, unsigned int message) {
    CHostMessages& m = Instance();
    std::lock_guard<std::mutex> lock(m.m_lock);
    m.m_messages.push_back(message);
    m.m_cv.notify_all();
    return true;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_messages.clear();
  }
  // The first message; 0 when none came within the hang guard.
  unsigned int WaitFirst() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate also covers a message posted before the wait began, and spurious wake-ups.
    m_cv.wait_for(lock, std::chrono::seconds(20), [this] { return !m_messages.empty(); });
    return m_messages.empty() ? 0 : m_messages.front();
  }
  std::vector<unsigned int> All() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<unsigned int> m_messages;
};

// Keeps every record it is handed with the play clock at that moment.
class CRecordingSink : public IPlayerSink {
 public:
  struct Seen {
    uint32_t kind, time, clock;
    std::vector<uint8_t> body;
    uint64_t resetsBefore;
  };
  bool Create(HWND) override { return true; }
  void Stop() override {}
  void SetWindowRect(const RECT&) override {}
  void Reset() override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_resets;
  }
  bool OnRecord(uint32_t kind, uint32_t time, const uint8_t* body, uint32_t length) override {
    std::lock_guard<std::mutex> lock(m_lock);
    // The clock is read with m_lock held and is 0 while no parser is set; the body is copied, so
    // it outlives the caller's buffer.
    m_seen.push_back(Seen{kind, time, parser ? parser->CurTime() : 0, std::vector<uint8_t>(body, body + length),
                          m_resets});
    // A refused record has already been kept, so a test can see the one that was turned down.
    return refuseKind != kind;
  }
  std::vector<Seen> SeenRecords() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_seen;
  }
  uint64_t Resets() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_resets;
  }
  // Not owned and not guarded by the lock, so set it before records arrive.
  CRecFileParser* parser = nullptr;
  uint32_t refuseKind = 0;

 private:
  std::mutex m_lock;
  std::vector<Seen> m_seen;
  uint64_t m_resets = 0;
};
