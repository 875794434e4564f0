/*
 * Gives the record writer files that report failures as errno values, in a real form and in one
 * that imitates a small disk. The real file tracks its own length and appends at that offset. The
 * limited file wraps another file and sends each change through Grow, which checks and updates a
 * byte total shared by all files of its factory. That total sits in a shared Disk, so files may
 * outlive the factory that made them.
 */
#include "rec_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

// The file's length is kept here: the file is this process's alone while it is recorded (created
// with O_EXCL, held under an exclusive lock), so only these calls change it.
class CPosixRecFile final : public IRecFile {
 public:
  CPosixRecFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {
    struct stat st{};
    m_size = ::fstat(m_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  ~CPosixRecFile() override { ::close(m_fd); }

  // After a failed write m_size includes the bytes that did arrive, so the next append lands
  // behind them unless the caller truncates first.
  int Append(const void* data, size_t length) override { return WriteAt(m_size, data, length); }

  int WriteAt(uint64_t offset, const void* data, size_t length) override {
    const auto* p = static_cast<const char*>(data);
    int err = 0;
    // pwrite may take only part of the data, so the loop goes on with the rest. A length of 0
    // succeeds without a system call.
    while (length > 0) {
      const ssize_t n = ::pwrite(m_fd, p, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 sets no errno, so it is reported as EIO; retrying it could loop forever.
      if (n <= 0) {
        err = n < 0 ? errno : EIO;
        break;
      }
      p += n;
      offset += static_cast<uint64_t>(n);
      length -= static_cast<size_t>(n);
      m_size = std::max(m_size, offset);  // a short write still lengthened the file
    }
    return err;
  }

  int Truncate(uint64_t length) override {
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) return errno;
    m_size = length;
    return 0;
  }

  int Sync() override { return ::fdatasync(m_fd) == 0 ? 0 : errno; }

  uint64_t Size() const override { return m_size; }

  std::optional<uint64_t> FreeSpace() const override {
    struct statvfs vfs{};
    if (::fstatvfs(m_fd, &vfs) != 0) return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 are 4096000 bytes. The cast
    // comes first so that the product is formed in 64 bits.
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }

  const std::string& Path() const override { return m_path; }

 private:
  int m_fd;
  std::string m_path;
  uint64_t m_size = 0;
};

}  // namespace

std::unique_ptr<IRecFile> CPosixRecFileFactory::CreateNew(const std::string& path, int& err) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the recorder.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close and unlink, which may overwrite errno. The unlink matters because a
    // leftover file would make the next attempt at this path fail with EEXIST.
    err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  err = 0;
  return std::make_unique<CPosixRecFile>(fd, path);
}

std::optional<uint64_t> CPosixRecFileFactory::FreeSpaceAt(const std::string& directory) {
  struct statvfs vfs{};
  if (::statvfs(directory.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

CPosixRecFileFactory& CPosixRecFileFactory::Instance() {
  static CPosixRecFileFactory factory;
  return factory;
}

struct CLimitedDiskRecFileFactory::Disk {
  mutable std::mutex lock;
  uint64_t capacity = 0;
  uint64_t used = 0;  // bytes of every file made, closed ones included (they stay on the disk)

  std::optional<uint64_t> Free(std::optional<uint64_t> real) const {
    std::lock_guard<std::mutex> guard(lock);
    // Clamped because the subtraction is unsigned: 120 used of 100 must give 0, not a huge number.
    // When the real figure is unknown, the pretend one stands alone.
    const uint64_t left = capacity - std::min(used, capacity);
    return real ? std::min(*real, left) : left;
  }
};

namespace {

class CLimitedDiskRecFile final : public IRecFile {
 public:
  // The size is read through m_real, as the parameter is empty after the move; this relies on
  // m_real being declared before m_size.
  CLimitedDiskRecFile(std::unique_ptr<IRecFile> real, std::shared_ptr<CLimitedDiskRecFileFactory::Disk> disk)
      : m_real(std::move(real)), m_disk(std::move(disk)), m_size(m_real->Size()) {}

  int Append(const void* data, size_t length) override { return Grow(m_size + length, [&] { return m_real->Append(data, length); }); }
  int WriteAt(uint64_t offset, const void* data, size_t length) override {
    // Overwriting does not grow the file: 20 bytes at offset 40 of a 100-byte file leave it at
    // 100.
    return Grow(std::max(m_size, offset + length), [&] { return m_real->WriteAt(offset, data, length); });
  }
  int Truncate(uint64_t length) override { return Grow(length, [&] { return m_real->Truncate(length); }); }
  int Sync() override { return m_real->Sync(); }
  uint64_t Size() const override { return m_real->Size(); }
  std::optional<uint64_t> FreeSpace() const override { return m_disk->Free(m_real->FreeSpace()); }
  const std::string& Path() const override { return m_real->Path(); }

 private:
  // Runs a change that leaves the file `newSize` bytes long, when the pretend disk holds it.
  template <typename Change>
  int Grow(uint64_t newSize, Change change) {
    // Held across the real change too, so that no other file can claim the same space between the
    // check and the update. The change must therefore not take this lock itself.
    std::lock_guard<std::mutex> guard(m_disk->lock);
    const uint64_t others = m_disk->used - m_size;
    // With a capacity of 1000, 700 used and 300 of that in this file, the others hold 400: growing
    // to 600 just fits, 601 is refused. Shrinking and overwriting pass even on a full disk.
    if (newSize > m_size && others + newSize > m_disk->capacity) return ENOSPC;
    if (int err = change()) {
      // A failed write may still have stored some bytes, so the real size is asked for again
      // instead of assuming nothing changed.
      m_size = m_real->Size();
      m_disk->used = others + m_size;
      return err;
    }
    m_size = newSize;
    m_disk->used = others + m_size;
    return 0;
  }

  std::unique_ptr<IRecFile> m_real;
  std::shared_ptr<CLimitedDiskRecFileFactory::Disk> m_disk;
  uint64_t m_size;
};

}  // namespace

CLimitedDiskRecFileFactory::CLimitedDiskRecFileFactory(IRecFileFactory& real, uint64_t capacity)
    : m_real(real), m_disk(std::make_shared<Disk>()) {
  m_disk->capacity = capacity;
}

CLimitedDiskRecFileFactory::~CLimitedDiskRecFileFactory() = default;

std::unique_ptr<IRecFile> CLimitedDiskRecFileFactory::CreateNew(const std::string& path, int& err) {
  std::unique_ptr<IRecFile> real = m_real.CreateNew(path, err);
  if (!real) return nullptr;
  {
    std::lock_guard<std::mutex> guard(m_disk->lock);
    // Counted before the wrapper exists, because Grow subtracts the file's own size from the total
    // and relies on its being in there.
    m_disk->used += real->Size();
  }
  return std::make_unique<CLimitedDiskRecFile>(std::move(real), m_disk);
}

std::optional<uint64_t> CLimitedDiskRecFileFactory::FreeSpaceAt(const std::string& directory) {
  return m_disk->Free(m_real.FreeSpaceAt(directory));
}

uint64_t CLimitedDiskRecFileFactory::Used() const {
  std::lock_guard<std::mutex> guard(m_disk->lock);
  return m_disk->used;
}
