#include "rec_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace {

class CPosixRecFile final : public IRecFile {
 public:
  CPosixRecFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  ~CPosixRecFile() override { ::close(m_fd); }

  int Append(const void* data, size_t length) override { return WriteAt(Size(), data, length); }

  int WriteAt(uint64_t offset, const void* data, size_t length) override {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
      const ssize_t n = ::pwrite(m_fd, p, length, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      p += n;
      offset += static_cast<uint64_t>(n);
      length -= static_cast<size_t>(n);
    }
    return 0;
  }

  int Truncate(uint64_t length) override {
    return ::ftruncate(m_fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
  }

  int Sync() override { return ::fdatasync(m_fd) == 0 ? 0 : errno; }

  uint64_t Size() const override {
    struct stat st{};
    return ::fstat(m_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }

  std::optional<uint64_t> FreeSpace() const override {
    struct statvfs vfs{};
    if (::fstatvfs(m_fd, &vfs) != 0) return std::nullopt;
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }

  const std::string& Path() const override { return m_path; }

 private:
  int m_fd;
  std::string m_path;
};

}  // namespace

std::unique_ptr<IRecFile> CPosixRecFileFactory::CreateNew(const std::string& path, int& err) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  err = 0;
  return std::make_unique<CPosixRecFile>(fd, path);
}

CPosixRecFileFactory& CPosixRecFileFactory::Instance() {
  static CPosixRecFileFactory factory;
  return factory;
}
