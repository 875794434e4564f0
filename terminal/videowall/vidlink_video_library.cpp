/*
 * Forwards each call of the video interface to one function of the vidlink library. The adapter
 * holds no state and adds no checks of its own. The own video needs no handle, while a member's
 * video is tied together by the pointer the remote start returns, which the caller keeps and
 * passes to the later remote calls.
 */
#include "video_library.h"
#include "vidlink.h"

namespace {

class CVidlinkVideoLibrary final : public IVideoLibrary {
 public:
  int LocalStartPreview(void* c, HWND w, UINT m) override { return VIDEO_SMGR_StartPreview(c, w, m); }
  void LocalSetPreviewPos(const CRect& r) override { VIDEO_SMGR_SetPreviewPos(r); }
  void LocalSetRender(int on) override { VIDEO_SMGR_SetRender(on); }
  void LocalDrawText(const char* t, int show) override { VIDEO_SMGR_DrawText(t, show); }
  void LocalOnEraseBk() override { VIDEO_SMGR_OnEraseBk(); }
  void LocalStopPreview() override { VIDEO_SMGR_StopPreview(); }
  int LocalSavePicture(const char* path) override { return VIDEO_SMGR_SavePicture(path); }
  void LocalSetRecord(int on, void* c, VideoRecordCallback cb) override { VIDEO_SMGR_SetRecord(on, c, cb); }
  void* RemoteStartPreview(void* c, HWND w, UINT m) override {
    // The interface has no parameter for the access string, so callers and fakes need not handle
    // it.
    return VIDEO_RMGR_StartPreview(c, w, m, kVideoAccessString);
  }
  int RemoteBindLocalPort(void* r, int conf, int own, int remote, uint32_t& port) override {
    return VIDEO_RMGR_BindLocalPort(r, conf, own, remote, port);
  }
  int RemoteSendTo(void* r, const char* a, uint16_t port) override { return VIDEO_RMGR_SendTo(r, a, port); }
  void RemoteSetPreviewPos(void* r, const CRect& rect) override { VIDEO_RMGR_SetPreviewPos(r, rect); }
  void RemoteSetRender(void* r, int on) override { VIDEO_RMGR_SetRender(r, on); }
  void RemoteDrawText(void* r, const char* t, int show) override { VIDEO_RMGR_DrawText(r, t, show); }
  void RemoteOnEraseBk(void* r) override { VIDEO_RMGR_OnEraseBk(r); }
  void RemoteStopPreview(void*& r) override { VIDEO_RMGR_StopPreview(r); }
  int RemoteSavePicture(void* r, const char* path) override { return VIDEO_RMGR_SavePicture(r, path); }
  void RemoteSetRecord(void* r, int on, void* c, VideoRecordCallback cb) override {
    VIDEO_RMGR_SetRecord(r, on, c, cb);
  }
};

}  // namespace

// The one instance is built on the first call, which C++ makes thread-safe, and is not the
// caller's to delete.
IVideoLibrary& VidlinkVideoLibrary() {
  static CVidlinkVideoLibrary library;
  return library;
}
