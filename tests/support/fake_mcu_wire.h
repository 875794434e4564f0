// Little-endian fields and CP936 text for the fake server's messages.
#pragma once
#include <cstdint>
#include <string>

#include "framed_peer.h"

namespace fakemcu {

inline void PutU16(testkit::Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(testkit::Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16(const testkit::Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t GetU32(const testkit::Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Writes the CP936 form of a UTF-8 text into size bytes at `at` (cut to fit: the fake may send
// names that fill the field without a NUL).
void PutText(testkit::Bytes& b, size_t at, size_t size, const std::string& utf8);
// Reads a NUL-terminated (or full) CP936 field back as UTF-8.
std::string GetText(const testkit::Bytes& b, size_t at, size_t size);
// The bytes of a field up to its first NUL, as they are.
std::string GetRawField(const testkit::Bytes& b, size_t at, size_t size);
// The CP936 bytes of a UTF-8 text (empty when it has none).
std::string Utf8ToCp936Text(const std::string& utf8);
// A chat command (0x828) as the server relays it: to (0: everybody), from, colour, and the text's
// length and CP936 bytes.
testkit::Bytes ChatCommand(uint32_t to, uint32_t from, uint32_t colour, const std::string& cp936Text);

}  // namespace fakemcu
