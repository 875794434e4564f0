#include "log_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "paths.h"
#include "system_error_text.h"
#include "thread_util.h"

namespace {

// The most an entry adds to its message: the audio style's time line (24 characters and CR LF),
// or the reference style's time, TAB and CR LF.
constexpr size_t kEntryFrameBytes = 32;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

CLogWriter::CLogWriter(int flags, int level, const char* fileName, bool append, LogStyle style)
    : m_level(level), m_style(style) {
  if (fileName) {
    m_fileName = fileName;
    m_hasName = true;
    m_append = append;
  }
  SetFlags(flags);
}

CLogWriter::CLogWriter(const LogTag& tag)
    : CLogWriter(tag.flags, tag.level, tag.fileName ? (GetAppDataDir() + tag.fileName).c_str() : nullptr, false,
                 tag.style) {
  m_tag = tag.name ? tag.name : "";
  m_prefixLines = tag.prefixLines;
}

CLogWriter::~CLogWriter() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CloseFile();
}

void CLogWriter::SetDebuggerStream(FILE* stream) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_debugger = stream ? stream : stderr;
}

CLogWriter::LineSink CLogWriter::SetSink(LineSink sink) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  LineSink old = std::move(m_sink);
  m_sink = std::move(sink);
  return old;
}

bool CLogWriter::IsFileOpen() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_fd >= 0;
}

void CLogWriter::SetFlags(int flags) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_flags = flags;
  m_toDebugger = (flags & LOG_TO_DEBUGGER) != 0;
  if (!(flags & LOG_TO_FILE)) {
    CloseFile();
    m_toFile = false;
  } else if (!m_toFile) {
    Open();
  }
  // Standard output is the process's console; nothing to allocate.
  m_toConsole = (flags & LOG_TO_CONSOLE) != 0;
}

void CLogWriter::SetFileName(const char* name, bool append) {
  if (!name) return;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CloseFile();
  m_toFile = false;
  m_fileName = name;
  m_hasName = true;
  m_append = append;
  if (m_flags & LOG_TO_FILE) Open();
}

void CLogWriter::SetLevel(int level) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_level = level;
}

void CLogWriter::CloseFile() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void CLogWriter::Open() {
  if (!m_hasName) {
    m_toDebugger = true;
    m_toFile = false;
    Log(0, "Error opening log file\n");
    return;
  }
  m_toFile = true;
  m_lastTimeLine = 0;
  // Without append the file is begun afresh; with append too when it has grown to its size.
  struct stat st {};
  const bool full =
      m_append && ::stat(m_fileName.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) >= m_rotateBytes;
  if (!m_append || full) {
    const std::string backup = m_fileName + ".bak";
    ::unlink(backup.c_str());
    ::rename(m_fileName.c_str(), backup.c_str());
  }
  // Every write goes to the end of the file, also after a fresh start: a program may point its
  // standard error at the same file, and neither writer overwrites the other's lines.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND | (m_append ? 0 : O_TRUNC);
  m_fd = ::open(m_fileName.c_str(), flags, 0644);
  if (m_fd < 0) {
    m_toDebugger = true;
    m_toFile = false;
    Log(0, "Error opening log file %s\n", m_fileName.c_str());
  }
}

void CLogWriter::SetReopenHook(ReopenHook hook) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_reopenHook = std::move(hook);
}

void CLogWriter::SetRotateBytes(uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_rotateBytes = bytes;
}

void CLogWriter::RotateWhenFull(size_t coming) {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size <= 0) return;
  if (static_cast<uint64_t>(st.st_size) + coming <= m_rotateBytes) return;
  BeginAfresh();
}

