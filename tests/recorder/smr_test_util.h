// Shared pieces of the record file tests: the golden file, file helpers and a writer with fixed clocks.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "byte_order.h"
#include "rec_file_writer.h"
#include "test_fixtures.h"

inline std::vector<uint8_t> LoadGolden() {
  std::ifstream in(SMR_GOLDEN);
  std::string line;
  std::vector<uint8_t> out;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "length") {
      out.assign(std::stoul(value), 0);
      continue;
    }
    const size_t at = std::stoul(key);
    for (size_t i = 0; i + 1 < value.size(); i += 2) out.at(at + i / 2) = static_cast<uint8_t>(std::stoul(value.substr(i, 2), nullptr, 16));
  }
  return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string s = ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// The chunk of the golden file: one layout record "add video 7" at 40 ms.
inline std::vector<uint8_t> GoldenChunk() {
  std::vector<uint8_t> c(13);
  PutU32(c.data(), 40);
  PutU32(c.data() + 4, 5);
  c[8] = 1;
  PutU32(c.data() + 9, 7);
  return c;
}

// A file of `size` bytes whose index chain (head field 80 or 84) is made of blocks laid 12 bytes
// apart, each counting 1024 entries and linking the next: no block offset comes twice, so the
// chain never loops, yet it claims about 85 times more entries than the file can hold.
inline std::vector<uint8_t> OverlappingIndexBlocks(uint32_t headField, size_t size) {
  std::vector<uint8_t> bytes = smr::BuildHeaderAndStreamTable(smr::FileHeader{});
  bytes.resize(size);
  const size_t last = size - smr::kIndexBlockSize;
  PutI32(&bytes[headField], static_cast<int32_t>(smr::kBodyStart));
  for (size_t at = smr::kBodyStart; at <= last; at += smr::kBlockHeaderSize) {
    const bool more = at + smr::kBlockHeaderSize <= last;
    smr::PutBlockHeader(&bytes[at], smr::BlockHeader{more ? static_cast<int32_t>(at + smr::kBlockHeaderSize) : -1, 0,
                                                      smr::kEntriesPerBlock});
  }
  return bytes;
}

// A file of about `size` bytes with one chunk of `chunkBytes` (board records) and index blocks, each
// its own, whose entries all list that one chunk: an index that makes a reader read the chunk
// once per entry.
inline std::vector<uint8_t> EntriesListingOneChunk(size_t size, size_t chunkBytes) {
  std::vector<uint8_t> bytes = smr::BuildHeaderAndStreamTable(smr::FileHeader{});
  const uint32_t chunk = static_cast<uint32_t>(bytes.size());
  for (size_t left = chunkBytes; left >= 16; left -= 16) {  // 16-byte records: header and 8 bytes
    uint8_t record[16] = {};
    smr::PutRecordHeader(record, 10, 8);
    bytes.insert(bytes.end(), record, record + sizeof record);
  }
  const uint32_t length = static_cast<uint32_t>(bytes.size()) - chunk;
  size_t linkAt = smr::kChunkIndexHeadOffset;
  while (bytes.size() + smr::kIndexBlockSize <= size) {
    const uint32_t block = static_cast<uint32_t>(bytes.size());
    bytes.resize(block + smr::kIndexBlockSize);
    PutI32(&bytes[linkAt], static_cast<int32_t>(block));
    smr::PutBlockHeader(&bytes[block], smr::BlockHeader{-1, 0, smr::kEntriesPerBlock});
    for (uint32_t i = 0; i < smr::kEntriesPerBlock; ++i)
      smr::PutEntry(&bytes[block + smr::kBlockHeaderSize + i * smr::kEntrySize],
                    smr::IndexEntry{smr::kWhiteboard, 10, chunk, length, 0});
    linkAt = block;
  }
  PutU32(&bytes[smr::kDurationOffset], 100);
  return bytes;
}
