// Helpers for the renderer tests: H.264 pattern frames with their VIDEO_FRAME_HEAD, the frame
// number read back from a 32-bit RGB picture, and a headless window host whose memory surface
// keeps every presented picture, target and label and every posted message (and, on request, the
// held pictures themselves, as a layer showing them without a copy does).
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "test_pattern.h"
#include "video_codec.h"
#include "video_frame_head.h"
#include "video_window_host.h"

namespace render_test {

// Codes pattern pictures as H.264 pictures that each decode alone (every one an IDR picture), so a
// test can give any of them any header: key bit, sequence number and row order are the test's.
class CPatternCoder {
 public:
  CPatternCoder(int width = 352, int height = 288) : m_width(width), m_height(height) {
    BITMAPINFOHEADER in;
    in.biWidth = width;
    in.biHeight = height;
    in.biBitCount = 12;
    in.biCompression = FOURCC_I420;
    VIDEO_ENC_PARAM param;
    param.keyInterval = 1;
    param.rateControl = 0;
    m_encoder = CreateVideoEncoder(VIDEO_CODEC_H264, in, param);
  }
  ~CPatternCoder() { DestroyVideoEncoder(m_encoder); }
  bool Ok() const { return m_encoder != nullptr; }

  // The coded picture of pattern `number` (rows bottom first when bottomUp).
  std::vector<BYTE> Picture(uint32_t number, bool bottomUp = false) {
    auto key = std::make_pair(number, bottomUp);
    auto it = m_cache.find(key);
    if (it != m_cache.end()) return it->second;
    std::vector<BYTE> picture(PictureBytes(PixelLayout::I420, m_width, m_height));
    GenerateTestPattern(number, m_width, m_height, PixelLayout::I420, bottomUp, picture.data(), picture.size());
    std::vector<BYTE> out(picture.size() * 2);
    VIDEO_CODE_FRAME f;
    f.input = picture.data();
    f.inputLength = static_cast<DWORD>(picture.size());
    f.output = out.data();
    f.outputCapacity = static_cast<DWORD>(out.size());
    if (!m_encoder || !m_encoder->Compress(f)) return {};
    out.resize(f.outputLength);
    m_cache[key] = out;
    return out;
  }

  // A whole frame: header (size code 3 for 352 x 288, else the explicit size) and the coded
  // picture of pattern `number`.
  std::vector<BYTE> Frame(DWORD sequence, bool key, uint32_t number, BYTE flip = 1) {
    std::vector<BYTE> coded = Picture(number, flip == 0);
    VIDEO_FRAME_HEAD head;
    head.dwSequence = sequence;
    head.bFlip = flip;
    int code = 7;
    int w, h;
    for (int c = 0; c < 7; ++c)
      if (VideoSizeFromCode(c, w, h) && w == m_width && h == m_height) code = c;
    head.bFlags = MakeVideoFlags(key, VIDEO_CODEC_H264, code);
    head.wWidth = static_cast<WORD>(m_width);
    head.wHeight = static_cast<WORD>(m_height);
    std::vector<BYTE> frame(kVideoFrameHeadExplicitBytes + coded.size());
    size_t n = WriteVideoFrameHead(head, frame.data(), frame.size());
    frame.resize(n + coded.size());
    std::memcpy(frame.data() + n, coded.data(), coded.size());
    return frame;
  }

 private:
  int m_width, m_height;
  CVideoEncoder* m_encoder = nullptr;
  std::map<std::pair<uint32_t, bool>, std::vector<BYTE>> m_cache;
};

// The pattern number of an upright 32-bit RGB picture (B, G, R, unused), or -1.
inline long long ReadNumberRgb32(const BYTE* pixels, int width, int height, int stride) {
  std::vector<BYTE> luma(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const BYTE* p = pixels + static_cast<size_t>(y) * stride + x * 4;
      BYTE Y, U, V;
      Bt601FromRgb(p[2], p[1], p[0], Y, U, V);
      luma[static_cast<size_t>(y) * width + x] = Y;
    }
  uint32_t n = 0;
  return ReadTestPatternNumber(luma.data(), width, height, n) ? static_cast<long long>(n) : -1;
}

struct Posted {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Windows are numbers the test declares; pictures are kept upright in memory.
class CHeadlessHost final : public IVideoWindowHost {
 public:
  struct Shown {
    uint32_t layer;
    int width, height;
    std::vector<BYTE> pixels;  // upright, cropped, 4 bytes a pixel
    RECT target;
    std::string label;
    long long number;  // pattern number read back, -1 when unreadable
  };

  void AddWindow(HWND h, RECT client) {
    std::lock_guard<std::mutex> l(m_lock);
    m_windows[h] = client;
  }
  void RemoveWindow(HWND h) {
    std::lock_guard<std::mutex> l(m_lock);
    m_windows.erase(h);
  }

