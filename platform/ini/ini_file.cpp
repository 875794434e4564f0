/*
 * Reads, edits and writes ini files line by line, with the Win32 profile calls built on top. Load
 * turns each line into a record that holds its text beside the parsed section, key and value.
 * Lookups use the parsed parts while Text and Save use the text, so comments and the spacing of
 * untouched entries survive, and an edit has to set both alike. The profile functions load the
 * file anew on each call and keep nothing in between.
 */
#include "ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "thread_util.h"

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Folds the letters A to Z only, whatever the locale; other bytes, such as those of accented
// letters in UTF-8, must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool CIniFile::Load(const std::string& path, int* errorNumber) {
  m_lines.clear();
  auto fail = [errorNumber](int error) {
    if (errorNumber) *errorNumber = error;
    return false;
  };
  // A folder of that name opens as a stream that reads nothing: it is no file to read.
  struct stat st {};
  // A missing file counts as an empty one, so that a first Set and Save can create it. Other
  // errors are failures, because saving after them would replace content that was not read.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? true : fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // A stream need not set errno when it fails to open; cleared here, it cannot pass on an older
  // error, and EIO stands in when it is still 0.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno == ENOENT ? true : fail(errno ? errno : EIO);
  std::string raw;
  std::string current;
  bool first = true;
  while (std::getline(in, raw)) {
    if (first && raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);  // UTF-8 mark
    first = false;
    // The stored text loses its carriage return, so a file with CRLF line ends is saved with LF.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.text = raw;
    std::string t = Trim(raw);
    // Text after the bracket is allowed: "[Login] ; note" opens the section "Login". The line's
    // text still keeps the note.
    if (!t.empty() && t.front() == '[' && t.find(']') != std::string::npos) {
      line.kind = Line::Section;
      line.section = Trim(std::string_view(t).substr(1, t.find(']') - 1));
      current = line.section;
    } else if (!t.empty() && t.front() != ';' && t.front() != '#' && t.find('=') != std::string::npos) {
      line.kind = Line::Key;
      line.section = current;
      // The first '=' divides the line: "url = a=b" gives the key "url" and the value "a=b". A ';'
      // after the value is part of the value.
      line.key = Trim(std::string_view(t).substr(0, t.find('=')));
      line.value = Trim(std::string_view(t).substr(t.find('=') + 1));
    } else {
      line.section = current;
    }
    m_lines.push_back(std::move(line));
  }
  // Reaching the end also puts the stream in a failed state, so bad() is asked, which tells a read
  // error apart.
  return in.bad() ? fail(EIO) : true;
}

std::string CIniFile::Text() const {
  std::string out;
  for (const Line& l : m_lines) {
    out += l.text;
    // Each line gets its newline, so a file that lacked one at its end gains it.
    out += '\n';
  }
  return out;
}

bool CIniFile::Save(const std::string& path, std::string* error, int* errorNumber) const {
  auto fail = [&](const char* step) {
    if (error) *error = std::string(step) + " " + path + ": " + std::strerror(errno);
    if (errorNumber) *errorNumber = errno;
    return false;
  };
  // The temporary file lies beside the target because rename cannot cross file systems. The rename
  // swaps the whole file at once, so a reader sees the old content or the new, not a mixture.
  std::string tmp = path + ".tmp-XXXXXX";
  // mkstemp writes the chosen name into its argument, which must be a changeable, zero-terminated
  // buffer.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());  // created 0600
  if (fd < 0) return fail("cannot create a temporary file for");
  std::string text = Text();
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink may change errno, which fail reads for its message, so it is kept and put
      // back.
      int e = errno;
      ::close(fd);
      ::unlink(name.data());
      errno = e;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that a crash does not leave the target's name on an
  // unfinished file. The result has mode 0600 whatever the replaced file had.
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(name.data());
    errno = e;
    return fail("cannot finish");
  }
  ::close(fd);
  if (::rename(name.data(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(name.data());
    errno = e;
    return fail("cannot replace");
  }
  return true;
}

long CIniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].kind == Line::Section && SameText(m_lines[i].section, section)) return static_cast<long>(i);
  return -1;
}