void CLogWriter::BeginAfresh() {
  // Another writer of the same file (a second terminal on the same folder) may begin it afresh at
  // the same moment. Under an flock of the full file, only a writer that still finds its file under
  // the name renames it; one that finds another file there (or none) goes on in that file, so a
  // ".bak" just made is never replaced by the new file.
  ::flock(m_fd, LOCK_EX);
  struct stat mine {}, named {};
  if (::fstat(m_fd, &mine) == 0 && ::stat(m_fileName.c_str(), &named) == 0 && SameFile(mine, named)) {
    const std::string backup = m_fileName + ".bak";
    ::unlink(backup.c_str());
    ::rename(m_fileName.c_str(), backup.c_str());
  }
  ::flock(m_fd, LOCK_UN);
  CloseFile();
  m_lastTimeLine = 0;  // the new file begins with a time line of its own
  m_fd = ::open(m_fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND, 0644);
  if (m_fd < 0) {
    const int error = errno;
    m_toFile = false;
    m_toDebugger = true;
    Log(0, "Error opening log file %s: %s\n", m_fileName.c_str(), std::strerror(error));
    return;
  }
  if (m_reopenHook) m_reopenHook(m_fd);
}

bool CLogWriter::AppendWhole(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_lostError = n < 0 ? errno : EIO;
      // The part that went in is taken out again (every write lands at the end, so it ends where
      // the file ends now): the file ends with a whole line, and the next entry begins a line.
      if (done > 0) {
        const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
        if (end >= static_cast<off_t>(done)) (void)!::ftruncate(m_fd, end - static_cast<off_t>(done));
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string CLogWriter::LostEntriesLine(const char* stamp) const {
  if (m_lostEntries == 0) return {};
  char message[256];
  std::snprintf(message, sizeof message, "日志有 %u 行没有写入: %s (%s)\n", m_lostEntries,
                SystemErrorText(m_lostError).c_str(), std::strerror(m_lostError));
  // The audio style's line runs under the time line before it, as its other messages do.
  if (m_style == LogStyle::Audio) return message;
  return m_style == LogStyle::Reference ? std::string(stamp) + "\t" + message + "\r\n" : std::string(message);
}

std::string CLogWriter::FormatEntry(const std::string& message, time_t now, const char* stamp) {
  std::string entry;
  if (m_style == LogStyle::Reference) {
    entry.reserve(message.size() + kEntryFrameBytes);
    entry.append(stamp).append("\t").append(message).append("\r\n");
  } else if (m_style == LogStyle::Plain) {
    entry = message;
    if (entry.empty() || entry.back() != '\n') entry.push_back('\n');
  } else {
    if (now != m_lastTimeLine) {
      m_lastTimeLine = now;
      entry.append(stamp).append("\r\n");
    }
    entry.append(message);
  }
  return entry;
}

void CLogWriter::Emit(const std::string& text, const std::string& fileFirst) {
  if (text.empty()) return;
  if (m_toDebugger) {
    fwrite(text.data(), 1, text.size(), m_debugger);
    fflush(m_debugger);
  }
  if (m_toConsole) {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
  }
  if (m_toFile && m_fd >= 0) {
    if (fileFirst.empty() ? AppendWhole(text) : AppendWhole(fileFirst + text)) {
      m_lostEntries = 0;
    } else {
      ++m_lostEntries;
      // A time line that did not reach the file is written again with the next entry.
      if (m_style == LogStyle::Audio) m_lastTimeLine = 0;
    }
  }
}

void CLogWriter::Log(int level, const char* format, ...) {
  if (level > m_level) return;
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void CLogWriter::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void CLogWriter::WriteV(const char* format, va_list args) {
  // One byte more than kept, so that the cut can see whether a character runs past the limit.
  char body[kMaxMessage + 2];
  va_list copy;
  va_copy(copy, args);
  const int n = vsnprintf(body, sizeof body, format, copy);
  va_end(copy);
  std::string message = n < 0 ? std::string() : std::string(body);
  message.resize(Utf8PrefixLength(message, kMaxMessage));

  const time_t now = time(nullptr);
  char stamp[32] = {0};
  tm local{};
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &local);  // the 24-character ctime text

  // One lock and one write per entry: entries from several threads never interleave.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_sink) {
    m_sink(message);
    return;
  }
  if (m_prefixLines) message.insert(0, m_tag + ": ");
  std::string fileFirst;
  if (m_toFile && m_fd >= 0) {
    // The line about entries lost goes in with the first entry the file takes again, in the same
    // write: both or neither.
    fileFirst = LostEntriesLine(stamp);
    RotateWhenFull(fileFirst.size() + message.size() + kEntryFrameBytes);
  }
  Emit(FormatEntry(message, now, stamp), fileFirst);
}
