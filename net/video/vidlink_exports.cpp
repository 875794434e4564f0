// libvidlink.so's exports: the VIDEO_SMGR_ family on the one sender of the process, the VIDEO_RMGR_
// family on the receivers the caller holds, and the lists and switches passed on to vidcore.
#include <cstring>
#include <mutex>
#include <set>

#include "video_manager_r.h"
#include "video_manager_s.h"
#include "vidlink.h"
#include "vidlink_access.h"
#include "vidlink_log.h"

namespace {

// Receivers alive, so that the unload can stop their threads and release them (no call can reach
// them once the library is gone).
struct ReceiverRegistry {
  std::mutex lock;
  // Owning pointers: a receiver enters after its preview has started, and whoever takes it out
  // deletes it.
  std::set<VideoManagerR*> live;
  ~ReceiverRegistry() {
    std::lock_guard<std::mutex> g(lock);
    for (VideoManagerR* r : live) {
      // The same order as in VIDEO_RMGR_StopPreview: receiving ends before the renderer goes, and
      // the object itself is deleted last.
      r->StopReceive();
      r->DestroyRenderer();
      delete r;
    }
    live.clear();
  }
};

// Made when the library is loaded, in this order; the unload stops the sender (sending, capture,
// threads joined), then the receivers still alive.
ReceiverRegistry g_receivers;
// Statics of one source file are destroyed in reverse order of construction, so the sender goes
// first only because it is declared after g_receivers.
CVideoManagerS g_sender;

// The cast checks nothing: the handle must come from VIDEO_RMGR_StartPreview and must not have
// been stopped yet. Null is tested by the callers.
VideoManagerR* R(void* receiver) { return static_cast<VideoManagerR*>(receiver); }

// Replaces the list's content with the names found for indexes 0 to count - 1 and returns how many
// were kept. Empty names are left out: with count 3 and no name at index 1, the list holds those
// of 0 and 2 and the result is 2.
int FillNames(CStringList& names, unsigned count, unsigned (*name)(unsigned, char*, unsigned)) {
  names.RemoveAll();
  for (unsigned i = 0; i < count; ++i) {
    // Cleared for each index, so a call that writes nothing yields an empty name instead of the
    // previous one; the call's own result is not used.
    char buffer[260] = {};
    name(i, buffer, sizeof buffer);
    // Ends the text even if the call filled all 260 bytes without a terminator.
    buffer[sizeof buffer - 1] = '\0';
    if (buffer[0]) names.AddTail(buffer);
  }
  return names.GetCount();
}

// Adapts the encoder query, which takes an int index, to the function pointer type FillNames
// expects.
unsigned EncoderName(unsigned index, char* buf, unsigned size) {
  return VIDEO_CapDS_GetEncoderName(static_cast<int>(index), buf, size);
}

}  // namespace

