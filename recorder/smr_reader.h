// Reads a meeting record file: the header, both index chains, the chunks of each stream, the
// records inside a chunk and the embedded files. Every offset, length and count is checked against
// the file: a broken file is refused with a reason, a broken stream or entry is dropped with a
// warning and the rest still reads. Index blocks and listed chunks may not overlap one another, so
// what the reader holds and reads grows with the file's length, whatever its indexes claim.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "smr_format.h"

// Reads exactly length bytes at offset (retrying short reads); false on an error or the file's end.
bool SmrReadFully(int fd, void* out, size_t length, uint64_t offset);

struct SmrRecord {
  uint32_t time = 0;
  const uint8_t* body = nullptr;  // points into the chunk the records were parsed from
  uint32_t length = 0;
};

class CSmrReader {
 public:
  static constexpr uint32_t kMaxChunkLength = 16u << 20;
  static constexpr uint32_t kMaxEmbeddedLength = 64u << 20;

  CSmrReader() = default;
  CSmrReader(const CSmrReader&) = delete;
  CSmrReader& operator=(const CSmrReader&) = delete;
  ~CSmrReader();

  // Opens the file under a shared lock (a file still being recorded is refused), reads the header
  // and both index chains. False with Error() set when the file cannot be played. Without
  // withChunkIndex the chunk chain is left for ReadChunkIndex (the player reads it on its thread).
  bool Open(const std::string& path, bool withChunkIndex = true);
  // Reads the chunk index chain of a file opened without it; false (file closed) when it is broken.
  bool ReadChunkIndex();
  void Close();
  const std::string& Error() const { return m_error; }
  // Problems that dropped a stream's tail or an embedded file; the file still plays.
  const std::vector<std::string>& Warnings() const { return m_warnings; }

  const smr::FileHeader& Header() const { return m_header; }
  std::string MeetingName() const;   // UTF-8
  std::string CreationText() const;  // local time "%Y-%m-%d %H:%M"
  uint64_t FileLength() const { return m_length; }

  struct Block {
    uint32_t offset;
    uint32_t count;
  };
  const std::vector<Block>& ChunkBlocks() const { return m_chunkBlocks; }
  const std::vector<Block>& FileBlocks() const { return m_fileBlocks; }
  const std::vector<smr::IndexEntry>& ChunkEntries() const { return m_chunkEntries; }
  const std::vector<smr::IndexEntry>& FileEntries() const { return m_fileEntries; }

  // The chunks of one stream in play order: index order, skipping a chunk whose first-record time
  // lies below the one before. A chunk reaching past the end of the file is cut to it; an entry outside the body or
  // longer than 16 MiB ends the stream there (a warning says so). An entry whose bytes overlap an
  // index block or a chunk listed before it was dropped when the index was read (a warning says so).
  std::vector<smr::IndexEntry> StreamChunks(uint32_t kind);
  // Reads a chunk's bytes; false when they cannot be read.
  bool LoadChunk(const smr::IndexEntry& chunk, std::vector<uint8_t>& out) const;
  // Splits a chunk into records; stops at the first record that does not fit and returns false
  // then (the stream ends there).
  static bool ParseRecords(const uint8_t* data, size_t length, std::vector<SmrRecord>& out);

  // The first embedded file with both keys, when its bytes lie inside the file.
  std::optional<smr::IndexEntry> FindFile(uint32_t key1, uint32_t key2) const;
  bool ReadEmbeddedFile(uint32_t key1, uint32_t key2, std::vector<uint8_t>& out) const;

  // Total time of a file without playing it: the duration field, 0 on any failure.
  static uint32_t GetTotalTime(const std::string& path);

 private:
  bool Fail(std::string reason);
  // Forgets every index block, entry and lookup of the file read last.
  void ClearIndex();
  bool ReadAt(uint64_t offset, void* out, size_t length) const;
  bool ReadChain(int32_t head, std::vector<Block>& blocks, std::vector<smr::IndexEntry>& entries,
                 const char* what);
  bool ReadHeader();
  void CheckFileEntries();
  void CheckChunkEntries();
  // The byte ranges [start, end) taken by index blocks and listed chunks: the start of a range
  // that overlaps [start, end), or nullopt.
  std::optional<uint64_t> Overlapping(uint64_t start, uint64_t end) const;
  void Take(uint64_t start, uint64_t end);
  void TakeBlocks(const std::vector<Block>& blocks);

  int m_fd = -1;
  uint64_t m_length = 0;
  std::string m_error;
  std::vector<std::string> m_warnings;
  smr::FileHeader m_header;
  std::vector<Block> m_chunkBlocks, m_fileBlocks;
  std::vector<smr::IndexEntry> m_chunkEntries, m_fileEntries;
  std::map<uint64_t, uint64_t> m_taken;  // start -> end
  std::unordered_map<uint64_t, size_t> m_fileByKeys;  // (key 1, key 2) -> the first such entry
};
