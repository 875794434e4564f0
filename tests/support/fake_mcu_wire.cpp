/*
 * Converts between UTF-8 strings and fixed-size CP936 message fields, and builds a chat message
 * whose length field counts CP936 bytes, not characters.
 */
#include "fake_mcu_wire.h"

#include <algorithm>
#include <cstring>

#include "text_cp936.h"

namespace fakemcu {

void PutText(testkit::Bytes& b, size_t at, size_t size, const std::string& utf8) {
  std::string bytes = ToCp936(utf8);
  // An empty result for a non-empty text counts as a failed conversion; the UTF-8 bytes then go
  // out unchanged.
  if (bytes.empty() && !utf8.empty()) bytes = utf8;
  size_t n = bytes.size() < size ? bytes.size() : size;
  // Clearing first pads a short text with NULs. The caller must provide at least at + size bytes
  // in b.
  std::memset(b.data() + at, 0, size);
  std::memcpy(b.data() + at, bytes.data(), n);
}

std::string GetText(const testkit::Bytes& b, size_t at, size_t size) {
  if (at >= b.size()) return {};
  if (at + size > b.size()) size = b.size() - at;
  return GetCp936Field(b.data() + at, size);
}

std::string GetRawField(const testkit::Bytes& b, size_t at, size_t size) {
  std::string out;
  for (size_t i = at; i < b.size() && i < at + size && b[i] != 0; ++i) out += static_cast<char>(b[i]);
  return out;
}

std::string Utf8ToCp936Text(const std::string& utf8) {
  std::string bytes;
  if (!Utf8ToCp936(utf8, bytes)) bytes.clear();
  return bytes;
}

testkit::Bytes ChatCommand(uint32_t to, uint32_t from, uint32_t colour, const std::string& cp936Text) {
  // The 20-byte head starts zeroed, so bytes 2-3 and 18-19 stay 0; a 5-byte text gives 25 bytes.
  testkit::Bytes b(20 + cp936Text.size(), 0);
  PutU16(b, 0, 0x828);
  PutU32(b, 4, to);
  PutU32(b, 8, from);
  PutU32(b, 12, colour);
  PutU16(b, 16, static_cast<uint16_t>(cp936Text.size()));
  std::copy(cp936Text.begin(), cp936Text.end(), b.begin() + 20);
  return b;
}

}  // namespace fakemcu
