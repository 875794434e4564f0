#include "picture_pool.h"

#include <new>

CPicturePool::CPicturePool() : m_state(std::make_shared<State>()) {}

std::shared_ptr<BYTE> CPicturePool::Take(size_t bytes) {
  std::unique_ptr<BYTE[]> buffer;
  {
    std::lock_guard<std::mutex> lock(m_state->lock);
    if (m_state->bytes != bytes) {
      m_state->free.clear();
      m_state->bytes = bytes;
    }
    if (!m_state->free.empty()) {
      buffer = std::move(m_state->free.back());
      m_state->free.pop_back();
    }
  }
  if (!buffer) {
    buffer.reset(new (std::nothrow) BYTE[bytes]);
    if (!buffer) return nullptr;
  }
  // The last holder puts the buffer back (the state outlives the pool while buffers are out).
  std::weak_ptr<State> weak = m_state;
  BYTE* raw = buffer.release();
  try {
    return std::shared_ptr<BYTE>(raw, [weak, bytes](BYTE* p) {
      std::unique_ptr<BYTE[]> back(p);
      if (std::shared_ptr<State> state = weak.lock()) {
        std::lock_guard<std::mutex> lock(state->lock);
        if (state->bytes == bytes && state->free.size() < kMaxFree) state->free.push_back(std::move(back));
      }
    });
  } catch (const std::bad_alloc&) {
    return nullptr;  // the deleter has already taken the buffer back
  }
}

size_t CPicturePool::FreeCount() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->free.size();
}
