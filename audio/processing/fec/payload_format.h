// Byte layout of the audio payload: the one-byte head (format id and FEC mode), the 32-bit FEC
// block header and the constant table of FEC types.
#pragma once
#include <cstdint>
#include <vector>

// AUDIO_PAYLOAD_HEAD: bits 0-4 format id, bits 5-7 FEC mode (0 none, 1..3 frames per data block).
inline constexpr uint8_t MakePayloadHead(uint8_t formatId, uint8_t fecMode) {
  return static_cast<uint8_t>((formatId & 0x1F) | ((fecMode & 0x07) << 5));
}
inline constexpr uint8_t PayloadFormatId(uint8_t head) { return head & 0x1F; }
inline constexpr uint8_t PayloadFecMode(uint8_t head) { return head >> 5; }

inline constexpr int kFecHeadBytes = 4;
inline constexpr int kFecMaxK = 32;
inline constexpr int kFecMaxParity = 32;
inline constexpr int kFecMaxBlockData = 512;

// FEC_BLOCK_HEAD fields. Bits 0-15 group, 16-21 index, 22-26 n-k-1, 27-31 k-1.
struct FecBlockHead {
  uint16_t group = 0;
  int index = 0;
  int n = 0;
  int k = 0;
};

uint32_t PackFecBlockHead(const FecBlockHead& h);
FecBlockHead UnpackFecBlockHead(uint32_t v);
void WriteFecBlockHead(uint8_t* p, const FecBlockHead& h);  // 4 bytes, little endian
FecBlockHead ReadFecBlockHead(const uint8_t* p);
// k and n within limits and the index within the index mask of n.
bool IsValidFecBlockHead(const FecBlockHead& h);
// 2^b - 1 for b the bit length of n.
int FecIndexMask(int n);
// Signed 16-bit difference a - b of two group numbers.
inline int GroupDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

struct FecType {
  int framesPerBlock;
  int k;
  int n;
  const char* name;
};
inline constexpr int kFecTypeCount = 6;
// Row of a type 0..5, null otherwise.
const FecType* GetFecType(int type);

// Where the whole FEC blocks of a payload body (the bytes after the head byte) start, in the
// order a receiver feeds them: parity blocks (offsets B, 2B, ...) first, the data block (offset
// 0) last. Empty, with truncated set, when the body cannot hold the data block; truncated is
// also set when a partial block trails the last whole one (that tail is not listed).
std::vector<uint32_t> FecPayloadBlockOffsets(uint32_t bodyLength, uint32_t blockWireLength, bool* truncated);
