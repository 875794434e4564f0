// Pieces every transfer shares: the library's settings (waits and caps, adjustable by hosts and
// tests), the last error text, an owned connection, an owned file descriptor and the temporary
// target through which every download reaches its file.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tcp_stream.h"
#include "unique_fd.h"
#include "win32_types.h"

struct FileRelaySettings {
  DWORD replyWaitSeconds = 10;     // wait for a server's answer to a request
  DWORD inactivitySeconds = 60;    // silence that fails a download's data phase
  TcpStreamTimings stream;         // waits of the framed stream (msPerSecond scales the two above)
  uint64_t wbPageCap = 64ull << 20;  // largest whiteboard page body taken over HTTP
  DWORD httpConnectTimeoutMs = 10000;
  DWORD httpLowSpeedSeconds = 30;  // an HTTP body slower than 1 byte/s for this long fails
};

// The settings new transfers take; change them before starting transfers.
FileRelaySettings& FileRelay_Settings();

// Last error of a start on the calling thread (a log line goes to standard error too).
void FileRelay_SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
const std::string& FileRelay_GetError();
void FileRelay_ClearError();

struct TcpStreamDeleter {
  void operator()(CTcpStream* stream) const {
    CTcpStream* p = stream;
    TcpStream_Destroy(&p);
  }
};
using TcpStreamPtr = std::unique_ptr<CTcpStream, TcpStreamDeleter>;

// A connected kind-2 stream with the library's timings, or null.
TcpStreamPtr ConnectStream(const std::string& host, WORD port);
// Waits for one reply frame (replyWaitSeconds); its length, 0 on failure.
DWORD ReceiveReply(CTcpStream* stream, uint8_t* buffer, DWORD size);


// Opens a regular file for reading (symbolic links followed, as a user's file may be one);
// size gets its length. Refuses what is not a regular file.
CUniqueFd OpenSourceFile(const std::string& path, uint64_t* size, std::string* error);
// read() that retries on EINTR; -1 on error.
long ReadSome(int fd, void* buffer, size_t length);

// The mode a file this process creates gets: 0666 less the process's umask.
mode_t NewFileMode();

// A file written beside its target under a unique name (O_EXCL, O_NOFOLLOW, 0600) and renamed onto
// the target by Commit with the mode of a newly created file (NewFileMode); removed when destroyed
// uncommitted. The target is untouched until Commit.
class CTempTarget {
 public:
  CTempTarget() = default;
  ~CTempTarget() { Discard(); }
  CTempTarget(const CTempTarget&) = delete;
  CTempTarget& operator=(const CTempTarget&) = delete;

  bool Create(const std::string& target, std::string* error);
  int Fd() const { return m_fd.Get(); }
  const std::string& TempPath() const { return m_temp; }
  bool IsOpen() const { return m_fd.IsOpen(); }
  // Writes all of data at the end of the file. Every kWritebackStep bytes it asks the kernel to
  // start writing the new part back, so the flush in Commit finds little left to wait for and the
  // disk works while the next bytes arrive from the network.
  bool Append(const void* data, size_t length);
  // Empties the file to be written again from its start (a redirected request).
  bool Rewind();
  // Flushes, closes and renames onto the target (replacing it); false leaves the target alone.
  bool Commit();
  void Discard();
  // The errno value of the step that failed last (creating, writing, flushing, renaming); 0: none.
  int Error() const { return m_error; }

 private:
  bool Failed();  // keeps errno as the error; false
  CUniqueFd m_fd;
  std::string m_target;
  std::string m_temp;
  uint64_t m_written = 0;
  uint64_t m_writebackStart = 0;
  int m_error = 0;
};

// How many appended bytes of a temporary target are handed to writeback at a time.
constexpr uint64_t kWritebackStep = 256 * 1024;

// A name beside path that no file has yet: path + "." + process id + "-" + counter + "-" + time +
// suffix. The caller creates it with O_EXCL (and tries another name if that fails).
std::string UniqueSiblingName(const std::string& path, const char* suffix);

// Percent of done over total, computed in floating point and truncated (100 for total 0).
int PercentOf(uint64_t done, uint64_t total);
