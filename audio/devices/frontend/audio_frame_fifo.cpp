/*
 * Moves frame pointers between an arrival-ordered queue and a spare pool, both kept packed from
 * index zero. A pushed frame is owned here until TakeSpare hands it out.
 */
#include "audio_frame_fifo.h"

CAudioFrameFifo::CAudioFrameFifo(int spares, uint32_t frameBytes) {
  for (int i = 0; i < spares && i < kPool; ++i) m_pool[m_spareCount++] = new CAudioFrame(frameBytes);
}

CAudioFrameFifo::~CAudioFrameFifo() {
  for (int i = 0; i < m_count; ++i) delete m_queue[i];
  for (int i = 0; i < m_spareCount; ++i) delete m_pool[i];
}

// On 0 the frame stays the caller's.
int CAudioFrameFifo::Push(CAudioFrame* frame, bool evict) {
  if (!frame) return 0;
  if (m_count == kQueue) {
    if (!evict) return 0;
    // Drops the count from three to two, so the new frame lands at index 2.
    Remove(0);
  }
  m_queue[m_count++] = frame;
  return 1;
}

int CAudioFrameFifo::Remove(int position) {
  if (position < 0 || position >= m_count) return 0;
  CAudioFrame* f = m_queue[position];
  // Keeps arrival order: removing 0 of three shifts 1 and 2 down.
  for (int i = position; i + 1 < m_count; ++i) m_queue[i] = m_queue[i + 1];
  m_queue[--m_count] = nullptr;
  if (m_spareCount < kPool)
    m_pool[m_spareCount++] = f;
  else
    delete f;  // cannot happen while the queue and the pool together hold three frames
  return 1;
}

CAudioFrame* CAudioFrameFifo::TakeSpare(int position) {
  if (position < 0 || position >= m_spareCount) return nullptr;
  CAudioFrame* f = m_pool[position];
  for (int i = position; i + 1 < m_spareCount; ++i) m_pool[i] = m_pool[i + 1];
  m_pool[--m_spareCount] = nullptr;
  return f;
}

CAudioFrame* CAudioFrameFifo::GetAt(int position) const {
  return position >= 0 && position < m_count ? m_queue[position] : nullptr;
}

// Oldest first, so the pool receives them in arrival order.
void CAudioFrameFifo::Clear() {
  while (m_count) Remove(0);
}
