// The VIDEO_Render_ family and VIDEO_Show_Scale over the process's renderer registry.
#include <cstring>

#include "render_registry.h"
#include "vidcore.h"
#include "video_display.h"

namespace {
CVideoRenderRegistry& Reg() { return VideoRenderRegistry(); }
}  // namespace

uint32_t VIDEO_Render_Create(HWND window, const char* access) {
  // The access string must match exactly. A refusal returns 0, the same value as a failed
  // creation, and Find never resolves it.
  if (!access || std::strcmp(access, kVideoAccessString) != 0) return 0;
  return Reg().Create(window);
}

void VIDEO_Render_Destroy(uint32_t handle) { Reg().Destroy(handle); }

// Find hands back a shared reference, so the renderer object lives through the call even if
// another thread destroys the handle meanwhile. An unknown handle makes the call do nothing.
void VIDEO_Render_Write(uint32_t handle, BYTE* frame, DWORD length) {
  if (auto r = Reg().Find(handle)) r->Write(frame, length);
}

DWORD VIDEO_Render_GetQueued(uint32_t handle) {
  auto r = Reg().Find(handle);
  // Total less free: 8 with 5 free gives 3.
  return r ? r->GetCount() - r->GetFreeCount() : 0;
}

void VIDEO_Render_SetWindowPos(uint32_t handle, const RECT& rect) {
  if (auto r = Reg().Find(handle)) r->SetWindowPos(rect);
}

void VIDEO_Render_EnableRend(uint32_t handle, int on) {
  std::shared_ptr<CVideoRenderDec> r;
  // The registry stores the switch and reports whether it changed, so a repeated value never
  // reaches the renderer. A new entry starts at 1, so a first call with 1 does nothing. The values
  // are compared as plain ints: going from 1 to 2 counts as a change.
  if (Reg().SetRenderSwitch(handle, on, &r)) r->EnableRender(on);
}

void VIDEO_Render_OnEraseBk(uint32_t handle) {
  if (auto r = Reg().Find(handle)) r->OnEraseBk();
}

void VIDEO_Render_EnableOverlay(int) {}

void VIDEO_Render_SetNotify(uint32_t handle, HWND window, UINT message, DWORD_PTR param) {
  if (auto r = Reg().Find(handle)) r->SetNotify(window, message, param);
}

void VIDEO_Render_SetRecord(uint32_t handle, int on, void* user, VideoRecordCallback callback) {
  if (auto r = Reg().Find(handle)) r->SetRecord(on, user, callback);
}

int VIDEO_Render_SavePicture(uint32_t handle, const char* path) {
  // An unknown handle gives 0 here, as in the size getters below.
  auto r = Reg().Find(handle);
  return r ? r->SavePicture(path) : 0;
}

WORD VIDEO_Render_GetWidth(uint32_t handle) {
  auto r = Reg().Find(handle);
  return r ? r->GetWidth() : 0;
}

WORD VIDEO_Render_GetHeight(uint32_t handle) {
  auto r = Reg().Find(handle);
  return r ? r->GetHeight() : 0;
}

void VIDEO_Render_GetDefImgProcSetting(ImgFilterSetting&) {}
void VIDEO_Render_SetImgProcSetting(const ImgFilterSetting&) {}

void VIDEO_Show_Scale(short mode) { SetVideoShowScale(mode); }

void VIDEO_Render_DrawText(uint32_t handle, const char* text) {
  if (auto r = Reg().Find(handle)) r->SetText(text);
}

void VIDEO_Render_DrawText(uint32_t, const char*, POINT) {}

// Reaches the registered renderers and sets the starting value for later ones; the overload with a
// handle touches a single renderer.
void VIDEO_Render_EnablePostProc(int on) { Reg().SetPostProc(on); }

void VIDEO_Render_EnablePostProc(uint32_t handle, int on) {
  if (auto r = Reg().Find(handle)) r->SetPostProc(on);
}

int VIDEO_Render_SetImage(uint32_t handle, const char*, IMG_DISPLAYMODE) { return Reg().Find(handle) ? 1 : 0; }

int VIDEO_Render_SetImage(uint32_t handle, const char*, POINT) { return Reg().Find(handle) ? 1 : 0; }
