/*
 * Converts text between UTF-8 and CP936 through iconv, as whole strings or fixed-size byte fields.
 * Convert serves both directions and leaves either the full result or nothing. The lossy writer
 * and the field reader try the whole text first and go character by character only when that
 * fails.
 */
#include "text_cp936.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The view in must not point into out, which is cleared before in is read.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buffer(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means the buffer is full: iconv has moved src past what it converted and that
      // output is already appended, so the next round goes on from there.
      if (errno == E2BIG) continue;
      ok = false;  // EILSEQ or EINVAL: a character that does not convert, or a cut sequence
      break;
    }
  }
  if (ok) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
  }
  iconv_close(cd);
  if (!ok) out.clear();
  return ok;
}

}  // namespace

bool Utf8ToCp936(std::string_view utf8, std::string& cp936) { return Convert("CP936", "UTF-8", utf8, cp936); }
bool Cp936ToUtf8(std::string_view cp936, std::string& utf8) { return Convert("UTF-8", "CP936", cp936, utf8); }

std::string ToCp936(std::string_view utf8) {
  std::string out;
  Utf8ToCp936(utf8, out);
  return out;
}

std::string ToUtf8(std::string_view cp936) {
  std::string out;
  Cp936ToUtf8(cp936, out);
  return out;
}

std::string ToCp936Lossy(std::string_view utf8) {
  std::string out;
  if (Utf8ToCp936(utf8, out)) return out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end goes byte by byte: a final E4 B8 asks for three bytes, so each
    // of the two becomes its own '?'.
    if (i + len > utf8.size()) len = 1;
    std::string piece;
    if (Utf8ToCp936(utf8.substr(i, len), piece)) out += piece;
    else out += '?';
    i += len;
  }
  return out;
}

bool PutCp936Field(uint8_t* field, size_t fieldSize, std::string_view utf8) {
  if (!field || fieldSize == 0) return false;
  // Zeroing first provides both the terminating NUL and the empty field left on failure: with
  // fieldSize 8, at most 7 converted bytes are copied.
  memset(field, 0, fieldSize);
  std::string bytes;
  if (!Utf8ToCp936(utf8, bytes)) return false;
  if (bytes.size() + 1 > fieldSize) return false;
  memcpy(field, bytes.data(), bytes.size());
  return true;
}

std::string GetCp936Field(const uint8_t* field, size_t fieldSize) {
  if (!field) return {};
  size_t n = 0;
  while (n < fieldSize && field[n] != 0) ++n;
  std::string_view raw(reinterpret_cast<const char*>(field), n);
  std::string out;
  if (Cp936ToUtf8(raw, out)) return out;
  // Convert piece by piece, replacing what does not convert.
  out.clear();
  size_t i = 0;
  while (i < raw.size()) {
    const auto c = static_cast<unsigned char>(raw[i]);
    const size_t len = (c >= 0x81 && c <= 0xFE && i + 1 < raw.size()) ? 2 : 1;
    std::string piece;
    if (Cp936ToUtf8(raw.substr(i, len), piece)) out += piece;
    else out += '?';
    i += len;
  }
  return out;
}

size_t Cp936BoundedLength(std::string_view cp936, size_t maxBytes) {
  size_t i = 0;
  while (i < cp936.size()) {
    const auto c = static_cast<unsigned char>(cp936[i]);
    const size_t len = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
    // With maxBytes 2, 'A' followed by D6 D0 gives 1, since the pair would end at 3. A final lead
    // byte without its partner is left out too.
    if (i + len > maxBytes || i + len > cp936.size()) break;
    i += len;
  }
  return i;
}
