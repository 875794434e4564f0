/*
 * Grows the byte block on demand under its own lock, and picks the shared scratch instance: a
 * function-local static, unless an atomic pointer names a replacement.
 */
#include "locked_buffer.h"

#include <atomic>
#include <new>

BYTE* CLockedBuffer::Reserve(size_t size) {
  CLockedBufferLock hold(*this);
  if (m_block && m_capacity >= size) return m_block.get();
  // Freed before the new allocation, so old contents are not carried over and pointers from
  // earlier calls become invalid.
  m_block.reset();
  m_capacity = 0;
  BYTE* fresh = Allocate(size == 0 ? 1 : size);
  if (fresh == nullptr) return nullptr;
  m_block.reset(fresh);
  m_capacity = size;
  return fresh;
}

BYTE* CLockedBuffer::Allocate(size_t size) { return new (std::nothrow) BYTE[size]; }

namespace {
std::atomic<CLockedBuffer*> g_scratchReplacement{nullptr};
}  // namespace

CLockedBuffer& CLockedBuffer::Scratch() {
  static CLockedBuffer scratch;
  CLockedBuffer* replacement = g_scratchReplacement.load();
  return replacement ? *replacement : scratch;
}

CLockedBuffer* CLockedBuffer::ReplaceScratch(CLockedBuffer* replacement) {
  return g_scratchReplacement.exchange(replacement);
}
