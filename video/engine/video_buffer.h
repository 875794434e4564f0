// The video engine's additions to the buffer pool: buffers that grow to the picture they must hold,
// and a pool that can be used again after a stop set its quit state.
#pragma once
#include "buffer_queue.h"

namespace vidbuf {

// 1 when the capacity already holds `size` bytes (nothing changes). Otherwise the block is
// replaced by one of `size` bytes (old contents gone, length 0); 0 and the buffer unchanged when
// the memory cannot be had.
int Reserve(CDataBuffer& buffer, DWORD size);

// Copies `size` bytes in, growing the buffer first when needed; 0 when it cannot grow.
int SetData(CDataBuffer& buffer, const BYTE* source, DWORD size);

// The data block after making sure it holds at least `size` bytes; null when it cannot grow.
BYTE* GetBuffer(CDataBuffer& buffer, DWORD size);

// Clears the quit state so that waits for free and full buffers wait again.
inline void ResetQuit(CBufferQueue& queue) { queue.ClearQuit(); }

}  // namespace vidbuf
