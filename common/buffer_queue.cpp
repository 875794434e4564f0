/*
 * Cycles fixed buffers between a free and a full list. Producers take with GetFree, fill and hand
 * over with PutFull; consumers take with GetFull and return with PutFree. The lists hold plain
 * pointers, while m_all owns the memory until the queue is destroyed, so a taken buffer is lent
 * and must not be deleted.
 */
#include "buffer_queue.h"

#include <chrono>
#include <new>

CDataBuffer::CDataBuffer(DWORD capacity) {
  if (capacity > 0) {
    m_data = new (std::nothrow) BYTE[capacity];
    // Capacity stays 0 when the allocation fails, so it never promises memory that is not there.
    if (m_data) m_capacity = capacity;
  }
}

CDataBuffer::~CDataBuffer() { delete[] m_data; }

bool CDataBuffer::Resize(DWORD capacity) {
  BYTE* data = nullptr;
  if (capacity > 0) {
    // Allocating before the delete keeps the old content and capacity intact on failure. Capacity
    // 0 skips this, frees the memory and succeeds.
    data = new (std::nothrow) BYTE[capacity];
    if (!data) return false;
  }
  delete[] m_data;
  m_data = data;
  m_capacity = capacity;
  m_length = 0;
  return true;
}

CBufferQueue::CBufferQueue(DWORD count, DWORD size) : m_count(count), m_size(size) {
  m_all.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto buffer = std::make_unique<CDataBuffer>(size);
    // With size 0 a null data pointer is expected and does not make the queue invalid.
    if (size > 0 && buffer->GetData() == nullptr) {
      m_valid = false;
      break;
    }
    m_all.push_back(std::move(buffer));
  }
  if (!m_valid) {
    m_all.clear();
    m_count = 0;
    return;
  }
  for (auto& b : m_all) m_free.items.push_back(b.get());
}

CBufferQueue::~CBufferQueue() {
  SetQuit(false);
  {
    std::lock_guard<std::mutex> g(m_full.lock);
    m_full.items.clear();
  }
  {
    std::lock_guard<std::mutex> g(m_free.lock);
    m_free.items.clear();
  }
}

CDataBuffer* CBufferQueue::Take(List& list, bool drainable, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(list.lock);
  auto ready = [&] {
    if (m_quit) return true;
    return !list.items.empty();
  };
  if (timeoutMs == INFINITE) {
    list.ready.wait(lock, ready);
  } else if (timeoutMs > 0) {
    list.ready.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
  }
  // The quit state wins over waiting buffers, except for the full list of a drained quit.
  if (m_quit && !(drainable && m_drain)) return nullptr;
  // Reached empty after a time-out, a poll or a finished drain. With two full buffers at a drained
  // quit, GetFull returns both, then null, while GetFree returns null at once.
  if (list.items.empty()) return nullptr;
  CDataBuffer* buffer = list.items.front();
  list.items.pop_front();
  return buffer;
}

// Works in the quit state too, so buffers still out can come back. One buffer satisfies one taker,
// hence notify_one.
void CBufferQueue::Give(List& list, CDataBuffer* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> g(list.lock);
  list.items.push_back(buffer);
  list.ready.notify_one();
}

CDataBuffer* CBufferQueue::GetFree(DWORD timeoutMs) { return Take(m_free, false, timeoutMs); }
CDataBuffer* CBufferQueue::GetFull(DWORD timeoutMs) { return Take(m_full, true, timeoutMs); }
void CBufferQueue::PutFree(CDataBuffer* buffer) { Give(m_free, buffer); }
void CBufferQueue::PutFull(CDataBuffer* buffer) { Give(m_full, buffer); }

void CBufferQueue::SetQuit(bool drain) {
  // Each flag changes under both list locks so that no waiter misses the wake-up.
  {
    std::scoped_lock g(m_free.lock, m_full.lock);
    m_drain = drain;
    m_quit = true;
  }
  m_free.ready.notify_all();
  m_full.ready.notify_all();
}

// The lists are left as they are: full buffers not taken before the quit are handed out again
// afterwards.
void CBufferQueue::ClearQuit() {
  std::scoped_lock g(m_free.lock, m_full.lock);
  m_quit = false;
  m_drain = false;
}

// A momentary value; buffers held by callers count in neither list.
DWORD CBufferQueue::GetFreeCount() const {
  std::lock_guard<std::mutex> g(m_free.lock);
  return static_cast<DWORD>(m_free.items.size());
}

DWORD CBufferQueue::GetFullCount() const {
  std::lock_guard<std::mutex> g(m_full.lock);
  return static_cast<DWORD>(m_full.items.size());
}
