// An in-memory record file for the writer's tests: it can pretend to start at a large offset, run
// out of disk space, fail a chosen operation, or hold the writer inside a write until released.
#pragma once
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "rec_file.h"
#include "sync_objects.h"

struct MemFileState {
  enum Op { kAppend, kWriteAt, kTruncate, kSync };
  std::mutex lock;
  uint64_t base = 0;  // offsets below base are pretended, never written
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> low;  // writes below base (header fields of a pretended large file)
  std::optional<uint64_t> freeSpace;  // nullopt: cannot be asked; SetFreeSpace while a writer runs
  void SetFreeSpace(std::optional<uint64_t> bytes) {
    std::lock_guard<std::mutex> g(lock);
    freeSpace = bytes;
  }
  // Returns an errno value to make an operation fail; gets the operation, offset and length.
  // Set through SetFail while a writer thread may be using the file.
  std::function<int(Op, uint64_t, size_t)> fail;
  void SetFail(std::function<int(Op, uint64_t, size_t)> f) {
    std::lock_guard<std::mutex> g(lock);
    fail = std::move(f);
  }
  std::vector<size_t> appendSizes;
  // Every change that succeeded, in order, with the flushes between them: what a disk may hold
  // after a power cut is everything up to a flush plus any part of what came after it.
  struct Change {
    Op op;
    uint64_t offset;  // kAppend: where it went; kTruncate: the new length
    std::vector<uint8_t> data;
  };
  std::vector<Change> journal;
  CEvent* gate = nullptr;  // when set, every Append waits for it
  std::vector<std::string> created;
};

class CMemRecFile final : public IRecFile {
 public:
  CMemRecFile(std::shared_ptr<MemFileState> s, std::string path) : m_s(std::move(s)), m_path(std::move(path)) {}

  int Append(const void* data, size_t length) override {
    if (m_s->gate) WaitForSingleObject(m_s->gate, INFINITE);
    std::lock_guard<std::mutex> g(m_s->lock);
    const uint64_t at = m_s->base + m_s->bytes.size();
    if (int err = Check(MemFileState::kAppend, at, length)) {
      // A failing append still leaves half of its bytes behind, as a real short write does.
      const auto* p = static_cast<const uint8_t*>(data);
      m_s->bytes.insert(m_s->bytes.end(), p, p + length / 2);
      return err;
    }
    m_s->appendSizes.push_back(length);
    const auto* p = static_cast<const uint8_t*>(data);
    m_s->bytes.insert(m_s->bytes.end(), p, p + length);
    m_s->journal.push_back({MemFileState::kAppend, at, std::vector<uint8_t>(p, p + length)});
    return 0;
  }
  int WriteAt(uint64_t offset, const void* data, size_t length) override {
    std::lock_guard<std::mutex> g(m_s->lock);
    if (int err = Check(MemFileState::kWriteAt, offset, length)) return err;
    const auto* p = static_cast<const uint8_t*>(data);
    m_s->journal.push_back({MemFileState::kWriteAt, offset, std::vector<uint8_t>(p, p + length)});
    if (offset >= m_s->base) {
      const uint64_t at = offset - m_s->base;
      if (at + length > m_s->bytes.size()) m_s->bytes.resize(at + length);
      memcpy(m_s->bytes.data() + at, data, length);
    } else if (offset + length > m_s->base) {
      return EINVAL;  // the pretended part cannot be written
    } else {
      m_s->low.resize(std::max<size_t>(m_s->low.size(), offset + length));
      memcpy(m_s->low.data() + offset, data, length);
    }
    return 0;
  }
  int Truncate(uint64_t length) override {
    std::lock_guard<std::mutex> g(m_s->lock);
    if (int err = Check(MemFileState::kTruncate, length, 0)) return err;
    if (length < m_s->base) return EINVAL;
    m_s->bytes.resize(length - m_s->base);
    m_s->journal.push_back({MemFileState::kTruncate, length, {}});
    return 0;
  }
  int Sync() override {
    std::lock_guard<std::mutex> g(m_s->lock);
    if (int err = Check(MemFileState::kSync, 0, 0)) return err;
    m_s->journal.push_back({MemFileState::kSync, 0, {}});
    return 0;
  }
  uint64_t Size() const override {
    std::lock_guard<std::mutex> g(m_s->lock);
    return m_s->base + m_s->bytes.size();
  }
  std::optional<uint64_t> FreeSpace() const override {
    std::lock_guard<std::mutex> g(m_s->lock);
    return m_s->freeSpace;
  }
  const std::string& Path() const override { return m_path; }

 private:
  int Check(MemFileState::Op op, uint64_t offset, size_t length) { return m_s->fail ? m_s->fail(op, offset, length) : 0; }
  std::shared_ptr<MemFileState> m_s;
  std::string m_path;
};

class CMemRecFileFactory final : public IRecFileFactory {
 public:
  explicit CMemRecFileFactory(std::shared_ptr<MemFileState> s) : m_s(std::move(s)) {}
  std::unique_ptr<IRecFile> CreateNew(const std::string& path, int& err) override {
    err = 0;
    m_s->created.push_back(path);
    return std::make_unique<CMemRecFile>(m_s, path);
  }
  std::optional<uint64_t> FreeSpaceAt(const std::string&) override {
    std::lock_guard<std::mutex> g(m_s->lock);
    return m_s->freeSpace;
  }

 private:
  std::shared_ptr<MemFileState> m_s;
};
