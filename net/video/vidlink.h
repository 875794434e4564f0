// libvidlink.so: the terminal's whole interface to video. One video sender per process (the
// VIDEO_SMGR_ family: capture and encoding through vidcore, the local preview, sending to the
// conference server) and one receiver per remote video (the VIDEO_RMGR_ family: a UDP port, the
// greeting, reassembly and a vidcore renderer). Results are 1 for success and 0 for failure unless
// a line says otherwise; the RTP session's negative codes never reach the caller.
//
// Behaviour callers should know:
// - VIDEO_SMGR_StartCapture returns -1 when its access string is refused, 1 when capture was created
//   or its parameters changed, 0 when vidcore refused: test the result for 1, not for non-zero.
// - Access strings are compared like strncmp up to 32 bytes with kVideoAccessString (31 characters
//   and its NUL): a shorter buffer is read only up to its first difference or NUL.
// - The local preview posts its message once, with lParam 0, when StartPreview is called (also when
//   no capture encoder took the window); it posts no per-second statistics.
// - VIDEO_SMGR_SavePicture writes the next picture the preview draws.
// - The own record tap runs while recording is on and a preview is attached; it sees the frame as
//   vidcore made it (dwSourceId 0). StopPreview and SetRecord(0) return only after a running tap
//   call has returned.
// - A receiver takes frames only from the IP addresses given to VIDEO_RMGR_SendTo (any port; it
//   greets the port its frames come from). A failed thread start in BindLocalPort writes 0 as port.
#pragma once
#include <cstdint>

#include "afx_geometry.h"
#include "afx_stringlist.h"
#include "afx_types.h"
#include "vidcore.h"

#define VIDLINK_EXPORT __attribute__((visibility("default")))

