/*
 * Moves the oldest queued frames back to the free list and copies new frames into buffers.
 */
#include "video_send_queue.h"

#include <cstring>

DWORD CVideoSendQueue::Drop(DWORD n) {
  DWORD moved = 0;
  {
    // Both locks are taken together, without deadlock, so nobody sees a buffer missing from both
    // lists.
    std::scoped_lock g(m_full.lock, m_free.lock);
    while (moved < n && !m_full.items.empty()) {
      m_free.items.push_back(m_full.items.front());
      m_full.items.pop_front();
      ++moved;
    }
  }
  if (moved) m_free.ready.notify_all();
  return moved;
}

bool CVideoSendQueue::Fill(CDataBuffer& buffer, const BYTE* data, DWORD length) {
  if (buffer.GetCapacity() < length && !buffer.Resize(length)) return false;
  if (length) std::memcpy(buffer.GetData(), data, length);
  buffer.SetLength(length);
  return true;
}
