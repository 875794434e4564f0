/*
 * Passes the player windows' media calls straight through to the C functions of the video engine
 * and the audio libraries, adding no locking, checks or state of its own. Handles and group
 * pointers come back from the create calls and are handed in again unchanged, so whoever creates
 * one keeps it and destroys it. Result codes are returned as the libraries give them, for the
 * caller to judge.
 */
#include "player_media.h"

#include "sndworks.h"
#include "vidcore.h"

namespace {

class CRealPlayerMedia : public IPlayerMedia {
 public:
  uint32_t RenderCreate(HWND window, const char* access) override { return VIDEO_Render_Create(window, access); }
  void RenderDestroy(uint32_t handle) override { VIDEO_Render_Destroy(handle); }
  void RenderWrite(uint32_t handle, uint8_t* frame, uint32_t length) override {
    VIDEO_Render_Write(handle, frame, length);
  }
  // Replaces the interface's default answer of 0 with the engine's own count, which
  // CPlayVideoRender::Queued passes on.
  uint32_t RenderQueued(uint32_t handle) override { return VIDEO_Render_GetQueued(handle); }
  void RenderSetWindowPos(uint32_t handle, const RECT& rect) override {
    VIDEO_Render_SetWindowPos(handle, rect);
  }
  void RenderEnable(uint32_t handle, int on) override { VIDEO_Render_EnableRend(handle, on); }
  void RenderOnEraseBk(uint32_t handle) override { VIDEO_Render_OnEraseBk(handle); }
  void RenderEnableOverlay(int on) override { VIDEO_Render_EnableOverlay(on); }
  void* GroupCreate(int sampleRate) override { return ZQAudio_SourceGroup_Create(sampleRate); }
  void GroupDestroy(void*& group) override { ZQAudio_SourceGroup_Destroy(group); }
  int GroupAddSource(void* group, uint32_t id) override { return ZQAudio_SourceGroup_AddSource(group, id); }
  int GroupRemoveSource(void* group, uint32_t id) override { return ZQAudio_SourceGroup_RemoveSource(group, id); }
  int GroupWriteSource(void* group, uint32_t id, uint32_t sequence, uint8_t* payload, uint32_t length) override {
    return ZQAudio_SourceGroup_WriteSource(group, id, sequence, payload, length);
  }
  unsigned int GroupReadData(void* group, uint8_t* buffer, unsigned int bytes) override {
    return ZQAudio_SourceGroup_ReadData(group, buffer, bytes);
  }
  int AudioStartPlay(int device, void* user, AudioDataCallback callback, const char* access) override {
    return ZQAUDIO_StartPlay(device, user, callback, access);
  }
  int AudioStopPlay() override { return ZQAUDIO_StopPlay(); }
};

}  // namespace

IPlayerMedia& RealPlayerMedia() {
  // Built on the first call, which C++ makes thread-safe, and then shared by all callers; the
  // class has no fields, so sharing one object mixes up nothing.
  static CRealPlayerMedia media;
  return media;
}