// Returns -1 for a wrong or null access string before the sender is touched; otherwise the
// sender's own result is passed on.
int VIDEO_SMGR_StartCapture(int device, int encoder, int rateControl, int kbitRate, int frameRate, int width,
                            int height, const char* access) {
  if (!VidlinkAccessMatches(access)) {
    vidlink::Log().Log(1, "VIDEO_SMGR_StartCapture: access refused");
    return -1;
  }
  return g_sender.StartCapture(device, encoder, rateControl, kbitRate, frameRate, width, height);
}
void VIDEO_SMGR_StopCapture() { g_sender.StopCapture(); }
void VIDEO_SMGR_SetVideoWidth(int width, int height) { g_sender.ReapplyParam(width, height); }
int VIDEO_SMGR_StartPreview(void* param, HWND window, UINT message) {
  return g_sender.StartPreview(param, window, message);
}
void VIDEO_SMGR_StopPreview() { g_sender.StopPreview(); }
void VIDEO_SMGR_SetPreviewPos(CRect rect) { g_sender.SetPreviewPos(rect); }
void VIDEO_SMGR_SetRender(int on) { g_sender.SetRender(on); }
void VIDEO_SMGR_SetLoclaHwnd(HWND window) { g_sender.SetLocalHwnd(window); }
void VIDEO_SMGR_OnEraseBk() {}
int VIDEO_SMGR_SavePicture(const char* path) { return g_sender.SavePicture(path); }
int VIDEO_SMGR_StartSend(int sourceId, const char* address, uint16_t port) {
  return g_sender.StartSend(static_cast<DWORD>(sourceId), address, port);
}
void VIDEO_SMGR_StopSend() { g_sender.StopSend(); }
void VIDEO_SMGR_DeleteDestination(uint32_t address, uint16_t port) { g_sender.DeleteDestination(address, port); }
void VIDEO_SMGR_SetRecord(int on, void* user, VideoRecordCallback callback) { g_sender.SetRecord(on, user, callback); }
void VIDEO_SMGR_SetBitRate(int kbitRate) { g_sender.SetBitRate(kbitRate); }
int VIDEO_SMGR_SetFrameRate(int frameRate) { return g_sender.SetFrameRate(frameRate); }
void VIDEO_SMGR_SetNetBandWidth(uint32_t level) { g_sender.SetNetBandWidth(level); }
void VIDEO_SMGR_ShowPropertyPage(HWND parent) { g_sender.ShowPropertyPage(parent); }
int VIDEO_SMGR_GetVideoSource(CStringList& names) { return g_sender.GetVideoSource(names); }
int VIDEO_SMGR_SetVideoSourceIndex(int index) { return g_sender.SetVideoSourceIndex(index); }
int32_t VIDEO_SMGR_GetVideoColor(VIDEO_COLOR_PARAM which) { return g_sender.GetVideoColor(which); }
int VIDEO_SMGR_SetVideoColor(VIDEO_COLOR_PARAM which, int32_t value) { return g_sender.SetVideoColor(which, value); }
VIDEO_STANDAND_PARAM VIDEO_SMGR_GetVideoStandand() { return g_sender.GetVideoStandand(); }
int VIDEO_SMGR_SetVideoStandand(VIDEO_STANDAND_PARAM standard) { return g_sender.SetVideoStandand(standard); }
int VIDEO_SMGR_SetVideoInputType(int32_t type) { return g_sender.SetVideoInputType(type); }
// These size and pin queries go straight to vidcore and do not involve g_sender. The two counts
// take a device, while the size and name calls are given an index and no device.
unsigned VIDEO_SMGR_GetVideoSizesCount(unsigned short device) { return VIDEO_CapDS_GetVideoSizesCount(device); }
int VIDEO_SMGR_GetVideoSize(unsigned index, uint32_t& width, uint32_t& height, unsigned short& rate) {
  return VIDEO_CapDS_GetVideoSize(index, width, height, rate);
}
unsigned VIDEO_SMGR_GetPinsCount(unsigned short device) { return VIDEO_CapDS_GetPinsCount(device); }
int VIDEO_SMGR_GetPinsName(unsigned index, char* buf, unsigned size) { return VIDEO_CapDS_GetPinsName(index, buf, size); }
void VIDEO_SMGR_ShowScale(short mode) { VIDEO_Show_Scale(mode); }
void VIDEO_SMGR_ImageQuality(short quality) { VIDEO_Image_Quality(quality); }
void VIDEO_SMGR_DrawText(const char* text, int show) { g_sender.DrawText(text, show); }
void VIDEO_SMGR_DrawText(const char* text, POINT at, int show) { g_sender.DrawText(text, at, show); }
void VIDEO_SMGR_DrawImage(const char* file, IMG_DISPLAYMODE mode, int show) { g_sender.DrawImage(file, mode, show); }
void VIDEO_SMGR_DrawImage(const char* file, POINT at, int show) { g_sender.DrawImage(file, at, show); }
void VIDEO_SMGR_GetStatistics(VIDLINK_SEND_STATS& stats) { g_sender.GetStatistics(stats); }

// Gives a handle that the caller holds until VIDEO_RMGR_StopPreview, or null when access is
// refused or the preview does not start.
void* VIDEO_RMGR_StartPreview(void* param, HWND window, UINT message, const char* access) {
  if (!VidlinkAccessMatches(access)) {
    vidlink::Log().Log(1, "VIDEO_RMGR_StartPreview: access refused");
    return nullptr;
  }
  auto* receiver = new VideoManagerR();
  // A receiver that fails to start is deleted here without ever entering the registry, so the
  // unload cannot meet it again.
  if (!receiver->StartPreview(param, window, message)) {
    delete receiver;
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_receivers.lock);
  g_receivers.live.insert(receiver);
  return receiver;
}