  BOOL IsWindow(HWND h) override {
    std::lock_guard<std::mutex> l(m_lock);
    return m_windows.count(h) ? TRUE : FALSE;
  }
  BOOL GetClientRect(HWND h, RECT* r) override {
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_windows.find(h);
    if (it == m_windows.end()) return FALSE;
    *r = it->second;
    return TRUE;
  }
  BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM p) override {
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_windows.count(h)) return FALSE;
    m_posted.push_back({h, m, w, p});
    m_changed.notify_all();
    return TRUE;
  }
  uint32_t CreateLayer(HWND h) override {
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_windows.count(h)) return 0;
    uint32_t id = m_nextLayer++;
    m_layers[id] = Layer{h, {0, 0, 0, 0}, ""};
    return id;
  }
  void DestroyLayer(uint32_t id) override {
    std::lock_guard<std::mutex> l(m_lock);
    m_layers.erase(id);
  }
  void SetLayerTarget(uint32_t id, const RECT& t) override {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_layers.count(id)) m_layers[id].target = t;
  }
  void SetLayerLabel(uint32_t id, const char* text) override {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_layers.count(id)) m_layers[id].label = text ? text : "";
  }
  void PresentLayer(uint32_t id, const VideoLayerPicture& p) override {
    Shown s;
    s.layer = id;
    RECT src = p.source;
    if (src.right <= src.left || src.bottom <= src.top) src = {0, 0, p.width, p.height};
    s.width = src.right - src.left;
    s.height = src.bottom - src.top;
    s.pixels.resize(static_cast<size_t>(s.width) * s.height * 4);
    for (int y = 0; y < s.height; ++y) {
      int row = src.top + y;
      int mem = p.topFirst ? row : p.height - 1 - row;
      std::memcpy(&s.pixels[static_cast<size_t>(y) * s.width * 4], p.pixels + static_cast<size_t>(mem) * p.stride + src.left * 4,
                  static_cast<size_t>(s.width) * 4);
    }
    s.number = (s.width >= 64 && s.height >= 16) ? ReadNumberRgb32(s.pixels.data(), s.width, s.height, s.width * 4) : -1;
    std::lock_guard<std::mutex> l(m_lock);
    if (p.hold) m_heldBuffers.insert(p.pixels);
    if (m_keepHeld && p.hold) m_held.push_back({p.hold, p.pixels, p.width, p.height, p.stride, s.number});
    auto it = m_layers.find(id);
    if (it == m_layers.end()) return;
    s.target = it->second.target;
    s.label = it->second.label;
    m_shown.push_back(std::move(s));
    m_changed.notify_all();
  }

  // Waits (up to 20 s) until the predicate holds over the host's records; false on time-out.
  bool WaitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> l(m_lock);
    return m_changed.wait_for(l, std::chrono::seconds(20), done);
  }
  bool WaitShown(size_t count) {
    return WaitUntil([&] { return m_shown.size() >= count; });
  }
  std::vector<long long> Numbers() {
    std::lock_guard<std::mutex> l(m_lock);
    std::vector<long long> n;
    for (auto& s : m_shown) n.push_back(s.number);
    return n;
  }
  std::vector<Shown> ShownPictures() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_shown;
  }
  std::vector<Posted> PostedMessages() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_posted;
  }
  size_t LayerCount() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_layers.size();
  }
  // Tells waiters to look again (a counter outside the host changed).
  void Kick() {
    std::lock_guard<std::mutex> l(m_lock);
    m_changed.notify_all();
  }

  // A held picture as it was presented, kept as a layer that shows it without a copy keeps it.
  struct Held {
    std::shared_ptr<const BYTE> hold;
    const BYTE* pixels;
    int width, height, stride;
    long long number;  // read at the present
  };
  void KeepHeldPictures(bool on) {
    std::lock_guard<std::mutex> l(m_lock);
    m_keepHeld = on;
    if (!on) m_held.clear();
  }
  std::vector<Held> HeldPictures() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_held;
  }
  // The distinct buffers held pictures were presented in, kept or not.
  size_t HeldBufferCount() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_heldBuffers.size();
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Shown> m_shown;
  std::vector<Posted> m_posted;
  bool m_keepHeld = false;
  std::vector<Held> m_held;
  std::set<const BYTE*> m_heldBuffers;

 private:
  struct Layer {
    HWND hwnd;
    RECT target;
    std::string label;
  };
  std::map<HWND, RECT> m_windows;
  std::map<uint32_t, Layer> m_layers;
  uint32_t m_nextLayer = 1;
};

inline HWND FakeWindow(uintptr_t n) { return reinterpret_cast<HWND>(n); }

}  // namespace render_test
