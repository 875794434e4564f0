/*
 * Holds the shared ground of the transfers: settings, a per-thread error text, connecting, reading
 * source files and writing targets. A download goes through a temporary target: Create opens a
 * file in the target's folder, Append fills it, Rewind empties it for another try, and Commit
 * flushes it and renames it into place. A failing step keeps its errno for the caller. Temporary
 * and sibling names draw on one atomic counter, so threads of this process don't pick the same
 * name.
 */
#include "transfer_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log_writer.h"

namespace {

// One text per thread: a message set on a transfer's own thread is not what the starting thread
// reads.
thread_local std::string t_lastError;
std::atomic<unsigned> g_tempCounter{0};

constexpr LogTag kFileRelayLog{"filerelay", LOG_TO_DEBUGGER, 1, nullptr, LogStyle::Reference, false};
CLogWriter& Log() { return TaggedLog<kFileRelayLog>(); }

}  // namespace

FileRelaySettings& FileRelay_Settings() {
  static FileRelaySettings settings;
  return settings;
}

void FileRelay_SetError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  t_lastError = text;
  Log().Log(1, "filerelay: %s", text);
}

const std::string& FileRelay_GetError() { return t_lastError; }
void FileRelay_ClearError() { t_lastError.clear(); }

TcpStreamPtr ConnectStream(const std::string& host, WORD port) {
  TcpStreamPtr stream(TcpStream_Create(2));
  if (!stream) return nullptr;
  stream->SetTimings(FileRelay_Settings().stream);
  if (!TcpStream_Connect(stream.get(), host.c_str(), port)) return nullptr;
  return stream;
}

DWORD ReceiveReply(CTcpStream* stream, uint8_t* buffer, DWORD size) {
  return TcpStream_ReceiveTimeout(stream, buffer, size, FileRelay_Settings().replyWaitSeconds);
}

CUniqueFd OpenSourceFile(const std::string& path, uint64_t* size, std::string* error) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, before fstat can refuse it.
  CUniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsOpen()) {
    *error = "cannot open \"" + path + "\": " + strerror(errno);
    return CUniqueFd();
  }
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "\"" + path + "\" is not a regular file";
    return CUniqueFd();
  }
  // Regular files never block; clear the flag so reads behave plainly.
  fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

long ReadSome(int fd, void* buffer, size_t length) {
  for (;;) {
    const ssize_t n = read(fd, buffer, length);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool CTempTarget::Failed() {
  // Must run before another call can change errno. EIO stands in for 0, so Error() is nonzero
  // after a failure kept here.
  m_error = errno != 0 ? errno : EIO;
  return false;
}

bool CTempTarget::Create(const std::string& target, std::string* error) {
  Discard();
  m_error = 0;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // Each attempt takes a new counter value, so a name already in use leads to a different one. An
  // error other than EEXIST would meet the next name too and ends the loop at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[96];
    snprintf(name, sizeof(name), ".filerelay-%d-%u-%ld.part", static_cast<int>(getpid()), g_tempCounter.fetch_add(1),
             static_cast<long>(time(nullptr)));
    const std::string temp = folder + name;
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      m_fd.Reset(fd);
      m_temp = temp;
      m_target = target;
      m_written = 0;
      m_writebackStart = 0;
      return true;
    }
    if (errno != EEXIST) {
      *error = "cannot create a file beside \"" + target + "\": " + strerror(errno);
      return Failed();
    }
  }
  *error = "cannot create a unique file beside \"" + target + "\"";
  errno = EEXIST;
  return Failed();
}

bool CTempTarget::Append(const void* data, size_t length) {
  if (!m_fd.IsOpen()) return false;
  // Cleared so that a failure which sets no errno is kept as EIO, not as a leftover value.
  errno = 0;
  if (!WriteAll(m_fd.Get(), data, length)) return Failed();
  m_written += length;
  // With appends of 100 KiB nothing happens at 100 and 200; at 300 KiB the range 0 to 300 is
  // handed over, and the next one follows at 600.
  if (m_written - m_writebackStart >= kWritebackStep) {
    // Only a hint: a file system without it still gets the full flush in Commit.
    sync_file_range(m_fd.Get(), static_cast<off64_t>(m_writebackStart),
                    static_cast<off64_t>(m_written - m_writebackStart), SYNC_FILE_RANGE_WRITE);
    m_writebackStart = m_written;
  }
  return true;
}

bool CTempTarget::Rewind() {
  if (!m_fd.IsOpen()) return false;
  // Truncating does not move the file offset; without the seek the next write would land at the
  // old offset and leave a gap of zeros before it.
  if (ftruncate(m_fd.Get(), 0) != 0 || lseek(m_fd.Get(), 0, SEEK_SET) != 0) return Failed();
  m_written = 0;
  m_writebackStart = 0;
  return true;
}

mode_t NewFileMode() {
  // The process's umask, read without changing it (umask() would, for every thread at once).
  mode_t mask = 022;
  if (FILE* status = fopen("/proc/self/status", "re")) {
    char line[256];
    while (fgets(line, sizeof(line), status)) {
      unsigned value = 0;
      if (sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    fclose(status);
  }
  // A umask of 022 gives 0644, one of 077 gives 0600.
  return 0666 & ~mask;
}

bool CTempTarget::Commit() {
  if (!m_fd.IsOpen()) return false;
  // Private while it is written; in place, the mode any file created in that folder gets.
  fchmod(m_fd.Get(), NewFileMode());
  // A file system that delays the allocation of its blocks tells a full disk only here.
  const bool flushed = fsync(m_fd.Get()) == 0 || errno == EINVAL;
  // Keeps the errno of fsync before the close below can change it.
  if (!flushed) Failed();
  m_fd.Reset();
  if (!flushed || rename(m_temp.c_str(), m_target.c_str()) != 0) {
    if (flushed) Failed();
    unlink(m_temp.c_str());
    m_temp.clear();
    return false;
  }
  // The file now bears the target's name; an empty m_temp leaves Discard nothing to remove.
  m_temp.clear();
  return true;
}

void CTempTarget::Discard() {
  m_fd.Reset();
  if (!m_temp.empty()) unlink(m_temp.c_str());
  m_temp.clear();
}

std::string UniqueSiblingName(const std::string& path, const char* suffix) {
  char tail[96];
  snprintf(tail, sizeof(tail), ".%d-%u-%ld%s", static_cast<int>(getpid()), g_tempCounter.fetch_add(1),
           static_cast<long>(time(nullptr)), suffix);
  return path + tail;
}

int PercentOf(uint64_t done, uint64_t total) {
  // An empty total counts as complete and avoids the division by zero. Otherwise 1 of 3 gives 33,
  // and done above total gives more than 100, so callers that can get there cap it.
  if (total == 0) return 100;
  return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}
