// The meeting record file (.smr): a 96-byte header, five stream descriptors, then chunks,
// embedded files and index blocks in the order they were written. Two chains of index blocks,
// headed at offsets 80 and 84, locate the chunks and the embedded files. Little endian throughout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace smr {

inline constexpr char kMagic[4] = {'S', 'M', 'M', 'R'};
inline constexpr uint32_t kVersion = 0x03050000;
inline constexpr size_t kHeaderSize = 96;
inline constexpr size_t kStreamDescSize = 12;
inline constexpr uint32_t kStreamCount = 5;
inline constexpr size_t kBodyStart = kHeaderSize + kStreamCount * kStreamDescSize;  // 156
inline constexpr size_t kNameField = 64;
inline constexpr size_t kMaxNameBytes = 63;
inline constexpr size_t kRecordHeaderSize = 8;
inline constexpr size_t kEntrySize = 20;
inline constexpr uint32_t kEntriesPerBlock = 1024;
inline constexpr size_t kBlockHeaderSize = 12;
inline constexpr size_t kIndexBlockSize = kBlockHeaderSize + kEntriesPerBlock * kEntrySize;  // 20492
inline constexpr uint32_t kChunkIndexHeadOffset = 80;
inline constexpr uint32_t kFileIndexHeadOffset = 84;
inline constexpr uint32_t kDurationOffset = 76;
inline constexpr int32_t kNoBlock = -1;
static_assert(kBodyStart == 156);
static_assert(kIndexBlockSize == 20492);

enum StreamKind : uint32_t { kAudio = 1, kVideo = 2, kWhiteboard = 3, kCommand = 4, kChat = 5 };
// Chunk capacity of each stream, indexed by kind - 1.
inline constexpr uint32_t kChunkCapacity[kStreamCount] = {0x20000, 0x40000, 0x10000, 0x10000, 0x10000};
inline constexpr uint32_t ChunkCapacity(uint32_t kind) {
  return kind >= 1 && kind <= kStreamCount ? kChunkCapacity[kind - 1] : 0;
}

struct FileHeader {
  uint32_t version = kVersion;
  std::string name;  // CP936 bytes, at most 63
  int32_t creationTime = 0;
  uint32_t duration = 0;
  int32_t chunkIndexHead = kNoBlock;
  int32_t fileIndexHead = kNoBlock;
  uint32_t streamCount = kStreamCount;
};

// Header and stream table: the first 156 bytes of a file.
std::vector<uint8_t> BuildHeaderAndStreamTable(const FileHeader& header);
// Longest prefix of a CP936 name that fits the name field, cut on a character boundary.
std::string CutMeetingName(const std::string& cp936);

struct IndexEntry {  // SmrChunkEntry and SmrFileEntry share one layout
  uint32_t a = 0;       // stream kind, or key 1
  uint32_t b = 0;       // first-record time, or key 2
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t reserved = 0;
};
void PutEntry(uint8_t* out, const IndexEntry& e);
IndexEntry GetEntry(const uint8_t* in);

struct BlockHeader {
  int32_t next = kNoBlock;
  uint32_t reserved = 0;
  uint32_t count = 0;
};
void PutBlockHeader(uint8_t* out, const BlockHeader& h);
BlockHeader GetBlockHeader(const uint8_t* in);

void PutRecordHeader(uint8_t* out, uint32_t time, uint32_t length);

// Layout command payloads (kind-4 records).
enum RecCommandOp : uint8_t {
  kAddVideo = 1, kDeleteVideo = 2, kFloatVideo = 3, kMainVideo = 4, kFullVideo = 5, kSwapVideos = 6,
  kLastVideo = 7, kSplitVideoWindow = 16, kShowVideoWindow = 17, kShowWhiteboardWindow = 18,
  kShowChatWindow = 19, kAddAudioSource = 20, kDeleteAudioSource = 21,
};
struct RecCommand {
  uint8_t op = 0;
  uint32_t id = 0;        // video or audio source id
  uint32_t secondId = 0;  // swap: the second video id
  uint8_t flag = 0;       // full video flag, split count or show flag
};
// Length of a command with this op, 0 for an unknown op.
size_t RecCommandLength(uint8_t op);
std::vector<uint8_t> BuildRecCommand(const RecCommand& c);
// Parses a command; nullopt when the op is unknown or the length does not match it.
std::optional<RecCommand> ParseRecCommand(const uint8_t* data, size_t length);

}  // namespace smr
