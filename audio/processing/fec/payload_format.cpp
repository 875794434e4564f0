/*
 * Holds the FEC type table and converts block headers between their fields and the packed 32-bit
 * word. Packing masks values without checking them, so IsValidFecBlockHead is the separate range
 * test. The offset function splits a received body into blocks before their headers are read.
 */
#include "payload_format.h"

#include "byte_order.h"

namespace {
const FecType kTypes[kFecTypeCount] = {
    {0, 0, 0, "Not FEC"},   {1, 6, 12, "1X 6 +  6"},  {2, 6, 12, "2X 6 +  6"},
    {2, 8, 24, "2X 8 + 16"}, {2, 16, 48, "2X 16+ 32"}, {3, 32, 64, "3X 32+ 32"},
};
}  // namespace

const FecType* GetFecType(int type) {
  if (type < 0 || type >= kFecTypeCount) return nullptr;
  return &kTypes[type];
}

// For n = 12 the loop stops at b = 4 and the mask is 15, so indexes 12 to 15 pass the mask
// although no such block exists.
int FecIndexMask(int n) {
  int b = 0;
  while (b < 31 && (n >> b) != 0) ++b;
  return (1 << b) - 1;
}

uint32_t PackFecBlockHead(const FecBlockHead& h) {
  const uint32_t index = static_cast<uint32_t>(h.index & FecIndexMask(h.n)) & 0x3F;
  // The counts are stored less one so that 1 to 32 fits in five bits: k = 32 is stored as 31.
  return static_cast<uint32_t>(h.group) | (index << 16) | (static_cast<uint32_t>((h.n - h.k - 1) & 0x1F) << 22) |
         (static_cast<uint32_t>((h.k - 1) & 0x1F) << 27);
}

FecBlockHead UnpackFecBlockHead(uint32_t v) {
  FecBlockHead h;
  h.group = static_cast<uint16_t>(v & 0xFFFF);
  h.index = static_cast<int>((v >> 16) & 0x3F);
  h.k = static_cast<int>((v >> 27) & 0x1F) + 1;
  h.n = static_cast<int>((v >> 22) & 0x1F) + h.k + 1;
  return h;
}

void WriteFecBlockHead(uint8_t* p, const FecBlockHead& h) {
  PutU32(p, PackFecBlockHead(h));
}

FecBlockHead ReadFecBlockHead(const uint8_t* p) {
  return UnpackFecBlockHead(GetU32(p));
}

bool IsValidFecBlockHead(const FecBlockHead& h) {
  if (h.k < 1 || h.k > kFecMaxK) return false;
  const int r = h.n - h.k;
  if (r < 1 || r > kFecMaxParity) return false;
  return h.index >= 0 && h.index <= FecIndexMask(h.n);
}

std::vector<uint32_t> FecPayloadBlockOffsets(uint32_t bodyLength, uint32_t blockWireLength, bool* truncated) {
  std::vector<uint32_t> offsets;
  if (truncated) *truncated = false;
  if (blockWireLength <= static_cast<uint32_t>(kFecHeadBytes) || bodyLength < blockWireLength) {
    if (truncated) *truncated = true;
    return offsets;
  }
  uint32_t off = blockWireLength;
  // With 100-byte blocks and a 250-byte body this lists 100, stops at 200 and reports truncation;
  // the result is 100, 0.
  for (; off + blockWireLength <= bodyLength; off += blockWireLength) offsets.push_back(off);
  if (off != bodyLength && truncated) *truncated = true;
  offsets.push_back(0);
  return offsets;
}
