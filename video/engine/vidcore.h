// libvidcore.so's renderer family: received video decoded and drawn into windows of the host
// program's window tree. Handles are small numbers from 1 up, never given twice; 0 means none.
// Every call may come from any thread.
#pragma once
#include <cstdint>

#include "afx_geometry.h"
#include "afx_types.h"

#define VIDCORE_EXPORT __attribute__((visibility("default")))

// The access string that the capture start, the renderer start, vidlink and the recorder share
// (31 characters).
inline constexpr char kVideoAccessString[] = "CONFDESK-VIDCORE-ACCESS-2026-V1";
static_assert(sizeof(kVideoAccessString) == 32, "the video access string has 31 characters");

// Receives every frame (header included) that reaches decoding; the frame is valid during the call.
typedef void (*VideoRecordCallback)(void* user, BYTE* frame, DWORD length);

// How a picture file is placed in a window, and image-filter settings: accepted, not used.
enum IMG_DISPLAYMODE { IMG_DISPLAY_CENTER = 0, IMG_DISPLAY_STRETCH = 1, IMG_DISPLAY_TILE = 2 };
struct ImgFilterSetting {
  int nBrightness = 0;
  int nContrast = 0;
  int nSaturation = 0;
  int nHue = 0;
  int nSharpness = 0;
};

extern "C" {
// A renderer drawing into `window`; 0 for a wrong or null access string.
VIDCORE_EXPORT uint32_t VIDEO_Render_Create(HWND window, const char* access);
VIDCORE_EXPORT void VIDEO_Render_Destroy(uint32_t handle);
// Queues a copy of one frame (VIDEO_FRAME_HEAD and picture); never waits.
VIDCORE_EXPORT void VIDEO_Render_Write(uint32_t handle, BYTE* frame, DWORD length);
VIDCORE_EXPORT void VIDEO_Render_SetWindowPos(uint32_t handle, const RECT& rect);
VIDCORE_EXPORT void VIDEO_Render_EnableRend(uint32_t handle, int on);
VIDCORE_EXPORT void VIDEO_Render_OnEraseBk(uint32_t handle);
VIDCORE_EXPORT void VIDEO_Render_EnableOverlay(int on);
// Posts `message` to `window` with wParam = param: lParam 0 for a new stream format, else
// frames + (kbit/s << 16) once a second.
VIDCORE_EXPORT void VIDEO_Render_SetNotify(uint32_t handle, HWND window, UINT message, DWORD param);
VIDCORE_EXPORT void VIDEO_Render_SetRecord(uint32_t handle, int on, void* user, VideoRecordCallback callback);
// 0 for an unknown handle, else 1; writes a .bmp of the last picture when there is one and
// drawing is on.
VIDCORE_EXPORT int VIDEO_Render_SavePicture(uint32_t handle, const char* path);
VIDCORE_EXPORT WORD VIDEO_Render_GetWidth(uint32_t handle);
VIDCORE_EXPORT WORD VIDEO_Render_GetHeight(uint32_t handle);
VIDCORE_EXPORT void VIDEO_Render_GetDefImgProcSetting(ImgFilterSetting& setting);
VIDCORE_EXPORT void VIDEO_Render_SetImgProcSetting(const ImgFilterSetting& setting);
// 1 shows pictures cropped to 4:3, 2 to 16:9, anything else whole.
VIDCORE_EXPORT void VIDEO_Show_Scale(short mode);
}

// The overloaded pairs (C++ exports).
VIDCORE_EXPORT void VIDEO_Render_DrawText(uint32_t handle, const char* text);
VIDCORE_EXPORT void VIDEO_Render_DrawText(uint32_t handle, const char* text, POINT at);
VIDCORE_EXPORT void VIDEO_Render_EnablePostProc(int on);
VIDCORE_EXPORT void VIDEO_Render_EnablePostProc(uint32_t handle, int on);
VIDCORE_EXPORT int VIDEO_Render_SetImage(uint32_t handle, const char* file, IMG_DISPLAYMODE mode);
VIDCORE_EXPORT int VIDEO_Render_SetImage(uint32_t handle, const char* file, POINT at);
