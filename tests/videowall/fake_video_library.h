// A recording stand-in for the network video library: receivers are small records, every call is
// logged as text, the bind can be made to fail, and a test can play the renderer (post the status
// message with the context it was given) and the video thread (run the record tap).
#pragma once
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui.h"
#include "video_library.h"

namespace walltest {

// Turns each library call into one line of text that tests compare literally, and keeps a record
// for each receiver so a tap can be run later. m_lock guards the call list and the receiver list,
// while m_tapLock is held as long as a tap runs or is being switched. Code that needs both takes
// m_tapLock first, and keeping that order prevents a deadlock between the test and a video thread.
inline std::string Rect(const CRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class FakeVideoLibrary : public IVideoLibrary {
 public:
  // Its address is the void* handle given to the caller; number 0 is the local preview and remote
  // receivers count from 1.
  struct Receiver {
    int number;
    void* context;
    HWND window;
    UINT message;
    VideoRecordCallback tap = nullptr;
    void* tapContext = nullptr;
  };
  // The attempt is still logged when this is set, so a test can see the bind that failed.
  bool failBind = false;
  bool failStart = false;

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  // Empties only the log: receivers and numbering go on, so the start after R1 is still R2.
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
  }
  // Compares the whole text, arguments included; Count matches a beginning such as
  // "R1.SetPreviewPos".
  bool Called(const std::string& call) {
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& c : m_calls)
      if (c == call) return true;
    return false;
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    // rfind with position 0 can match only at the start, and the comparison adds 0 or 1.
    for (const auto& c : m_calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  // The renderer's status message for the receiver (lParam 0: first picture).
  void PostStatus(void* context, HWND window, LPARAM status) {
    ::PostMessage(window, WM_USER + 103, reinterpret_cast<WPARAM>(context), status);
  }
  Receiver* Find(int number) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& r : m_receivers)
      if (r->number == number) return r.get();
    return nullptr;
  }
  Receiver& Local() { return m_local; }
  // Runs the tap of the receiver (or the local one for 0), as the video thread does, under the
  // library's lock so that switching the tap off waits for it.
  void RunTap(int number, BYTE* frame, DWORD length) {
    // Held while the callback runs, so a tap that switches recording itself would block for good:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> g(m_tapLock);
    Receiver* r = number == 0 ? &m_local : FindUnlocked(number);
    if (r && r->tap) r->tap(r->tapContext, frame, length);
  }

  int LocalStartPreview(void* c, HWND w, UINT m) override {
    Log("L.StartPreview");
    if (failStart) return 0;
    std::lock_guard<std::mutex> g(m_lock);
    m_local = Receiver{0, c, w, m};
    return 1;
  }
  void LocalSetPreviewPos(const CRect& r) override { Log("L.SetPreviewPos(" + Rect(r) + ")"); }
  void LocalSetRender(int on) override { Log("L.SetRender(" + std::to_string(on) + ")"); }
  void LocalDrawText(const char* t, int show) override { Log(std::string("L.DrawText(") + t + "," + std::to_string(show) + ")"); }
  void LocalOnEraseBk() override { Log("L.OnEraseBk"); }
  void LocalStopPreview() override { Log("L.StopPreview"); }
  int LocalSavePicture(const char* path) override { return WriteBmp(path); }
  void LocalSetRecord(int on, void* c, VideoRecordCallback cb) override {
    std::lock_guard<std::mutex> g(m_tapLock);
    Log("L.SetRecord(" + std::to_string(on) + ")");
    m_local.tap = on ? cb : nullptr;
    m_local.tapContext = c;
  }
  void* RemoteStartPreview(void* c, HWND w, UINT m) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (failStart) return nullptr;
    // The increment comes first, so the first remote receiver gets 1 and 0 stays free for the
    // local one.
    m_receivers.push_back(std::make_unique<Receiver>(Receiver{++m_next, c, w, m}));
    // Pushed directly because m_lock is already held and Log would lock it again.
    m_calls.push_back("R" + std::to_string(m_next) + ".StartPreview");
    return m_receivers.back().get();
  }
  int RemoteBindLocalPort(void* r, int conf, int own, int remote, uint32_t& port) override {
    Log(Name(r) + ".Bind(" + std::to_string(conf) + "," + std::to_string(own) + "," + std::to_string(remote) + ")");
    if (failBind || !r) return 0;
    // Receiver 3 reports port 10003; after a failed bind the caller's port is left as it was.
    port = 10000 + static_cast<uint32_t>(static_cast<Receiver*>(r)->number);
    return 1;
  }
  int RemoteSendTo(void* r, const char* a, uint16_t port) override {
    Log(Name(r) + ".SendTo(" + a + ":" + std::to_string(port) + ")");
    return r ? 1 : 0;
  }
  void RemoteSetPreviewPos(void* r, const CRect& rect) override { Log(Name(r) + ".SetPreviewPos(" + Rect(rect) + ")"); }
  void RemoteSetRender(void* r, int on) override { Log(Name(r) + ".SetRender(" + std::to_string(on) + ")"); }
  void RemoteDrawText(void* r, const char* t, int show) override {
    Log(Name(r) + ".DrawText(" + t + "," + std::to_string(show) + ")");
  }
  void RemoteOnEraseBk(void* r) override { Log(Name(r) + ".OnEraseBk"); }
  void RemoteStopPreview(void*& r) override {
    if (!r) return;
    Log(Name(r) + ".StopPreview");
    std::lock_guard<std::mutex> g(m_lock);
    // The record stays in the list, so pointers from Find remain valid; clearing the caller's
    // handle makes a second stop do nothing.
    static_cast<Receiver*>(r)->context = nullptr;
    r = nullptr;
  }
  int RemoteSavePicture(void* r, const char* path) override { return r ? WriteBmp(path) : 0; }
  void RemoteSetRecord(void* r, int on, void* c, VideoRecordCallback cb) override {
    std::lock_guard<std::mutex> g(m_tapLock);
    Log(Name(r) + ".SetRecord(" + std::to_string(on) + ")");
    if (!r) return;
    static_cast<Receiver*>(r)->tap = on ? cb : nullptr;
    static_cast<Receiver*>(r)->tapContext = c;
  }

 private:
  void Log(const std::string& call) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(call);
  }
  std::string Name(void* r) { return r ? "R" + std::to_string(static_cast<Receiver*>(r)->number) : "R?"; }
  // Takes m_lock itself, so the caller may hold m_tapLock but not m_lock.
  Receiver* FindUnlocked(int number) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& r : m_receivers)
      if (r->number == number) return r.get();
    return nullptr;
  }
  static int WriteBmp(const char* path) {
    // Fails, and so returns 0, when the folder does not exist; an existing file is replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "BM";
    return out.good() ? 1 : 0;
  }

  std::mutex m_lock;
  std::mutex m_tapLock;
  std::vector<std::string> m_calls;
  // Held by pointer so that growth of the vector does not move records whose addresses were handed
  // out.
  std::vector<std::unique_ptr<Receiver>> m_receivers;
  Receiver m_local{0, nullptr, nullptr, 0};
  int m_next = 0;
};

}  // namespace walltest
