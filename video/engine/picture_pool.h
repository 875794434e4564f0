// CPicturePool: picture buffers a renderer decodes into and hands to the video layer that shows
// them without a copy. Take gives a buffer that nobody else holds; a buffer comes back to the pool
// when its last holder lets go of it, on whichever thread that is (the layer, a paint, an observer
// of the presents). So a renderer never writes into a picture that is still shown or read.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "afx_types.h"

class CPicturePool {
 public:
  CPicturePool();
  // A buffer of `bytes` bytes whose contents are left from its last use; null without memory.
  // Buffers of another size that come back are freed.
  std::shared_ptr<BYTE> Take(size_t bytes);
  // Buffers waiting in the pool (tests).
  size_t FreeCount() const;

 private:
  static constexpr size_t kMaxFree = 4;
  struct State {
    std::mutex lock;  // guards everything below
    size_t bytes = 0;
    std::vector<std::unique_ptr<BYTE[]>> free;
  };
  std::shared_ptr<State> m_state;  // shared with the buffers out of the pool
};
