// The record file writer's access to its file, behind a small seam so that tests can inject a full
// disk, a failing write or a file that already stands near 2 GiB or 4 GiB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class IRecFile {
 public:
  virtual ~IRecFile() = default;
  // Each call returns 0 on success or an errno value.
  virtual int Append(const void* data, size_t length) = 0;
  virtual int WriteAt(uint64_t offset, const void* data, size_t length) = 0;
  virtual int Truncate(uint64_t length) = 0;  // cuts or extends (with zeros)
  virtual int Sync() = 0;
  virtual uint64_t Size() const = 0;
  // Bytes free to this user on the file's file system; nullopt when it cannot be asked.
  virtual std::optional<uint64_t> FreeSpace() const = 0;
  virtual const std::string& Path() const = 0;
};

class IRecFileFactory {
 public:
  virtual ~IRecFileFactory() = default;
  // Creates a new file that must not exist yet; null with err set (EEXIST when it does).
  virtual std::unique_ptr<IRecFile> CreateNew(const std::string& path, int& err) = 0;
  // Bytes free to this user on the file system of `directory`; nullopt when it cannot be asked.
  virtual std::optional<uint64_t> FreeSpaceAt(const std::string& directory) = 0;
};

// The real file: created with O_EXCL and held under an exclusive flock while open, so that no
// reader plays it while it is recorded.
class CPosixRecFileFactory final : public IRecFileFactory {
 public:
  std::unique_ptr<IRecFile> CreateNew(const std::string& path, int& err) override;
  std::optional<uint64_t> FreeSpaceAt(const std::string& directory) override;
  static CPosixRecFileFactory& Instance();
};

// Record files on a pretend disk of `capacity` bytes that every file it makes shares (the recorder
// library's test hook TAPEDECK_DISK_BYTES; the files themselves are real). The free space is the
// real disk's or what the pretend disk has left, whichever is less, and a write that would take
// the pretend disk past its size fails as on a full disk (ENOSPC), writing nothing.
class CLimitedDiskRecFileFactory final : public IRecFileFactory {
 public:
  CLimitedDiskRecFileFactory(IRecFileFactory& real, uint64_t capacity);
  ~CLimitedDiskRecFileFactory() override;
  std::unique_ptr<IRecFile> CreateNew(const std::string& path, int& err) override;
  std::optional<uint64_t> FreeSpaceAt(const std::string& directory) override;
  uint64_t Used() const;

  struct Disk;

 private:
  IRecFileFactory& m_real;
  std::shared_ptr<Disk> m_disk;
};
