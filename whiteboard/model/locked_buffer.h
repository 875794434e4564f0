// CLockedBuffer: a byte block that grows and never shrinks, with its own lock. The caller holds
// the lock (Lock/Unlock or CLockedBufferLock) while it sizes, fills and uses the block.
#pragma once
#include <cstddef>
#include <memory>

#include "critical_section.h"
#include "win32_types.h"

class CLockedBuffer {
 public:
  CLockedBuffer() = default;
  CLockedBuffer(const CLockedBuffer&) = delete;
  CLockedBuffer& operator=(const CLockedBuffer&) = delete;
  virtual ~CLockedBuffer() = default;

  void Lock() { m_lock.Enter(); }
  void Unlock() { m_lock.Leave(); }

  // A block of at least `size` bytes. When the block is smaller, the old one is freed and one of
  // exactly `size` bytes allocated; when that fails there is no block, the capacity is 0 and the
  // result is null.
  BYTE* Reserve(size_t size);
  BYTE* GetBuffer() { return m_block.get(); }
  size_t GetCapacity() const { return m_capacity; }

  // The process-wide instance that holds the zoomed points while point lists are drawn.
  static CLockedBuffer& Scratch();
  // Makes Scratch() answer another instance (null: the process-wide one again), so tests can give
  // the painting a buffer that cannot grow; returns the one answered before.
  static CLockedBuffer* ReplaceScratch(CLockedBuffer* replacement);

 protected:
  // Allocation of a new block; null on failure.
  virtual BYTE* Allocate(size_t size);

 private:
  CRITICAL_SECTION m_lock;
  std::unique_ptr<BYTE[]> m_block;
  size_t m_capacity = 0;
};

class CLockedBufferLock {
 public:
  explicit CLockedBufferLock(CLockedBuffer& buffer) : m_buffer(buffer) { m_buffer.Lock(); }
  ~CLockedBufferLock() { m_buffer.Unlock(); }
  CLockedBufferLock(const CLockedBufferLock&) = delete;
  CLockedBufferLock& operator=(const CLockedBufferLock&) = delete;

 private:
  CLockedBuffer& m_buffer;
};
