/*
 * Fills pool buffers for pictures of varying size: SetData and GetBuffer both grow the block
 * through Reserve first, so a failed allocation leaves the old contents untouched.
 */
#include "video_buffer.h"

#include <cstring>

namespace vidbuf {

int Reserve(CDataBuffer& buffer, DWORD size) {
  if (buffer.GetCapacity() >= size) return 1;
  return buffer.Resize(size) ? 1 : 0;
}

int SetData(CDataBuffer& buffer, const BYTE* source, DWORD size) {
  if (size > 0 && source == nullptr) return 0;
  if (!Reserve(buffer, size)) return 0;
  if (size > 0) std::memcpy(buffer.GetData(), source, size);
  buffer.SetLength(size);
  return 1;
}

BYTE* GetBuffer(CDataBuffer& buffer, DWORD size) {
  if (!Reserve(buffer, size)) return nullptr;
  return buffer.GetData();
}

}  // namespace vidbuf