extern "C" {
// ---- The sender.
VIDLINK_EXPORT int VIDEO_SMGR_StartCapture(int device, int encoder, int rateControl, int kbitRate, int frameRate,
                                           int width, int height, const char* access);
VIDLINK_EXPORT void VIDEO_SMGR_StopCapture();
VIDLINK_EXPORT void VIDEO_SMGR_SetVideoWidth(int width, int height);
VIDLINK_EXPORT int VIDEO_SMGR_StartPreview(void* param, HWND window, UINT message);
VIDLINK_EXPORT void VIDEO_SMGR_StopPreview();
VIDLINK_EXPORT void VIDEO_SMGR_SetPreviewPos(CRect rect);
VIDLINK_EXPORT void VIDEO_SMGR_SetRender(int on);
VIDLINK_EXPORT void VIDEO_SMGR_SetLoclaHwnd(HWND window);
VIDLINK_EXPORT void VIDEO_SMGR_OnEraseBk();
VIDLINK_EXPORT int VIDEO_SMGR_SavePicture(const char* path);
VIDLINK_EXPORT int VIDEO_SMGR_StartSend(int sourceId, const char* address, uint16_t port);
VIDLINK_EXPORT void VIDEO_SMGR_StopSend();
VIDLINK_EXPORT void VIDEO_SMGR_DeleteDestination(uint32_t address, uint16_t port);
VIDLINK_EXPORT void VIDEO_SMGR_SetRecord(int on, void* user, VideoRecordCallback callback);
VIDLINK_EXPORT void VIDEO_SMGR_SetBitRate(int kbitRate);
VIDLINK_EXPORT int VIDEO_SMGR_SetFrameRate(int frameRate);
VIDLINK_EXPORT void VIDEO_SMGR_SetNetBandWidth(uint32_t level);
VIDLINK_EXPORT void VIDEO_SMGR_ShowPropertyPage(HWND parent);
VIDLINK_EXPORT int VIDEO_SMGR_GetVideoSource(CStringList& names);
VIDLINK_EXPORT int VIDEO_SMGR_SetVideoSourceIndex(int index);
VIDLINK_EXPORT int32_t VIDEO_SMGR_GetVideoColor(VIDEO_COLOR_PARAM which);
VIDLINK_EXPORT int VIDEO_SMGR_SetVideoColor(VIDEO_COLOR_PARAM which, int32_t value);
VIDLINK_EXPORT VIDEO_STANDAND_PARAM VIDEO_SMGR_GetVideoStandand();
VIDLINK_EXPORT int VIDEO_SMGR_SetVideoStandand(VIDEO_STANDAND_PARAM standard);
VIDLINK_EXPORT int VIDEO_SMGR_SetVideoInputType(int32_t type);
VIDLINK_EXPORT unsigned VIDEO_SMGR_GetVideoSizesCount(unsigned short device);
VIDLINK_EXPORT int VIDEO_SMGR_GetVideoSize(unsigned index, uint32_t& width, uint32_t& height, unsigned short& rate);
VIDLINK_EXPORT unsigned VIDEO_SMGR_GetPinsCount(unsigned short device);
VIDLINK_EXPORT int VIDEO_SMGR_GetPinsName(unsigned index, char* buf, unsigned size);
VIDLINK_EXPORT void VIDEO_SMGR_ShowScale(short mode);
VIDLINK_EXPORT void VIDEO_SMGR_ImageQuality(short quality);

// ---- Receivers (every call but StartPreview does nothing, and returns 0, for a null receiver).
VIDLINK_EXPORT void* VIDEO_RMGR_StartPreview(void* param, HWND window, UINT message, const char* access);
VIDLINK_EXPORT int VIDEO_RMGR_BindLocalPort(void* receiver, int idA, int idB, int expectedSourceId, uint32_t& port);
VIDLINK_EXPORT int VIDEO_RMGR_SendTo(void* receiver, const char* address, uint16_t port);
VIDLINK_EXPORT void VIDEO_RMGR_StopReceive(void* receiver);
VIDLINK_EXPORT void VIDEO_RMGR_StopPreview(void*& receiver);
VIDLINK_EXPORT void VIDEO_RMGR_SetRender(void* receiver, int on);
VIDLINK_EXPORT void VIDEO_RMGR_SetPreviewPos(void* receiver, CRect rect);
VIDLINK_EXPORT void VIDEO_RMGR_OnEraseBk(void* receiver);
VIDLINK_EXPORT void VIDEO_RMGR_SetRecord(void* receiver, int on, void* user, VideoRecordCallback callback);
VIDLINK_EXPORT int VIDEO_RMGR_SavePicture(void* receiver, const char* path);

// ---- Lists and switches.
VIDLINK_EXPORT int VIDEO_EnumDevices(CStringList& names);
VIDLINK_EXPORT int VIDEO_EnumEncoders(CStringList& names);
VIDLINK_EXPORT void VIDEO_GetDefImgProcSetting(ImgFilterSetting& setting);
VIDLINK_EXPORT void VIDEO_SetImgProcSetting(const ImgFilterSetting& setting);
VIDLINK_EXPORT void VIDEO_EnablePostProc(int on);
VIDLINK_EXPORT void VIDEO_EnableOverlay(int on);
VIDLINK_EXPORT void VIDEO_EnableDeGibbs(int on);
VIDLINK_EXPORT void VIDEO_EnableDeNoise(int on);
VIDLINK_EXPORT void VIDEO_EnableAvertInterleaved(int on);
VIDLINK_EXPORT void VIDEO_EnableHalfHeight(int on);
VIDLINK_EXPORT void VIDEO_EnableDoubleHeight(int on);
VIDLINK_EXPORT void VIDEO_EnableZoomDouble(int on);

// ---- Counters for tools and tests (not used by the terminal).
struct VIDLINK_SEND_STATS {
  uint64_t framesIn;        // coded frames the capture encoder handed over
  uint64_t framesQueued;    // queued for sending
  uint64_t framesDropped;   // no free buffer (the queue was full)
  uint64_t framesFlushed;   // dropped from the queue by a key frame
  uint64_t framesOversized; // above 65536 bytes, which the transport cannot carry
  uint64_t framesSent;
  uint64_t resendRequests;  // requests answered from the history
  uint64_t resentPackets;   // packets sent again for them, and their bytes
  uint64_t resentBytes;
};
struct VIDLINK_RECV_STATS {
  uint64_t framesCompleted;  // complete payloads from the sender's address with the expected id
  uint64_t framesOtherId;    // complete payloads with another source id (dropped)
  uint64_t framesRefused;    // payloads from an address not given to SendTo (dropped)
  uint64_t greetings;
  uint32_t senderAddress;    // the current sender (host order), 0 before the first frame
  uint16_t senderPort;
};
VIDLINK_EXPORT void VIDEO_SMGR_GetStatistics(VIDLINK_SEND_STATS& stats);
VIDLINK_EXPORT int VIDEO_RMGR_GetStatistics(void* receiver, VIDLINK_RECV_STATS& stats);
}

// The overloaded pairs (C++ exports).
VIDLINK_EXPORT void VIDEO_SMGR_DrawText(const char* text, int show);
VIDLINK_EXPORT void VIDEO_SMGR_DrawText(const char* text, POINT at, int show);
VIDLINK_EXPORT void VIDEO_SMGR_DrawImage(const char* file, IMG_DISPLAYMODE mode, int show);
VIDLINK_EXPORT void VIDEO_SMGR_DrawImage(const char* file, POINT at, int show);
VIDLINK_EXPORT void VIDEO_RMGR_DrawText(void* receiver, const char* text, int show);
VIDLINK_EXPORT void VIDEO_RMGR_DrawText(void* receiver, const char* text, POINT at, int show);
VIDLINK_EXPORT void VIDEO_RMGR_DrawImage(void* receiver, const char* file, IMG_DISPLAYMODE mode, int show);
VIDLINK_EXPORT void VIDEO_RMGR_DrawImage(void* receiver, const char* file, POINT at, int show);
