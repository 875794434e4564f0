#include "log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "paths.h"
#include "thread_util.h"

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
  if (!m_append) {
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

void CLogWriter::Emit(const std::string& text) {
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
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(m_fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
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
  std::string entry;
  if (m_style == LogStyle::Reference) {
    entry.reserve(message.size() + 32);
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
  Emit(entry);
}
