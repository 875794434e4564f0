// libvidcore.so's renderer family: received video decoded and drawn into windows of the host
// program's window tree. Handles are small numbers from 1 up, never given twice; 0 means none.
// Every call may come from any thread.
#pragma once
#include <cstdint>

#include "afx_geometry.h"
#include "afx_types.h"
#include "video_cap_param.h"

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
// Frames written that the renderer has not finished with yet (queued or being drawn); 0 for an
// unknown handle. A writer that must not lose frames waits while it is near the queue's size.
VIDCORE_EXPORT DWORD VIDEO_Render_GetQueued(uint32_t handle);
VIDCORE_EXPORT void VIDEO_Render_SetWindowPos(uint32_t handle, const RECT& rect);
VIDCORE_EXPORT void VIDEO_Render_EnableRend(uint32_t handle, int on);
VIDCORE_EXPORT void VIDEO_Render_OnEraseBk(uint32_t handle);
VIDCORE_EXPORT void VIDEO_Render_EnableOverlay(int on);
// Posts `message` to `window` with wParam = param: lParam 0 for a new stream format, else
// frames + (kbit/s << 16) once a second. The parameter is pointer-sized: callers pass a context
// pointer through it.
VIDCORE_EXPORT void VIDEO_Render_SetNotify(uint32_t handle, HWND window, UINT message, DWORD_PTR param);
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

// ---- Capture encoders: the VIDEO_CapDS_ family, VIDEO_Net_BandWidth and the VIDEO_Image_ switches.
// A capture encoder is a pointer handle that VIDEO_CapDS_Create returns and VIDEO_CapDS_Destroy
// clears; every call taking a handle treats NULL (or a handle not made here) as none: 0 or nothing.
// Preview renderers inside one capture encoder have ids from 1 up. Device queries and the
// process-wide card mode and tables are not locked: do not run them on two threads at once.
//
// Kept as callers know it: every successful capture start (a SetParam that restarts capture too)
// switches de-interlacing on, and opening an H.264 encoder switches de-noise off, so the remote
// settings page's de-noise choice, made before VIDEO_SMGR_StartCapture, is lost with H.264 and a
// restart undoes a de-interlace "off".
enum VIDEO_COLOR_PARAM { VIDEO_COLOR_DEFAULT = 0, VIDEO_COLOR_BRIGHTNESS = 1, VIDEO_COLOR_HUE = 2,
                         VIDEO_COLOR_CONTRAST = 3, VIDEO_COLOR_SATURATION = 4, VIDEO_COLOR_GAMMA = 5 };
enum VIDEO_STANDAND_PARAM { VIDEO_STANDAND_PAL = 1, VIDEO_STANDAND_NTSC = 2, VIDEO_STANDAND_SECAM = 3 };

