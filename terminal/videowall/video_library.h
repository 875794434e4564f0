// The network video library's calls a video item makes (libvidlink.so's VIDEO_SMGR_ family for the
// own video, VIDEO_RMGR_ for a member's receiver) behind one interface: the terminal uses the
// library (VidlinkVideoLibrary), tests a recording fake.
#pragma once
#include <cstdint>

#include "afx_geometry.h"
#include "win32_types.h"

typedef void (*VideoRecordCallback)(void* user, BYTE* frame, DWORD length);

class IVideoLibrary {
 public:
  virtual ~IVideoLibrary() = default;
  // The own video (the one sender of the process).
  virtual int LocalStartPreview(void* context, HWND window, UINT message) = 0;
  virtual void LocalSetPreviewPos(const CRect& rect) = 0;
  virtual void LocalSetRender(int on) = 0;
  virtual void LocalDrawText(const char* text, int show) = 0;
  virtual void LocalOnEraseBk() = 0;
  virtual void LocalStopPreview() = 0;
  virtual int LocalSavePicture(const char* path) = 0;
  virtual void LocalSetRecord(int on, void* context, VideoRecordCallback callback) = 0;
  // A member's receiver (every call but the start ignores a null receiver).
  virtual void* RemoteStartPreview(void* context, HWND window, UINT message) = 0;
  virtual int RemoteBindLocalPort(void* receiver, int conferenceId, int ownUserId, int remoteUserId,
                                  uint32_t& port) = 0;
  virtual int RemoteSendTo(void* receiver, const char* address, uint16_t port) = 0;
  virtual void RemoteSetPreviewPos(void* receiver, const CRect& rect) = 0;
  virtual void RemoteSetRender(void* receiver, int on) = 0;
  virtual void RemoteDrawText(void* receiver, const char* text, int show) = 0;
  virtual void RemoteOnEraseBk(void* receiver) = 0;
  virtual void RemoteStopPreview(void*& receiver) = 0;
  virtual int RemoteSavePicture(void* receiver, const char* path) = 0;
  virtual void RemoteSetRecord(void* receiver, int on, void* context, VideoRecordCallback callback) = 0;
};

// libvidlink.so (library videowall_vidlink); the receiver start passes the library's access string.
IVideoLibrary& VidlinkVideoLibrary();