// With a null handle the result is 0 and port keeps the caller's value.
int VIDEO_RMGR_BindLocalPort(void* receiver, int idA, int idB, int expectedSourceId, uint32_t& port) {
  return receiver ? R(receiver)->BindLocalPort(static_cast<DWORD>(idA), static_cast<DWORD>(idB),
                                               static_cast<DWORD>(expectedSourceId), port)
                  : 0;
}
int VIDEO_RMGR_SendTo(void* receiver, const char* address, uint16_t port) {
  return receiver ? R(receiver)->SendTo(address, port) : 0;
}
void VIDEO_RMGR_StopReceive(void* receiver) {
  if (receiver) R(receiver)->StopReceive();
}
// Takes the handle by reference and nulls it, so a second call with the same variable returns at
// once. Copies of the handle held elsewhere are not changed and must not be used afterwards.
void VIDEO_RMGR_StopPreview(void*& receiver) {
  if (!receiver) return;
  VideoManagerR* r = R(receiver);
  {
    // Taken out before the teardown, so the registry's destructor cannot find the receiver and
    // delete it a second time. The inner block ends the lock before StopReceive, so a stop in
    // progress does not hold up other starts and stops.
    std::lock_guard<std::mutex> g(g_receivers.lock);
    g_receivers.live.erase(r);
  }
  r->StopReceive();
  r->DestroyRenderer();
  delete r;
  receiver = nullptr;
}
void VIDEO_RMGR_SetRender(void* receiver, int on) {
  if (receiver) VIDEO_Render_EnableRend(R(receiver)->GetRenderer(), on);
}
void VIDEO_RMGR_SetPreviewPos(void* receiver, CRect rect) {
  if (receiver) VIDEO_Render_SetWindowPos(R(receiver)->GetRenderer(), rect);
}
void VIDEO_RMGR_OnEraseBk(void* receiver) {
  if (receiver && R(receiver)->GetRenderer()) VIDEO_Render_OnEraseBk(R(receiver)->GetRenderer());
}
void VIDEO_RMGR_SetRecord(void* receiver, int on, void* user, VideoRecordCallback callback) {
  if (receiver) VIDEO_Render_SetRecord(R(receiver)->GetRenderer(), on, user, callback);
}
// The condition covers both tests, so a receiver without a renderer gives 0 just as a null handle
// does.
int VIDEO_RMGR_SavePicture(void* receiver, const char* path) {
  return receiver && R(receiver)->GetRenderer() ? VIDEO_Render_SavePicture(R(receiver)->GetRenderer(), path) : 0;
}
int VIDEO_RMGR_GetStatistics(void* receiver, VIDLINK_RECV_STATS& stats) {
  if (!receiver) return 0;
  R(receiver)->GetStatistics(stats);
  return 1;
}
// Hiding is asked for by passing a null text, so with show 0 the caller's text is ignored.
void VIDEO_RMGR_DrawText(void* receiver, const char* text, int show) {
  if (receiver) VIDEO_Render_DrawText(R(receiver)->GetRenderer(), show ? text : nullptr);
}
void VIDEO_RMGR_DrawText(void* receiver, const char* text, POINT at, int show) {
  if (receiver) VIDEO_Render_DrawText(R(receiver)->GetRenderer(), show ? text : nullptr, at);
}
// With show 0 the file is still passed and the mode is replaced by 254; the overload with a
// position keeps its position and passes a null file instead.
void VIDEO_RMGR_DrawImage(void* receiver, const char* file, IMG_DISPLAYMODE mode, int show) {
  if (receiver) VIDEO_Render_SetImage(R(receiver)->GetRenderer(), file, show ? mode : static_cast<IMG_DISPLAYMODE>(254));
}
void VIDEO_RMGR_DrawImage(void* receiver, const char* file, POINT at, int show) {
  if (receiver) VIDEO_Render_SetImage(R(receiver)->GetRenderer(), show ? file : nullptr, at);
}

int VIDEO_EnumDevices(CStringList& names) {
  return FillNames(names, VIDEO_CapDS_GetDevicesCount(), &VIDEO_CapDS_GetDeviceName);
}
int VIDEO_EnumEncoders(CStringList& names) {
  return FillNames(names, static_cast<unsigned>(VIDEO_CapDS_GetEncoderCount()), &EncoderName);
}
void VIDEO_GetDefImgProcSetting(ImgFilterSetting& setting) { VIDEO_Render_GetDefImgProcSetting(setting); }
void VIDEO_SetImgProcSetting(const ImgFilterSetting& setting) { VIDEO_Render_SetImgProcSetting(setting); }
void VIDEO_EnablePostProc(int on) { VIDEO_Render_EnablePostProc(on); }
// Sets both sides: the renderers through vidcore, then the sender.
void VIDEO_EnableOverlay(int on) {
  VIDEO_Render_EnableOverlay(on);
  g_sender.EnableOverlay(on);
}
void VIDEO_EnableDeGibbs(int on) { VIDEO_Image_EnableDeGibbs(on); }
void VIDEO_EnableDeNoise(int on) { VIDEO_Image_EnableDeNoise(on); }
void VIDEO_EnableAvertInterleaved(int on) { VIDEO_Image_EnableAvertInterleaved(on); }
void VIDEO_EnableHalfHeight(int) {}
void VIDEO_EnableDoubleHeight(int) {}
void VIDEO_EnableZoomDouble(int) {}
