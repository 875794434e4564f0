// Fixture of the capture-encoder tests: a fake camera (device 0) whose pictures the test pushes, a
// card entry (device 1) served by a fake card library the test also pushes, a headless window host
// and a manual clock for every capture encoder made during the test.
#pragma once
#include <map>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "capture_registry.h"
#include "fake_capture_device.h"
#include "mv_card.h"
#include "render_support.h"
#include "test_pattern.h"
#include "video_cap_enc.h"
#include "video_frame_head.h"
#include "video_settings.h"

namespace capenc_test {

// A card library with one card whose pictures the test pushes.
class PushCard final : public IMvCardLibrary {
 public:
  DWORD GetDeviceNumber() override { return 1; }
  DWORD OpenDevice(DWORD, DWORD) override { return 7; }
  int CloseDevice(DWORD) override { return 1; }
  int SetCallBack(DWORD, MV_FRAME_CALLBACK cb, void* context, DWORD) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_cb = cb;
    m_context = context;
    return 1;
  }
  int OperateDevice(DWORD, DWORD op) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_running = op == 1;
    return 1;
  }
  int SetDeviceParameter(DWORD, DWORD param, DWORD value) override {
    std::lock_guard<std::mutex> g(m_lock);
    params[param] = value;
    return 1;
  }
  DWORD Param(DWORD param) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = params.find(param);
    return it == params.end() ? 0xFFFFFFFF : it->second;
  }
  DWORD GetDeviceParameter(DWORD, DWORD) override { return 0; }
  bool Push(std::vector<BYTE> picture) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_running || !m_cb) return false;
    DWORD length = static_cast<DWORD>(picture.size());
    m_cb(picture.data(), &length, m_context, 0);
    return true;
  }

 private:
  std::mutex m_lock;
  std::map<DWORD, DWORD> params;  // the last value set of each parameter
  MV_FRAME_CALLBACK m_cb = nullptr;
  void* m_context = nullptr;
  bool m_running = false;
};

struct Delivered {
  DWORD sequence;
  bool key;
  size_t length;
  VideoFrameInfo info;
};

// Collects what a data callback receives.
struct Sink {
  std::mutex lock;
  std::vector<Delivered> frames;
  static int32_t Callback(void* user, unsigned char* frame, uint32_t length, unsigned char key) {
    auto* self = static_cast<Sink*>(user);
    Delivered d{};
    d.key = key != 0;
    d.length = length;
    ParseVideoFrame(frame, length, d.info);
    d.sequence = d.info.head.dwSequence;
    std::lock_guard<std::mutex> g(self->lock);
    self->frames.push_back(d);
    return 0;
  }
  std::vector<Delivered> Frames() {
    std::lock_guard<std::mutex> g(lock);
    return frames;
  }
};

inline HWND kMainWindow = render_test::FakeWindow(11);
inline HWND kWindowA = render_test::FakeWindow(12);
inline HWND kWindowB = render_test::FakeWindow(13);

class CapEncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<FakeDeviceState>();
    state->current.pixelFormat = capture::PIX_YUYV;
    state->current.width = 640;
    state->current.height = 480;
    state->current.topFirst = true;
    for (auto [w, h] : std::vector<std::pair<int, int>>{{176, 144}, {352, 288}, {640, 480}, {704, 576}, {1280, 720}})
      state->caps.push_back(Cap(capture::PIX_YUYV, w, h));
    state->inputs = {{"Composite", 2}, {"S-Video", 2}};
    auto s = state;
    vidcore::SetDeviceEnumerator([s] {
      return std::vector<capture::DeviceInfo>{{"Fake camera", [s] { return std::make_unique<FakeCaptureDevice>(s); }},
                                              {"MicroView MV-E800 card", nullptr}};
    });
    for (HWND w : {kMainWindow, kWindowA, kWindowB}) host.AddWindow(w, {0, 0, 320, 240});
    SetVideoWindowHost(&host);
    CVideoCapEncBase::SetDefaultClock(&clock);
    SetMvCardLibrary(&card);
    vidcore::g_deinterlace.store(false);
    vidcore::g_denoise.store(false);
    vidcore::g_h264Quality.store(vidcore::kDefaultH264Quality);
  }
  void TearDown() override {
    SetMvCardLibrary(nullptr);
    CVideoCapEncBase::SetDefaultClock(nullptr);
    SetVideoWindowHost(nullptr);
    vidcore::SetDeviceEnumerator(nullptr);
    vidcore::g_h264Quality.store(vidcore::kDefaultH264Quality);
  }

  static VIDEO_CAPENC_PARAM Param(uint32_t w, uint32_t h, uint32_t fps = 15, uint32_t encoder = 1) {
    VIDEO_CAPENC_PARAM p;
    p.dwDevice = 0;
    p.dwWidth = w;
    p.dwHeight = h;
    p.dwInput = 0;
    p.dwEncoder = encoder;
    p.dwRateControl = 0;
    p.dwFrameRate = fps;
    p.dwQuality = 0;
    p.dwBitRate = 256000;
    p.dwKeyInterval = 18;
    return p;
  }

  // Pattern picture `n` as the fake camera delivers it (its opened format and size).
  std::vector<BYTE> CameraPicture(uint32_t n) {
    const capture::OpenedFormat f = state->opened;
    std::vector<BYTE> p(f.imageBytes);
    const PixelLayout layout = f.pixelFormat == capture::PIX_BGR24 ? PixelLayout::BGR24 : PixelLayout::YUYV;
    GenerateTestPattern(n, f.width, f.height, layout, !f.topFirst, p.data(), p.size());
    return p;
  }

  // Waits until the worker has finished `count` pictures (false after 20 s).
  static bool WaitProcessed(CVideoCapEncBase& e, uint32_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (e.GetStats().processed < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Pushes one camera picture and waits until the worker is done with it.
  void PushAndWait(CVideoCapEncBase& e, const std::vector<BYTE>& picture) {
    const uint32_t before = e.GetStats().processed;
    ASSERT_TRUE(state->Push(picture.data(), picture.size()));
    ASSERT_TRUE(WaitProcessed(e, before + 1));
  }
  // The first rate check comes 10 s after the start; a picture then makes every later one count.
  void Prime(CVideoCapEncBase& e) {
    clock.Advance(10000);
    PushAndWait(e, CameraPicture(0));
  }

  std::shared_ptr<FakeDeviceState> state;
  render_test::CHeadlessHost host;
  CManualClock clock{0};
  PushCard card;
};

}  // namespace capenc_test
