/*
 * Turns the recording's header, index entries, block headers and layout commands into bytes at
 * fixed offsets and back. The Put and Get functions work on bare pointers without a length, so the
 * caller must supply a buffer of the full size. RecCommandLength decides the size of a command for
 * both BuildRecCommand and ParseRecCommand, which keeps the two in step.
 */
#include "smr_format.h"

#include <cstring>

#include "byte_order.h"
#include "text_cp936.h"

namespace smr {

std::string CutMeetingName(const std::string& cp936) {
  return cp936.substr(0, Cp936BoundedLength(cp936, kMaxNameBytes));
}

std::vector<uint8_t> BuildHeaderAndStreamTable(const FileHeader& h) {
  std::vector<uint8_t> out(kBodyStart, 0);
  uint8_t* p = out.data();
  memcpy(p, kMagic, 4);
  PutU32(p + 4, h.version);
  // The cut name leaves at least one zero byte in the 64-byte field, because the buffer starts
  // zeroed.
  const std::string name = CutMeetingName(h.name);
  memcpy(p + 8, name.data(), name.size());
  PutI32(p + 72, h.creationTime);
  PutU32(p + 76, h.duration);
  PutI32(p + 80, h.chunkIndexHead);
  PutI32(p + 84, h.fileIndexHead);
  PutU32(p + 88, 0);
  PutU32(p + 92, h.streamCount);
  for (uint32_t i = 0; i < kStreamCount; ++i) {
    // Descriptor i lies at 96 + 12 * i: video, i = 1, sits at 108 with kind 2 and capacity
    // 0x40000.
    uint8_t* d = p + kHeaderSize + i * kStreamDescSize;
    PutU32(d, i + 1);
    PutU32(d + 4, kChunkCapacity[i]);
    PutU32(d + 8, 0);
  }
  return out;
}

void PutEntry(uint8_t* out, const IndexEntry& e) {
  PutU32(out, e.a);
  PutU32(out + 4, e.b);
  PutU32(out + 8, e.offset);
  PutU32(out + 12, e.length);
  PutU32(out + 16, e.reserved);
}

IndexEntry GetEntry(const uint8_t* in) {
  return IndexEntry{GetU32(in), GetU32(in + 4), GetU32(in + 8), GetU32(in + 12), GetU32(in + 16)};
}

void PutBlockHeader(uint8_t* out, const BlockHeader& h) {
  PutI32(out, h.next);
  PutU32(out + 4, h.reserved);
  PutU32(out + 8, h.count);
}

BlockHeader GetBlockHeader(const uint8_t* in) { return BlockHeader{GetI32(in), GetU32(in + 4), GetU32(in + 8)}; }

void PutRecordHeader(uint8_t* out, uint32_t time, uint32_t length) {
  PutU32(out, time);
  PutU32(out + 4, length);
}

// Lengths include the op byte: 5 is op and id, 6 adds a flag, 9 is op and two ids, 2 is op and
// flag.
size_t RecCommandLength(uint8_t op) {
  switch (op) {
    case kAddVideo: case kDeleteVideo: case kFloatVideo: case kMainVideo: case kLastVideo:
    case kAddAudioSource: case kDeleteAudioSource:
      return 5;
    case kFullVideo:
      return 6;
    case kSwapVideos:
      return 9;
    case kSplitVideoWindow: case kShowVideoWindow: case kShowWhiteboardWindow: case kShowChatWindow:
      return 2;
    default:
      return 0;
  }
}

std::vector<uint8_t> BuildRecCommand(const RecCommand& c) {
  const size_t n = RecCommandLength(c.op);
  std::vector<uint8_t> out(n, 0);
  if (n == 0) return out;
  out[0] = c.op;
  if (n == 2) {
    out[1] = c.flag;
  } else {
    PutU32(&out[1], c.id);
    if (c.op == kFullVideo) out[5] = c.flag;
    if (c.op == kSwapVideos) PutU32(&out[5], c.secondId);
  }
  return out;
}

std::optional<RecCommand> ParseRecCommand(const uint8_t* data, size_t length) {
  if (!data || length == 0) return std::nullopt;
  const size_t n = RecCommandLength(data[0]);
  // The exact match keeps the fixed reads below inside data: a swap reads its second id from bytes
  // 5 to 8 of 9.
  if (n == 0 || n != length) return std::nullopt;
  RecCommand c;
  c.op = data[0];
  if (n == 2) {
    c.flag = data[1];
  } else {
    c.id = GetU32(data + 1);
    if (c.op == kFullVideo) c.flag = data[5];
    if (c.op == kSwapVideos) c.secondId = GetU32(data + 5);
  }
  return c;
}

}  // namespace smr
