/*
 * Converts text between CP936 and UTF-8 with different strictness each way. Decoding yields a
 * result even for damaged input, while encoding fails as a whole when the text has no CP936 form.
 */
#include "wire_text.h"

#include <algorithm>
#include <cstring>

#include "secure_wipe.h"
#include "text_cp936.h"

std::string DecodeCp936Lenient(std::string_view raw, bool* repaired) {
  std::string out;
  if (repaired) *repaired = false;
  // Valid text is done here; the loop below runs only when the whole conversion fails.
  if (Cp936ToUtf8(raw, out)) return out;
  out.clear();
  size_t i = 0;
  while (i < raw.size()) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x81 && c <= 0xFE && i + 1 >= raw.size()) {
      if (repaired) *repaired = true;  // a half character at the end: dropped
      break;
    }
    size_t len = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
    std::string piece;
    if (Cp936ToUtf8(raw.substr(i, len), piece)) {
      out += piece;
      i += len;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      if (repaired) *repaired = true;
      // Only the lead byte is given up: 0x81 0x31 becomes U+FFFD followed by "1".
      i += 1;  // resynchronise on the next byte
    }
  }
  return out;
}

std::string GetWireName(const BYTE* field, size_t fieldSize, bool* repaired) {
  if (!field) {
    if (repaired) *repaired = false;
    return {};
  }
  size_t n = 0;
  while (n < fieldSize && field[n] != 0) ++n;
  return DecodeCp936Lenient(std::string_view(reinterpret_cast<const char*>(field), n), repaired);
}

long Cp936Length(std::string_view utf8) {
  std::string bytes;
  if (!Utf8ToCp936(utf8, bytes)) return -1;
  return static_cast<long>(bytes.size());
}

bool FitsCp936Field(std::string_view utf8, size_t fieldSize) {
  long n = Cp936Length(utf8);
  // The 1 is for the NUL: "abc" needs a field of 4 bytes.
  return n >= 0 && static_cast<size_t>(n) + 1 <= fieldSize;
}

bool PutCp936FieldCut(BYTE* field, size_t fieldSize, std::string_view utf8) {
  if (!field || fieldSize == 0) return false;
  std::memset(field, 0, fieldSize);
  std::string bytes;
  if (!Utf8ToCp936(utf8, bytes)) return false;
  // Stopping at fieldSize - 1 keeps the last zero from memset as the terminator.
  std::memcpy(field, bytes.data(), std::min(bytes.size(), fieldSize - 1));
  SecureWipe(bytes);
  return true;
}