// Goes by the section recorded with each key, so a section that appears in two blocks is searched
// in both. Of duplicate keys the first in the file wins.
long CIniFile::FindKey(std::string_view section, std::string_view key) const {
  for (size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].kind == Line::Key && SameText(m_lines[i].section, section) && SameText(m_lines[i].key, key))
      return static_cast<long>(i);
  return -1;
}

bool CIniFile::Get(std::string_view section, std::string_view key, std::string& value) const {
  long i = FindKey(section, key);
  // value keeps what it held when the key is absent.
  if (i < 0) return false;
  value = m_lines[static_cast<size_t>(i)].value;
  return true;
}

void CIniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  Line line;
  line.kind = Line::Key;
  line.key = std::string(key);
  // Trimmed as Load would do it, so that Get gives the same value before and after a save.
  line.value = Trim(value);
  line.text = line.key + "=" + line.value;
  long i = FindKey(section, key);
  if (i >= 0) {
    line.section = m_lines[static_cast<size_t>(i)].section;
    line.key = m_lines[static_cast<size_t>(i)].key;  // keep the file's spelling
    line.text = line.key + "=" + line.value;
    m_lines[static_cast<size_t>(i)] = std::move(line);
    return;
  }
  long s = FindSection(section);
  if (s < 0) {
    // Sets the new section apart with a blank line, unless the file is empty or already ends with
    // one.
    if (!m_lines.empty() && !Trim(m_lines.back().text).empty()) m_lines.push_back(Line{});
    Line header;
    header.kind = Line::Section;
    header.section = std::string(section);
    header.text = "[" + header.section + "]";
    m_lines.push_back(header);
    line.section = header.section;
    m_lines.push_back(std::move(line));
    return;
  }
  line.section = m_lines[static_cast<size_t>(s)].section;
  // After the section's last key (blank lines and comments at its end stay after the new key).
  size_t at = static_cast<size_t>(s) + 1;
  // With the header at index 4, keys at 5 and 7 and a blank line at 8, the new key goes in at 8,
  // before the blank. A section without keys takes it right below its header.
  for (size_t j = at; j < m_lines.size() && m_lines[j].kind != Line::Section; ++j)
    if (m_lines[j].kind == Line::Key) at = j + 1;
  m_lines.insert(m_lines.begin() + static_cast<long>(at), std::move(line));
}

void CIniFile::Remove(std::string_view section, std::string_view key) {
  // An empty key means the whole section: its first block goes, from the header up to the next
  // header, with the comments in it.
  if (!key.empty()) {
    long i = FindKey(section, key);
    if (i >= 0) m_lines.erase(m_lines.begin() + i);
    return;
  }
  long s = FindSection(section);
  if (s < 0) return;
  size_t end = static_cast<size_t>(s) + 1;
  while (end < m_lines.size() && m_lines[end].kind != Line::Section) ++end;
  m_lines.erase(m_lines.begin() + s, m_lines.begin() + static_cast<long>(end));
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* out, DWORD size,
                              const char* file) {
  // With size 0 the size - 1 below would wrap round to a huge number.
  if (!out || size == 0) return 0;
  std::string value = GetPrivateProfileString(section, key, defaultValue, file);
  size_t n = Utf8PrefixLength(value, size - 1);
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

std::string GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, const char* file) {
  std::string value;
  CIniFile ini;
  // A null section or key gives the default, where Win32 would list names. A key that is present
  // but empty gives "", not the default.
  if (section && key && file && ini.Load(file) && ini.Get(section, key, value)) return value;
  return defaultValue ? defaultValue : "";
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
  std::string value = GetPrivateProfileString(section, key, nullptr, file);
  const char* p = value.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // Looks past one sign for a digit: "-5" and "12abc" are read as -5 and 12, while "abc", "-" and
  // an empty or absent value give the default.
  const char* digits = p + ((*p == '-' || *p == '+') ? 1 : 0);
  if (*digits < '0' || *digits > '9') return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(std::strtol(p, nullptr, 10));
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !file) return FALSE;
  CIniFile ini;
  if (!ini.Load(file)) return FALSE;
  // As in Win32, a null key removes the section and a null value removes the key. Removing what is
  // not there still saves the file and returns TRUE.
  if (!key) ini.Remove(section);
  else if (!value) ini.Remove(section, key);
  else ini.Set(section, key, value);
  return ini.Save(file) ? TRUE : FALSE;
}
