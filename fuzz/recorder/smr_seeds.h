// Meeting record files for the recorder's fuzz entries, written with the format's own builders
// (header, record headers, index entries and block headers, layout commands, whiteboard records).
// Index blocks are cut after their last entry: a reader reads only the entries a block counts,
// and the seeds stay a few KiB.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "draw_obj_kinds.h"
#include "smr_format.h"
#include "wb_records.h"

namespace smr_seeds {

struct Record {
  uint32_t time;
  std::string body;
};
struct Chunk {
  uint32_t kind;
  std::vector<Record> records;
};

inline std::string Build(uint32_t duration, const std::vector<Chunk>& chunks,
                         const std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>>& files) {
  std::string out(smr::kBodyStart, '\0');
  std::vector<smr::IndexEntry> chunkEntries, fileEntries;
  for (const auto& c : chunks) {
    smr::IndexEntry e;
    e.a = c.kind;
    e.b = c.records.empty() ? 0 : c.records[0].time;
    e.offset = static_cast<uint32_t>(out.size());
    for (const auto& r : c.records) {
      uint8_t h[smr::kRecordHeaderSize];
      smr::PutRecordHeader(h, r.time, static_cast<uint32_t>(r.body.size()));
      out.append(reinterpret_cast<const char*>(h), sizeof h);
      out += r.body;
    }
    e.length = static_cast<uint32_t>(out.size()) - e.offset;
    chunkEntries.push_back(e);
  }
  for (const auto& f : files) {
    smr::IndexEntry e;
    e.a = f.first.first;
    e.b = f.first.second;
    e.offset = static_cast<uint32_t>(out.size());
    e.length = static_cast<uint32_t>(f.second.size());
    out += f.second;
    fileEntries.push_back(e);
  }
  auto block = [&out](const std::vector<smr::IndexEntry>& entries) -> int32_t {
    if (entries.empty()) return smr::kNoBlock;
    const uint32_t at = static_cast<uint32_t>(out.size());
    out.resize(out.size() + smr::kBlockHeaderSize + entries.size() * smr::kEntrySize);
    smr::BlockHeader bh;
    bh.count = static_cast<uint32_t>(entries.size());
    smr::PutBlockHeader(reinterpret_cast<uint8_t*>(out.data()) + at, bh);
    for (size_t i = 0; i < entries.size(); ++i)
      smr::PutEntry(reinterpret_cast<uint8_t*>(out.data()) + at + smr::kBlockHeaderSize + i * smr::kEntrySize,
                    entries[i]);
    return static_cast<int32_t>(at);
  };
  smr::FileHeader header;
  header.name = "fuzz";
  header.creationTime = 1700000000;
  header.duration = duration;
  header.chunkIndexHead = block(chunkEntries);
  header.fileIndexHead = block(fileEntries);
  const std::vector<uint8_t> head = smr::BuildHeaderAndStreamTable(header);
  out.replace(0, head.size(), reinterpret_cast<const char*>(head.data()), head.size());
  return out;
}

inline std::string Command(uint8_t op, uint32_t id, uint32_t secondId = 0, uint8_t flag = 0) {
  smr::RecCommand c;
  c.op = op;
  c.id = id;
  c.secondId = secondId;
  c.flag = flag;
  const std::vector<uint8_t> bytes = smr::BuildRecCommand(c);
  return std::string(bytes.begin(), bytes.end());
}

// An audio or video record body: the source id, then the payload.
inline std::string Media(uint32_t id, size_t payload) {
  std::string b(4 + payload, '\x5A');
  PutU32(reinterpret_cast<uint8_t*>(b.data()), id);
  return b;
}

inline std::string Board() {
  const DWORD page = 0x01010101;
  WBNewPageInfo info;
  info.pageId = page;
  info.size = {800, 600};
  info.subPageCount = 2;
  auto rect = CreateDrawObj(WBOBJ_RECT, 7);
  rect->SetRect({1, 2, 30, 40});
  return BuildNewPageRecord(info) + BuildViewOpRecord(page, BuildAddObjectOp(0, *rect)) + BuildSubPageRecord(page, 1) +
         BuildZoomRecord(3, 2) + BuildActivatePageRecord(page);
}

// A file of `size` bytes whose index chain (head field 80 or 84) is made of blocks 12 bytes apart,
// each counting 1024 entries and linking the next: no offset repeats, yet the chain claims far
// more entries than the file holds. Readers must refuse it at the first overlap.
inline std::string OverlappingBlocks(uint32_t headField, size_t size) {
  const std::vector<uint8_t> head = smr::BuildHeaderAndStreamTable(smr::FileHeader{});
  std::string out(head.begin(), head.end());
  out.resize(size, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  const size_t last = size - smr::kIndexBlockSize;
  PutI32(bytes + headField, static_cast<int32_t>(smr::kBodyStart));
  for (size_t at = smr::kBodyStart; at <= last; at += smr::kBlockHeaderSize) {
    const bool more = at + smr::kBlockHeaderSize <= last;
    smr::PutBlockHeader(bytes + at, smr::BlockHeader{more ? static_cast<int32_t>(at + smr::kBlockHeaderSize) : -1, 0,
                                                     smr::kEntriesPerBlock});
  }
  return out;
}

// One chunk of board records and a full index block whose 1024 entries all list that chunk: a
// reader that read each entry's bytes would read the chunk 1024 times.
inline std::string EntriesListingOneChunk(size_t chunkBytes) {
  std::vector<Record> records;
  for (size_t n = 0; n + 16 <= chunkBytes; n += 16) records.push_back({10, std::string(8, '\x01')});
  std::string out = Build(100, {{smr::kWhiteboard, records}}, {});
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  const uint32_t block = static_cast<uint32_t>(GetI32(bytes + smr::kChunkIndexHeadOffset));
  const smr::IndexEntry entry = smr::GetEntry(bytes + block + smr::kBlockHeaderSize);
  out.resize(block + smr::kIndexBlockSize, '\0');
  bytes = reinterpret_cast<uint8_t*>(out.data());
  smr::PutBlockHeader(bytes + block, smr::BlockHeader{-1, 0, smr::kEntriesPerBlock});
  for (uint32_t i = 0; i < smr::kEntriesPerBlock; ++i)
    smr::PutEntry(bytes + block + smr::kBlockHeaderSize + i * smr::kEntrySize, entry);
  return out;
}

inline std::vector<std::string> Files() {
  const std::vector<Chunk> meeting = {
      {smr::kCommand,
       {{0, Command(smr::kAddVideo, 7)}, {0, Command(smr::kAddAudioSource, 5)}, {10, Command(smr::kShowWhiteboardWindow, 0, 0, 1)},
        {20, Command(smr::kAddVideo, 8)}, {30, Command(smr::kSwapVideos, 7, 8)}, {40, Command(smr::kFullVideo, 8, 0, 1)},
        {50, Command(smr::kSplitVideoWindow, 0, 0, 4)}}},
      {smr::kAudio, {{5, Media(5, 12)}, {25, Media(5, 12)}, {45, Media(5, 12)}}},
      {smr::kVideo, {{15, Media(7, 30)}, {35, Media(8, 30)}}},
      {smr::kWhiteboard, {{12, Board()}}},
      {smr::kChat, {{60, "hello"}}},
      {smr::kCommand, {{70, Command(smr::kDeleteVideo, 7)}, {80, Command(smr::kDeleteAudioSource, 5)}}},
      {smr::kAudio, {{65, Media(5, 12)}, {85, Media(6, 12)}}},
  };
  const std::vector<Chunk> small = {{smr::kAudio, {{1, Media(1, 9)}}}, {smr::kCommand, {{2, Command(smr::kAddVideo, 1)}}}};
  return {Build(100, meeting, {{{1, 2}, "PIC!"}, {{0x11223344, 2}, std::string(40, 'x')}}), Build(10, small, {}),
          Build(0, {}, {}),
          // Hostile shapes, within the entries' input size: index blocks laid over one another in
          // either chain, and many entries listing the same bytes.
          OverlappingBlocks(smr::kChunkIndexHeadOffset, 24u << 10), OverlappingBlocks(smr::kFileIndexHeadOffset, 24u << 10),
          EntriesListingOneChunk(4u << 10)};
}

}  // namespace smr_seeds
