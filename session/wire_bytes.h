// Little-endian field access for the command channel's messages: every field is written and read
// one by one at its offset, never by copying a structure.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win32_types.h"

inline void PutU8(BYTE* p, size_t offset, BYTE v) { p[offset] = v; }
inline void PutU16(BYTE* p, size_t offset, WORD v) {
  p[offset] = static_cast<BYTE>(v & 0xFF);
  p[offset + 1] = static_cast<BYTE>(v >> 8);
}
inline void PutU32(BYTE* p, size_t offset, DWORD v) {
  for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<BYTE>((v >> (8 * i)) & 0xFF);
}
inline BYTE GetU8(const BYTE* p, size_t offset) { return p[offset]; }
inline WORD GetU16(const BYTE* p, size_t offset) {
  return static_cast<WORD>(p[offset] | (p[offset + 1] << 8));
}
inline DWORD GetU32(const BYTE* p, size_t offset) {
  return static_cast<DWORD>(p[offset]) | (static_cast<DWORD>(p[offset + 1]) << 8) |
         (static_cast<DWORD>(p[offset + 2]) << 16) | (static_cast<DWORD>(p[offset + 3]) << 24);
}
