/*
 * Keeps filled buffers in packet order and hands unwanted ones back for reuse. InsertSorted places
 * a buffer on the full list, Drop moves buffers from either end to the free list, and the sequence
 * queries read the full list under its lock. The two helpers grow and fill a single buffer.
 */
#include "sorted_buffer_queue.h"

#include <cstring>
#include <mutex>

bool DataBufferReserve(CDataBuffer& buffer, DWORD n) {
  if (buffer.GetCapacity() >= n) return true;
  if (!buffer.Resize(n)) {
    buffer.Resize(0);
    return false;
  }
  return true;
}

bool DataBufferSetData(CDataBuffer& buffer, const void* source, DWORD n) {
  if (buffer.GetCapacity() < n && !DataBufferReserve(buffer, n)) return false;
  // The test lets a zero-length call pass a null source.
  if (n > 0) std::memcpy(buffer.GetData(), source, n);
  buffer.SetLength(n);
  return true;
}

int CSortedBufferQueue::InsertSorted(CDataBuffer* buffer) {
  if (!buffer) return 0;
  const DWORD c = buffer->GetSequence();
  const DWORD window = 2 * GetCount();
  bool duplicate = false;
  {
    std::lock_guard<std::mutex> g(m_full.lock);
    auto& items = m_full.items;
    auto it = items.begin();
    for (; it != items.end(); ++it) {
      const DWORD b = (*it)->GetSequence();
      if (b == c) {
        duplicate = true;
        break;
      }
      // With a window of 16, 5 goes in before a queued 7, but 2 walks on past a queued 65535,
      // which counts as earlier.
      if (c < b && b - c < window) break;  // the queued buffer is later
      // The reverse case: 65535 meeting a queued 2 is 65533 ahead, more than 16, so it goes in
      // before the 2.
      if (c > b && c - b > window) break;  // the queued buffer lies beyond a wrap: later
    }
    if (!duplicate) items.insert(it, buffer);
  }
  if (duplicate) {
    PutFree(buffer);
    return 0;
  }
  // Notified after unlocking, so a woken waiter does not at once block on this lock.
  m_full.ready.notify_one();
  return 1;
}

void CSortedBufferQueue::Drop(int n, BYTE fromBack) {
  if (n <= 0 || fromBack > 1) return;
  int moved = 0;
  {
    // Takes both locks together without risk of deadlock, and nobody holding them sees a buffer
    // that is in neither list.
    std::scoped_lock g(m_full.lock, m_free.lock);
    if (IsQuit()) return;
    while (n > 0 && !m_full.items.empty()) {
      CDataBuffer* b;
      if (fromBack) {
        b = m_full.items.back();
        m_full.items.pop_back();
      } else {
        b = m_full.items.front();
        m_full.items.pop_front();
      }
      m_free.items.push_back(b);
      ++moved;
      --n;
    }
  }
  if (moved) m_free.ready.notify_all();
}

int CSortedBufferQueue::PeekFirstSequence(DWORD* sequence) const {
  std::lock_guard<std::mutex> g(m_full.lock);
  if (m_full.items.empty()) return 0;
  if (sequence) *sequence = m_full.items.front()->GetSequence();
  return 1;
}

int CSortedBufferQueue::CountInRange(DWORD low, DWORD high) const {
  std::lock_guard<std::mutex> g(m_full.lock);
  int count = 0;
  for (const CDataBuffer* b : m_full.items) {
    const DWORD s = b->GetSequence();
    // With 3, 5, 9 queued, the range 4..8 counts one: 3 is passed over and 9 ends the walk.
    if (s > high) break;
    if (s >= low) ++count;
  }
  return count;
}

DWORD CSortedBufferQueue::GetFillPercent() const {
  if (GetCount() == 0) return 0;
  // Rounds down: 3 full of 8 gives 37.
  return GetFullCount() * 100 / GetCount();
}
