// The buffer pool of the runtime in the audio libraries' build: every buffer carries a packet
// sequence number, and the full list can be kept in (wrapping) sequence order, trimmed from
// either end and asked for its fill level. Audio sources use it as their jitter buffer.
#pragma once
#include "buffer_queue.h"

// Buffer helpers of this build.
// Makes sure the buffer holds at least n bytes (contents are not kept when it grows); false
// when the memory cannot be had (the buffer then has no capacity).
bool DataBufferReserve(CDataBuffer& buffer, DWORD n);
// Copies n bytes in (growing the buffer when needed) and sets the length; false when it cannot grow.
bool DataBufferSetData(CDataBuffer& buffer, const void* source, DWORD n);

class CSortedBufferQueue : public CBufferQueue {
 public:
  CSortedBufferQueue(DWORD count, DWORD size) : CBufferQueue(count, size) {}

  // Inserts a filled buffer at its place in sequence order. 1 when it went onto the full list,
  // 0 for null or for a duplicate sequence (the buffer then goes back to the free list).
  int InsertSorted(CDataBuffer* buffer);
  // Moves up to n buffers from the front (fromBack 0) or the back (fromBack 1) of the full list
  // to the free list. n <= 0 drops nothing. Nothing moves while the queue is in its quit state.
  void Drop(int n, BYTE fromBack);
  // Sequence of the front buffer of the full list; 0 when the list is empty.
  int PeekFirstSequence(DWORD* sequence) const;
  // Counts buffers from the front whose sequence is >= low, stopping at the first above high
  // (plain unsigned comparisons).
  int CountInRange(DWORD low, DWORD high) const;
  // Full count x 100 / count; 0 for a queue without buffers.
  DWORD GetFillPercent() const;
  // Leaves the quit state, so the queue hands out buffers again.
  void ResetQuit() { ClearQuit(); }
};
