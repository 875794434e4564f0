/*
 * Cuts, searches, edits and formats UTF-8 text by byte position. Signed lengths and positions from
 * callers are first clamped to the text; for cuts they then move to a character boundary, ends
 * through Utf8PrefixLength and the start of Mid through BoundaryAtOrBelow. Searches compare plain
 * bytes and give -1 when nothing is found. Format and AppendFormat both rest on FormatV, which
 * measures the result before it writes.
 */
#include "afx_string.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "thread_util.h"

namespace {
// The largest boundary at or below pos (pos itself when it is the start of a character).
size_t BoundaryAtOrBelow(const std::string& s, size_t pos) {
  // Returning here keeps s[pos] within the text. Below the end, bytes of the form 10xxxxxx are
  // stepped over: in the bytes 61 C3 A9, position 2 becomes 1.
  if (pos >= s.size()) return s.size();
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}
// Negative values are caught before the cast, which would turn -1 into a huge size.
size_t Clamp(int v, size_t hi) { return v <= 0 ? 0 : std::min(static_cast<size_t>(v), hi); }
}  // namespace

CString CString::Left(int n) const {
  return CString(m_s.substr(0, Utf8PrefixLength(m_s, Clamp(n, m_s.size()))));
}

CString CString::Right(int n) const {
  // Counted from the end and then only moved forward, so the result may be shorter than n but
  // never longer.
  size_t start = m_s.size() - Clamp(n, m_s.size());
  // Move forward to the next character start so no partial character leads the result.
  while (start < m_s.size() && (static_cast<unsigned char>(m_s[start]) & 0xC0) == 0x80) ++start;
  return CString(m_s.substr(start));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int n) const {
  size_t start = BoundaryAtOrBelow(m_s, Clamp(first, m_s.size()));
  std::string rest = m_s.substr(start);
  return CString(rest.substr(0, Utf8PrefixLength(rest, Clamp(n, rest.size()))));
}

void CString::Truncate(int n) { m_s.resize(Utf8PrefixLength(m_s, Clamp(n, m_s.size()))); }

int CString::Find(char c, int start) const {
  size_t p = m_s.find(c, Clamp(start, m_s.size()));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const {
  size_t p = m_s.find(sub ? sub : "", Clamp(start, m_s.size()));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char c) const {
  size_t p = m_s.rfind(c);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Replace(const char* from, const char* to) {
  if (!from || !*from) return 0;
  std::string f(from), t(to ? to : "");
  int count = 0;
  // The search resumes behind the inserted text, so a replacement that contains from is not
  // replaced again: "a" to "aa" turns "aba" into "aabaa" with count 2.
  for (size_t p = m_s.find(f); p != std::string::npos; p = m_s.find(f, p + t.size())) {
    m_s.replace(p, f.size(), t);
    ++count;
  }
  return count;
}

void CString::TrimLeft() {
  size_t i = 0;
  while (i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[i]))) ++i;
  m_s.erase(0, i);
}

void CString::TrimRight() {
  while (!m_s.empty() && std::isspace(static_cast<unsigned char>(m_s.back()))) m_s.pop_back();
}

void CString::MakeUpper() {
  for (char& c : m_s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void CString::MakeLower() {
  for (char& c : m_s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

int CString::CompareNoCase(const char* o) const {
  CString a(*this), b(o);
  a.MakeLower();
  b.MakeLower();
  return a.Compare(b);
}

void CString::FormatV(const char* fmt, va_list args) {
  va_list copy;
  // The measuring call uses up its argument list, so it gets a copy and args stays fresh for the
  // writing call.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) { m_s.clear(); return; }
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
  m_s.assign(buf.data(), static_cast<size_t>(n));
}

void CString::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

void CString::AppendFormat(const char* fmt, ...) {
  CString more;
  va_list args;
  va_start(args, fmt);
  more.FormatV(fmt, args);
  va_end(args);
  m_s += more.m_s;
}

void CopyTextBounded(char* dest, size_t size, std::string_view text) {
  if (!dest || size == 0) return;
  // One byte is kept for the terminator: with size 3, a one-byte character followed by a two-byte
  // one leaves just the first.
  size_t n = Utf8PrefixLength(text, size - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}
