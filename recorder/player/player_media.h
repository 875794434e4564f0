// The media calls the player windows make: the video engine's renderers (libvidcore.so), the
// audio processing library's source group (libsndworks.so) and the audio device library's
// playback (libsndio-conf.so). One small port, so tests can watch and refuse every call.
#pragma once
#include <cstdint>

#include "player_win.h"

#include "mtp_api.h"
#include "sndio.h"

class IPlayerMedia {
 public:
  virtual ~IPlayerMedia() = default;
  // Renderers: handle 0 means the engine refused (a wrong access string).
  virtual uint32_t RenderCreate(HWND window, const char* access) = 0;
  virtual void RenderDestroy(uint32_t handle) = 0;
  virtual void RenderWrite(uint32_t handle, uint8_t* frame, uint32_t length) = 0;
  // Frames written that the renderer has not finished with yet (0 when it cannot tell).
  virtual uint32_t RenderQueued(uint32_t) { return 0; }
  virtual void RenderSetWindowPos(uint32_t handle, const RECT& rect) = 0;
  virtual void RenderEnable(uint32_t handle, int on) = 0;
  virtual void RenderOnEraseBk(uint32_t handle) = 0;
  virtual void RenderEnableOverlay(int on) = 0;
  // The source group.
  virtual void* GroupCreate(int sampleRate) = 0;
  virtual void GroupDestroy(void*& group) = 0;
  virtual int GroupAddSource(void* group, uint32_t id) = 0;
  virtual int GroupRemoveSource(void* group, uint32_t id) = 0;
  virtual int GroupWriteSource(void* group, uint32_t id, uint32_t sequence, uint8_t* payload, uint32_t length) = 0;
  virtual unsigned int GroupReadData(void* group, uint8_t* buffer, unsigned int bytes) = 0;
  // Playback through the audio device library.
  virtual int AudioStartPlay(int device, void* user, AudioDataCallback callback, const char* access) = 0;
  virtual int AudioStopPlay() = 0;
};

// The libraries themselves.
IPlayerMedia& RealPlayerMedia();
