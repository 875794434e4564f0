#include "fake_mcu_wire.h"

#include <cstring>

#include "text_cp936.h"

namespace fakemcu {

void PutText(testkit::Bytes& b, size_t at, size_t size, const std::string& utf8) {
  std::string bytes = ToCp936(utf8);
  if (bytes.empty() && !utf8.empty()) bytes = utf8;
  size_t n = bytes.size() < size ? bytes.size() : size;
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

}  // namespace fakemcu
