// Helpers of the deskcast tests: test pictures, a picture source that tests change, waiting for a
// condition with a deadline.
#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "screen_capture.h"
#include "tile_codec.h"

namespace deskcasttest {

using deskcast::ScreenFrame;

// A picture every pixel of which depends on its place and the seed.
inline ScreenFrame Pattern(int width, int height, uint32_t seed) {
  ScreenFrame f;
  f.Resize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = f.Row(y);
    for (int x = 0; x < width; ++x) {
      row[x * 4 + 0] = static_cast<uint8_t>(x * 7 + seed);
      row[x * 4 + 1] = static_cast<uint8_t>(y * 13 + (seed >> 8));
      row[x * 4 + 2] = static_cast<uint8_t>((x ^ y) + seed * 3);
      row[x * 4 + 3] = 0xFF;
    }
  }
  return f;
}

inline void FillRect(ScreenFrame& f, int x0, int y0, int w, int h, uint32_t bgr) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      uint8_t* p = f.Row(y) + x * 4;
      p[0] = static_cast<uint8_t>(bgr);
      p[1] = static_cast<uint8_t>(bgr >> 8);
      p[2] = static_cast<uint8_t>(bgr >> 16);
      p[3] = 0xFF;
    }
}

// A screen that the test sets; the sender's capture thread takes copies.
class CSettableSource : public deskcast::IScreenSource {
 public:
  explicit CSettableSource(ScreenFrame frame) : m_frame(std::move(frame)) {}
  void Set(const ScreenFrame& frame) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_frame = frame;
  }
  bool Grab(ScreenFrame* frame) override {
    std::lock_guard<std::mutex> lock(m_lock);
    *frame = m_frame;
    return true;
  }

 private:
  std::mutex m_lock;
  ScreenFrame m_frame;
};

// Polls the condition (running `between` each time) until it holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000,
                    const std::function<void()>& between = nullptr) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (between) between();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline bool SamePixels(const ScreenFrame& a, const ScreenFrame& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace deskcasttest
