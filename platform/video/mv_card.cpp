/*
 * Routes the seven card calls to whichever library object is in place, chosen anew on each call:
 * one installed from outside, else the simulated card or the one that finds no card. With the
 * simulated card the calls build on each other: opening clears the parameters, size and callback
 * are then stored under a lock, and operation 1 starts a thread that copies them and delivers
 * pictures until it is stopped. Changes made while the thread runs take effect at the next
 * operation 1.
 */
#include "mv_card.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pattern_device.h"
#include "pixel_formats.h"
#include "thread_util.h"

namespace {

// The added commas make the first and last items match as whole words too: "pattern,card" becomes
// ",pattern,card," and matches, while "card2" does not.
bool FakeCardWanted() {
  const char* list = std::getenv("VIDCORE_FAKE_DEVICES");
  if (list == nullptr) return false;
  std::string s = std::string(",") + list + ",";
  return s.find(",card,") != std::string::npos;
}

class CNoMvCard final : public IMvCardLibrary {
 public:
  DWORD GetDeviceNumber() override { return 0; }
  DWORD OpenDevice(DWORD, DWORD) override { return 0; }
  int CloseDevice(DWORD) override { return 0; }
  int SetCallBack(DWORD, MV_FRAME_CALLBACK, void*, DWORD) override { return 0; }
  int OperateDevice(DWORD, DWORD) override { return 0; }
  int SetDeviceParameter(DWORD, DWORD, DWORD) override { return 0; }
  DWORD GetDeviceParameter(DWORD, DWORD) override { return 0; }
};

// One simulated card: pictures of the programmed size as 32-bit RGB, rows bottom first, delivered
// as fast as the callback lets it (the capture code's callback paces them).
class CSimulatedMvCard final : public IMvCardLibrary {
 public:
  ~CSimulatedMvCard() override { StopThread(); }
  DWORD GetDeviceNumber() override { return 1; }
  DWORD OpenDevice(DWORD, DWORD) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_open = true;
    m_params.clear();
    return kHandle;
  }
  int CloseDevice(DWORD handle) override {
    if (handle != kHandle) return 0;
    // The join comes before the lock: Run takes m_lock when it starts, and joining with it held
    // could wait forever.
    StopThread();
    std::lock_guard<std::mutex> g(m_lock);
    m_open = false;
    return 1;
  }
  int SetCallBack(DWORD handle, MV_FRAME_CALLBACK callback, void* context, DWORD) override {
    if (handle != kHandle) return 0;
    std::lock_guard<std::mutex> g(m_lock);
    m_callback = callback;
    m_context = context;
    return 1;
  }
  int OperateDevice(DWORD handle, DWORD operation) override {
    if (handle != kHandle) return 0;
    // Every operation first ends the running thread, since assigning to a std::thread that is
    // still joinable terminates the program; a value other than 1 therefore just stops.
    StopThread();
    if (operation == 1) {
      m_stop = false;
      m_thread = std::thread([this] { Run(); });
    }
    return 1;
  }
  int SetDeviceParameter(DWORD handle, DWORD parameter, DWORD value) override {
    if (handle != kHandle) return 0;
    std::lock_guard<std::mutex> g(m_lock);
    m_params[parameter] = value;
    return 1;
  }
  DWORD GetDeviceParameter(DWORD handle, DWORD parameter) override {
    if (handle != kHandle) return 0;
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_params.find(parameter);
    return it == m_params.end() ? 0 : it->second;
  }

 private:
  static constexpr DWORD kHandle = 0x4D56;

  // Returns after a callback in progress has returned, and has nothing to join when no thread was
  // started. It must not be reached from the callback, which would make the thread join itself.
  void StopThread() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

  void Run() {
    SetCurrentThreadName("MV card");
    int width, height;
    MV_FRAME_CALLBACK callback;
    void* context;
    {
      std::lock_guard<std::mutex> g(m_lock);
      width = static_cast<int>(m_params[MV_PARAM_WIDTH]);
      height = static_cast<int>(m_params[MV_PARAM_HEIGHT]);
      callback = m_callback;
      context = m_context;
    }
    const size_t bytes = capture::PackedPictureBytes(capture::PIX_BGR32, width, height);
    // An unprogrammed size gives 0 bytes, so the thread ends without a picture; 640 by 480 gives
    // 640 * 4 * 480 = 1228800.
    if (bytes == 0 || callback == nullptr) return;
    std::vector<BYTE> picture(bytes, 0x40);
    const capture::PatternGenerator generator = capture::GetPatternGenerator();
    for (uint32_t n = 0; !m_stop; ++n) {
      if (generator) generator(n, width, height, capture::PIX_BGR32, true, picture.data(), picture.size());
      // Set anew for each picture because the callback gets a pointer to it and may write to it.
      DWORD length = static_cast<DWORD>(bytes);
      callback(picture.data(), &length, context, 0);
    }
  }

  std::mutex m_lock;
  bool m_open = false;
  std::map<DWORD, DWORD> m_params;
  MV_FRAME_CALLBACK m_callback = nullptr;
  void* m_context = nullptr;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

std::mutex g_libraryLock;
IMvCardLibrary* g_library = nullptr;

// The lock covers the choice but not the call that follows, so a library that is swapped out must
// outlive calls already under way.
IMvCardLibrary& Library() {
  std::lock_guard<std::mutex> g(g_libraryLock);
  if (g_library) return *g_library;
  static CNoMvCard none;
  static CSimulatedMvCard simulated;
  return FakeCardWanted() ? static_cast<IMvCardLibrary&>(simulated) : static_cast<IMvCardLibrary&>(none);
}

}  // namespace

IMvCardLibrary* SetMvCardLibrary(IMvCardLibrary* library) {
  std::lock_guard<std::mutex> g(g_libraryLock);
  IMvCardLibrary* old = g_library;
  g_library = library;
  return old;
}

DWORD MV_GetDeviceNumber() { return Library().GetDeviceNumber(); }
DWORD MV_OpenDevice(DWORD index, DWORD mode) { return Library().OpenDevice(index, mode); }
int MV_CloseDevice(DWORD handle) { return Library().CloseDevice(handle); }
int MV_SetCallBack(DWORD handle, MV_FRAME_CALLBACK callback, void* context, DWORD flags) {
  return Library().SetCallBack(handle, callback, context, flags);
}
int MV_OperateDevice(DWORD handle, DWORD operation) { return Library().OperateDevice(handle, operation); }
int MV_SetDeviceParameter(DWORD handle, DWORD parameter, DWORD value) {
  return Library().SetDeviceParameter(handle, parameter, value);
}
DWORD MV_GetDeviceParameter(DWORD handle, DWORD parameter) { return Library().GetDeviceParameter(handle, parameter); }
