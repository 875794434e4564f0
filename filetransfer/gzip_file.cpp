/*
 * Packs a named file into gzip or unpacks it, in pieces of 256 KiB, so memory use does not grow
 * with the file. Convert opens both files and hands the descriptors to the derived class's Run,
 * which loops over read, zlib and write. Run returns 1 for bad data and throws for read, write or
 * zlib setup failures. Convert alone closes and removes the target, so Run need not clean it up.
 */
#include "gzip_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "transfer_support.h"

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr int kGzipWindow = 15 + 16;  // zlib: a gzip container around the deflate stream
constexpr int kOsByte = 11;

// error: the errno value of a read or write that failed (0: zlib failed).
[[noreturn]] void ThrowOperationError(int error = 0) {
  throw CZipException("problem with zipping/unzipping operation : 1", error);
}

}  // namespace

// The text is copied, cut to 127 characters if longer, because Convert passes a local buffer that
// is gone when the exception is caught.
CZipException::CZipException(const char* message, int error) : m_error(error) {
  snprintf(m_message, sizeof(m_message), "%s", message ? message : "");
}

CGzipFile::CGzipFile(const char* source, const char* operation) : m_source(source ? source : ""), m_operation(operation) {}

void CGzipFile::Convert(const char* target) {
  // Only the spelling is compared. Another path to the same file passes here, but O_EXCL then
  // refuses it because the file exists.
  if (!target || m_source == target) throw CZipException("target name must be different than source name");
  // Opened before the target, so a missing source leaves no empty target behind.
  CUniqueFd source(open(m_source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.IsOpen()) throw CZipException("unable to open source file");
  CUniqueFd out(open(target, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.IsOpen()) throw CZipException("unable to create target file", errno);
  int result = 1;
  try {
    result = Run(source.Get(), out.Get());
  } catch (...) {
    out.Reset();
    unlink(target);  // created new by this call: nothing of value is lost
    throw;
  }
  if (result != 0) {
    out.Reset();
    unlink(target);
    char message[64];
    snprintf(message, sizeof(message), "problem while %s file", m_operation);
    throw CZipException(message);
  }
  // Closed by hand because close can still report a failed write. Release gives up ownership
  // first, so the descriptor is not closed twice.
  if (close(out.Release()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int error = errno;
    unlink(target);
    ThrowOperationError(error);
  }
}

CGzipCompressor::CGzipCompressor(const char* source, int level) : CGzipFile(source, "zipping"), m_level(level) {}

int CGzipCompressor::Run(int sourceFd, int targetFd) {
  z_stream zs{};
  if (deflateInit2(&zs, m_level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) ThrowOperationError();
  const size_t slash = m_source.rfind('/');
  // For "/tmp/a/page1.bmp" this is "page1.bmp". zlib keeps only pointers to the header and the
  // name, so both must live until deflate has written them.
  std::string name = slash == std::string::npos ? m_source : m_source.substr(slash + 1);
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name.data());
  header.os = kOsByte;
  header.time = 0;
  deflateSetHeader(&zs, &header);
  std::vector<unsigned char> in(kChunk), out(kChunk);
  bool ok = true;
  int ioErrno = 0;
  int flush = Z_NO_FLUSH;
  do {
    const long n = ReadSome(sourceFd, in.data(), in.size());
    if (n < 0) {
      ioErrno = errno;
      ok = false;
      break;
    }
    // A read of 0 bytes is the end of the source and asks deflate to finish. An empty source also
    // gets this pass and becomes a valid gzip file.
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(n);
    // A completely filled output buffer means deflate may hold more, so it is called again until
    // it leaves room.
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, flush);
      // Cleared so that a write failing without an errno is reported as EIO, not as a stale value
      // or as 0, which stands for a zlib failure.
      errno = 0;
      if (!WriteAll(targetFd, out.data(), out.size() - zs.avail_out)) {
        ioErrno = errno != 0 ? errno : EIO;
        ok = false;
        break;
      }
    } while (zs.avail_out == 0);
  } while (ok && flush != Z_FINISH);
  deflateEnd(&zs);
  if (!ok) ThrowOperationError(ioErrno);
  return 0;
}

CGzipDecompressor::CGzipDecompressor(const char* source, uint64_t maxOutput)
    : CGzipFile(source, "unzipping"), m_maxOutput(maxOutput) {}

int CGzipDecompressor::Run(int sourceFd, int targetFd) {
  z_stream zs{};
  if (inflateInit2(&zs, kGzipWindow) != Z_OK) ThrowOperationError();
  // The header's stored name is not asked for: the target is the caller's choice alone.
  std::vector<unsigned char> in(kChunk), out(kChunk);
  uint64_t produced = 0;
  bool ioError = false, bad = false;
  int ioErrno = 0;
  bool atMemberEnd = false;  // the last inflate ended a whole gzip member
  bool outputFull = false;   // the last inflate may hold more output
  for (;;) {
    // New input is read only when the old is used up and no output is pending. One input piece
    // that unpacks to 1 MiB takes at least four passes through the output buffer.
    if (zs.avail_in == 0 && !outputFull) {
      const long n = ReadSome(sourceFd, in.data(), in.size());
      if (n < 0) {
        ioError = true;
        ioErrno = errno;
        break;
      }
      if (n == 0) break;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(n);
    }
    // The reset waits until more input is there. At a clean end of file the flag therefore stays
    // true, and the result below counts as success.
    if (atMemberEnd) {
      // Another gzip member follows, as gzip -dc also accepts.
      inflateReset(&zs);
      atMemberEnd = false;
    }
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // Z_BUF_ERROR is tolerated: it comes when the last pass filled the buffer exactly and nothing
    // was left. The next round then reads on.
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      bad = true;  // not gzip, or corrupted
      break;
    }
    const size_t have = out.size() - zs.avail_out;
    produced += have;
    // Tested before the write, so the piece that crosses the limit is not written; exactly
    // m_maxOutput bytes are still accepted.
    if (produced > m_maxOutput) {
      bad = true;
      break;
    }
    errno = 0;
    if (!WriteAll(targetFd, out.data(), have)) {
      ioError = true;
      ioErrno = errno != 0 ? errno : EIO;
      break;
    }
    outputFull = zs.avail_out == 0;
    if (rc == Z_STREAM_END) {
      atMemberEnd = true;
      outputFull = false;
    }
  }
  inflateEnd(&zs);
  if (ioError) ThrowOperationError(ioErrno);
  // A stream that ends inside a member (truncated) or never began is bad data.
  return (!bad && atMemberEnd) ? 0 : 1;
}
