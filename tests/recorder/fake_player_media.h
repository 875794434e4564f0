// The player windows' media port faked: renderers and source groups are numbers, every call is
// counted, playback can be refused, and the read callback can be driven by the test.
#pragma once
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "player_media.h"

// One mutex guards the maps and counters inside the methods. The public fields are open to the
// test directly, so a test that reads them while other threads make calls must hold the lock
// itself.
class CFakePlayerMedia : public IPlayerMedia {
 public:
  struct Render {
    HWND window = nullptr;
    bool enabled = true;
    bool alive = true;
    RECT pos;
    int positions = 0;
    int frames = 0;
    int erases = 0;
  };
  std::mutex lock;
  std::map<uint32_t, Render> renders;
  uint32_t nextHandle = 1;
  bool refuseRenders = false;
  bool refusePlay = false;
  int overlayOffs = 0;
  int groups = 0, groupsDestroyed = 0;
  std::vector<uint32_t> sources;
  std::map<uint32_t, int> writes;
  int startPlays = 0, stopPlays = 0;
  void* playUser = nullptr;
  AudioDataCallback playCallback = nullptr;
  std::string playAccess;
  // Set at each AudioStopPlay, so it tells whether the last stop came while a group still existed.
  bool groupAliveAtStop = false;
  short mixValue = 1234;

  uint32_t RenderCreate(HWND window, const char* access) override {
    std::lock_guard<std::mutex> l(lock);
    // The access string must be exactly 31 characters long. A refusal returns 0 and uses up no
    // handle; numbering starts at 1, which keeps 0 free to mean failure.
    if (refuseRenders || !access || std::strlen(access) != 31) return 0;
    const uint32_t h = nextHandle++;
    renders[h].window = window;
    return h;
  }
  void RenderDestroy(uint32_t handle) override {
    std::lock_guard<std::mutex> l(lock);
    // The entry stays in the map so that a test can still look at the renderer's counts after its
    // destruction.
    renders[handle].alive = false;
  }
  void RenderWrite(uint32_t handle, uint8_t*, uint32_t) override {
    std::lock_guard<std::mutex> l(lock);
    ++renders[handle].frames;
  }
  void RenderSetWindowPos(uint32_t handle, const RECT& rect) override {
    std::lock_guard<std::mutex> l(lock);
    renders[handle].pos = rect;
    ++renders[handle].positions;
  }
  void RenderEnable(uint32_t handle, int on) override {
    std::lock_guard<std::mutex> l(lock);
    renders[handle].enabled = on != 0;
  }
  void RenderOnEraseBk(uint32_t handle) override {
    std::lock_guard<std::mutex> l(lock);
    ++renders[handle].erases;
  }
  void RenderEnableOverlay(int on) override {
    std::lock_guard<std::mutex> l(lock);
    if (!on) ++overlayOffs;
  }
  void* GroupCreate(int) override {
    std::lock_guard<std::mutex> l(lock);
    ++groups;
    // Every group is this same non-null pointer, so all groups share one source list.
    return this;
  }
  void GroupDestroy(void*& group) override {
    std::lock_guard<std::mutex> l(lock);
    ++groupsDestroyed;
    group = nullptr;
  }
  int GroupAddSource(void*, uint32_t id) override {
    std::lock_guard<std::mutex> l(lock);
    sources.push_back(id);
    return 1;
  }
  int GroupRemoveSource(void*, uint32_t id) override {
    std::lock_guard<std::mutex> l(lock);
    // Only the first match goes: an id added twice needs two removals.
    for (auto it = sources.begin(); it != sources.end(); ++it)
      if (*it == id) {
        sources.erase(it);
        return 1;
      }
    return 0;
  }
  int GroupWriteSource(void*, uint32_t id, uint32_t, uint8_t*, uint32_t) override {
    std::lock_guard<std::mutex> l(lock);
    ++writes[id];
    return 1;
  }
  unsigned int GroupReadData(void*, uint8_t* buffer, unsigned int bytes) override {
    // Fills the buffer with 16-bit samples of mixValue. The bound keeps an odd size from
    // overrunning: with 5 bytes, samples go to offsets 0 and 2 and the last byte is left alone.
    for (unsigned i = 0; i + 1 < bytes; i += 2) std::memcpy(buffer + i, &mixValue, 2);
    return bytes;
  }
  int AudioStartPlay(int, void* user, AudioDataCallback callback, const char* access) override {
    std::lock_guard<std::mutex> l(lock);
    ++startPlays;
    playUser = user;
    playCallback = callback;
    // A std::string cannot be built from null, so a null access is kept as empty.
    playAccess = access ? access : "";
    return refusePlay ? 0 : 1;
  }
  int AudioStopPlay() override {
    std::lock_guard<std::mutex> l(lock);
    ++stopPlays;
    groupAliveAtStop = groups > groupsDestroyed;
    return 1;
  }
  Render Get(uint32_t h) {
    std::lock_guard<std::mutex> l(lock);
    // Returns a copy made under the lock; an unknown handle gets a default entry, which reads as
    // alive.
    return renders[h];
  }
};
