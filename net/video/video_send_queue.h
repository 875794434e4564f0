// The sender's queue of coded frames: 18 buffers that start empty and grow to the frame they hold,
// with Drop returning queued frames to the free list from the front (a key frame flushes the queue).
#pragma once
#include "buffer_queue.h"

class CVideoSendQueue : public CBufferQueue {
 public:
  explicit CVideoSendQueue(DWORD count) : CBufferQueue(count, 0) {}
  // Returns up to n full buffers, oldest first, to the free list; the number returned.
  DWORD Drop(DWORD n);
  // Copies a frame into a buffer, growing it first; false (buffer unchanged) without memory.
  static bool Fill(CDataBuffer& buffer, const BYTE* data, DWORD length);
};
