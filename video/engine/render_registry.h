// The process-wide registry of renderers behind the VIDEO_Render_ exports: handles from 1 up,
// never given twice, in 11 chains by handle. Its lock only finds an entry and takes a shared
// reference; every renderer call (Destroy's join included) runs after it is released, so a busy
// renderer never stalls the others and a record callback may call the exports.
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "video_render_dec.h"

class CVideoRenderRegistry {
 public:
  static constexpr size_t kChains = 11;

  CVideoRenderRegistry() = default;
  // Stops and joins every renderer still registered.
  ~CVideoRenderRegistry();

  // Registers a renderer made for `window`; its handle (0 when memory runs out).
  uint32_t Create(HWND window);
  // Unlinks and destroys; unknown handles are ignored.
  void Destroy(uint32_t handle);
  std::shared_ptr<CVideoRenderDec> Find(uint32_t handle);
  // Stores the render switch in the entry; true when it changed.
  bool SetRenderSwitch(uint32_t handle, int on, std::shared_ptr<CVideoRenderDec>* renderer);
  void SetPostProc(int on);

  // The clock and host of renderers created afterwards (null: the system's, the process's).
  void SetClock(IClock* clock) { m_clock = clock; }
  void SetHost(IVideoWindowHost* host) { m_host = host; }

 private:
  struct Entry {
    uint32_t handle;
    int render;
    std::shared_ptr<CVideoRenderDec> renderer;
  };
  std::mutex m_lock;
  int m_postProc = 0;
  uint32_t m_next = 1;
  std::vector<Entry> m_chains[kChains];
  IClock* m_clock = nullptr;
  IVideoWindowHost* m_host = nullptr;
};

// The registry of the process (constructed when vidcore is loaded).
CVideoRenderRegistry& VideoRenderRegistry();