extern "C" {
VIDCORE_EXPORT int VIDEO_CapDS_GetEncoderCount();
// "MPEG4" (0) or "H264" (1) with its zero when it fits (length < size): its length, else 0.
VIDCORE_EXPORT unsigned VIDEO_CapDS_GetEncoderName(int index, char* buf, unsigned size);
VIDCORE_EXPORT unsigned VIDEO_CapDS_GetDevicesCount();
VIDCORE_EXPORT unsigned VIDEO_CapDS_GetDeviceName(unsigned index, char* buf, unsigned size);
// A card device ("microview" in its lower-cased name) switches card mode on and has 7 sizes;
// otherwise card mode goes off and the device's size table is built.
VIDCORE_EXPORT unsigned VIDEO_CapDS_GetVideoSizesCount(unsigned short device);
VIDCORE_EXPORT int VIDEO_CapDS_GetVideoSize(unsigned index, uint32_t& width, uint32_t& height, unsigned short& frameRate);
VIDCORE_EXPORT unsigned VIDEO_CapDS_GetPinsCount(unsigned short device);
VIDCORE_EXPORT int VIDEO_CapDS_GetPinsName(unsigned index, char* buf, unsigned size);

// NULL for a wrong or null access string (nothing changed), or when the start fails.
VIDCORE_EXPORT void* VIDEO_CapDS_Create(const VIDEO_CAPENC_PARAM& param, void* user, VideoFrameCallback cb,
                                        const char* access);
// Stops and destroys the capture encoder and clears the handle. Refused (logged, handle kept) from
// inside that encoder's data callback.
VIDCORE_EXPORT void VIDEO_CapDS_Destroy(void*& handle);
VIDCORE_EXPORT void VIDEO_CapDS_EnableDataCallback(void* handle, int on);
VIDCORE_EXPORT int VIDEO_CapDS_SetParam(void* handle, const VIDEO_CAPENC_PARAM& param);
// Posts `message` (wParam: pictures a second) to `window` every 10 s; NULL or 0 stops it.
VIDCORE_EXPORT void VIDEO_CapDS_Message(void* handle, HWND window, uint32_t message);
VIDCORE_EXPORT void VIDEO_Net_BandWidth(void* handle, unsigned mode);

VIDCORE_EXPORT void VIDEO_CapDS_SetLocalHwnd(void* handle, HWND window);
VIDCORE_EXPORT uint32_t VIDEO_CapDS_AddRender(void* handle, HWND window);
VIDCORE_EXPORT void VIDEO_CapDS_RemoveRender(void* handle, uint32_t id);
VIDCORE_EXPORT int VIDEO_CapDS_EnableRender(void* handle, uint32_t id, int on);
VIDCORE_EXPORT int VIDEO_CapDS_SetRenderPos(void* handle, uint32_t id, const RECT& rect);
VIDCORE_EXPORT int VIDEO_CapDS_SavePicture(void* handle, uint32_t id, const char* file);
VIDCORE_EXPORT void VIDEO_CapDS_EnableOverlayRender(void* handle, int on);

// The device dialogs; they return at once until the dialogs exist.
VIDCORE_EXPORT void VIDEO_CapDS_ShowPropertyPage(void* handle, HWND parent);
VIDCORE_EXPORT void VIDEO_CapDS_ShowConfigPage(void* handle, HWND parent);
VIDCORE_EXPORT void VIDEO_CapDS_ShowCrossbar(void* handle, HWND parent);
VIDCORE_EXPORT unsigned VIDEO_CapDS_GetInputCount(void* handle);
VIDCORE_EXPORT unsigned VIDEO_CapDS_GetInputName(void* handle, unsigned index, char* buf, unsigned size);
VIDCORE_EXPORT int VIDEO_CapDS_SetInputIndex(void* handle, unsigned index);
VIDCORE_EXPORT int VIDEO_CapDS_SetInputType(void* handle, int32_t type);
VIDCORE_EXPORT int VIDEO_CapDS_GetVideoColor(void* handle, VIDEO_COLOR_PARAM which, int32_t& value);
// 0 for a value outside 0..50 and for a setting above 5.
VIDCORE_EXPORT int VIDEO_CapDS_SetVideoColor(void* handle, VIDEO_COLOR_PARAM which, int32_t value);
VIDCORE_EXPORT int VIDEO_CapDS_GetVideoStandand(void* handle, VIDEO_STANDAND_PARAM& standard);
VIDCORE_EXPORT int VIDEO_CapDS_SetVideoStandand(void* handle, VIDEO_STANDAND_PARAM standard);

VIDCORE_EXPORT void VIDEO_Image_EnableAvertInterleaved(int on);
VIDCORE_EXPORT void VIDEO_Image_EnableDeNoise(int on);
VIDCORE_EXPORT void VIDEO_Image_EnableDeGibbs(int on);
VIDCORE_EXPORT void VIDEO_Image_Quality(short q);
}

VIDCORE_EXPORT int VIDEO_CapDS_SetRenderText(void* handle, uint32_t id, const char* text);
VIDCORE_EXPORT int VIDEO_CapDS_SetRenderText(void* handle, uint32_t id, const char* text, POINT at);
VIDCORE_EXPORT int VIDEO_CapDS_SetImage(void* handle, uint32_t id, const char* file, IMG_DISPLAYMODE mode);
VIDCORE_EXPORT int VIDEO_CapDS_SetImage(void* handle, uint32_t id, const char* file, POINT at);
