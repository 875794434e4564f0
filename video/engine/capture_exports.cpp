// The VIDEO_CapDS_ family and VIDEO_Net_BandWidth: device lists and tables, capture encoders by
// pointer handle, their previews and device controls.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QApplication>
#include <QThread>

#include "capture_dialogs.h"
#include "capture_registry.h"
#include "vidcore.h"
#include "vidcore_log.h"
#include "video_cap_enc_ds.h"
#include "video_codec.h"
#include "video_mv_cap_enc_ds.h"

namespace {

// Card mode: answers of the size and input queries come from the card's tables.
std::atomic<bool> g_cardMode{false};

const uint32_t kCardSizes[7][2] = {{176, 144}, {320, 240}, {352, 288}, {640, 480}, {704, 576}, {720, 576}, {800, 600}};
const char* const kCardInputs[3] = {"AV1", "AV2", "SV"};

bool IsCardDevice(unsigned device) {
  std::string name;
  if (!vidcore::GetDeviceName(device, name)) return false;
  if (name.size() > 99) name.resize(99);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("microview") != std::string::npos;
}

unsigned CopyText(const char* text, char* buf, unsigned size) {
  const size_t n = std::strlen(text);
  if (!buf || n + 1 > size) return 0;
  std::memcpy(buf, text, n + 1);
  return static_cast<unsigned>(n);
}

// The live capture encoders by handle. A call finds its encoder under the lock and works on a
// shared reference, so a Destroy on another thread never frees an encoder under a running call.
std::mutex g_lock;
std::map<void*, std::shared_ptr<CVideoCapEncBase>> g_encoders;

std::shared_ptr<CVideoCapEncBase> Find(void* handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_encoders.find(handle);
  return it == g_encoders.end() ? nullptr : it->second;
}

}  // namespace

int VIDEO_CapDS_GetEncoderCount() { return GetEncoderCount(); }

unsigned VIDEO_CapDS_GetEncoderName(int index, char* buf, unsigned size) {
  if (index < 0 || index > 1) return 0;
  return CopyText(EncoderTable[index].name, buf, size);
}

unsigned VIDEO_CapDS_GetDevicesCount() { return vidcore::GetDevicesCount(); }

unsigned VIDEO_CapDS_GetDeviceName(unsigned index, char* buf, unsigned size) {
  return vidcore::GetDevicesName(index, buf, size);
}

unsigned VIDEO_CapDS_GetVideoSizesCount(unsigned short device) {
  if (IsCardDevice(device)) {
    g_cardMode.store(true);
    return 7;
  }
  g_cardMode.store(false);
  return vidcore::GetVideoSizesCount(device);
}

int VIDEO_CapDS_GetVideoSize(unsigned index, uint32_t& width, uint32_t& height, unsigned short& frameRate) {
  if (g_cardMode.load()) {
    const unsigned i = index > 6 ? 6 : index;
    width = kCardSizes[i][0];
    height = kCardSizes[i][1];
    return 1;
  }
  DWORD w = 0, h = 0;
  WORD fps = 0;
  if (!vidcore::GetVideoSize(index, w, h, fps)) return 0;
  width = w;
  height = h;
  frameRate = fps;
  return 1;
}

unsigned VIDEO_CapDS_GetPinsCount(unsigned short device) {
  if (IsCardDevice(device)) {
    g_cardMode.store(true);
    return 3;
  }
  g_cardMode.store(false);
  return vidcore::GetPinsCount(device);
}

int VIDEO_CapDS_GetPinsName(unsigned index, char* buf, unsigned size) {
  if (g_cardMode.load()) {
    if (index > 2) return 0;
    return CopyText(kCardInputs[index], buf, size) ? 1 : 0;
  }
  return vidcore::GetPinsName(index, buf, size);
}

void* VIDEO_CapDS_Create(const VIDEO_CAPENC_PARAM& param, void* user, VideoFrameCallback cb, const char* access) {
  if (!access || std::strcmp(access, kVideoAccessString) != 0) return nullptr;
  const bool card = IsCardDevice(param.dwDevice);
  g_cardMode.store(card);
  std::shared_ptr<CVideoCapEncBase> encoder;
  if (card) encoder = std::make_shared<CVideoMVCapEncDS>(user, cb);
  else encoder = std::make_shared<CVideoCapEncDS>(user, cb);
  encoder->EnableDataCallback(0);
  if (!encoder->Start(param)) return nullptr;  // the failed start was logged; the encoder goes
  void* handle = encoder.get();
  std::lock_guard<std::mutex> g(g_lock);
  g_encoders[handle] = std::move(encoder);
  return handle;
}

void VIDEO_CapDS_Destroy(void*& handle) {
  auto encoder = Find(handle);
  if (!encoder) return;
  if (encoder->IsWorkerThread()) {
    vidcore::Log().Log(1, "VIDEO_CapDS_Destroy: refused from inside the capture encoder's own data callback");
    return;
  }
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_encoders.erase(handle);
  }
  handle = nullptr;
  encoder->Stop();
}

void VIDEO_CapDS_EnableDataCallback(void* handle, int on) {
  if (auto e = Find(handle)) e->EnableDataCallback(on);
}

int VIDEO_CapDS_SetParam(void* handle, const VIDEO_CAPENC_PARAM& param) {
  auto e = Find(handle);
  return e ? e->SetParam(param) : 0;
}

void VIDEO_CapDS_Message(void* handle, HWND window, uint32_t message) {
  if (auto e = Find(handle)) e->SetMessage(window, message);
}

void VIDEO_Net_BandWidth(void* handle, unsigned mode) {
  if (auto e = Find(handle)) e->SetBandWidth(mode);
}

void VIDEO_CapDS_SetLocalHwnd(void* handle, HWND window) {
  if (auto e = Find(handle)) e->GetRenderSet().SetLocalWindow(window);
}

uint32_t VIDEO_CapDS_AddRender(void* handle, HWND window) {
  auto e = Find(handle);
  return e ? e->GetRenderSet().AddRender(window) : 0;
}

void VIDEO_CapDS_RemoveRender(void* handle, uint32_t id) {
  if (auto e = Find(handle)) e->GetRenderSet().RemoveRender(id);
}

int VIDEO_CapDS_EnableRender(void* handle, uint32_t id, int on) {
  auto e = Find(handle);
  return e ? e->GetRenderSet().EnableRender(id, on) : 0;
}

int VIDEO_CapDS_SetRenderPos(void* handle, uint32_t id, const RECT& rect) {
  auto e = Find(handle);
  return e ? e->GetRenderSet().SetRenderPos(id, rect) : 0;
}

int VIDEO_CapDS_SetRenderText(void* handle, uint32_t id, const char* text) {
  auto e = Find(handle);
  return e ? e->GetRenderSet().SetRenderText(id, text) : 0;
}

int VIDEO_CapDS_SetRenderText(void* handle, uint32_t id, const char*, POINT) {
  auto e = Find(handle);
  return e ? e->GetRenderSet().HasRender(id) : 0;
}

int VIDEO_CapDS_SetImage(void* handle, uint32_t id, const char*, IMG_DISPLAYMODE) {
  auto e = Find(handle);
  return e ? e->GetRenderSet().HasRender(id) : 0;
}

int VIDEO_CapDS_SetImage(void* handle, uint32_t id, const char*, POINT) {
  auto e = Find(handle);
  return e ? e->GetRenderSet().HasRender(id) : 0;
}

int VIDEO_CapDS_SavePicture(void* handle, uint32_t id, const char* file) {
  auto e = Find(handle);
  return e ? e->GetRenderSet().SavePicture(id, file) : 0;
}

void VIDEO_CapDS_EnableOverlayRender(void*, int) {}

namespace {

// The dialogs run modal on the UI thread of a window-layer application only.
bool CanShowDialog(const char* what) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !qobject_cast<QApplication*>(app)) {
    vidcore::Log().Log(1, "%s: no window application in this process", what);
    return false;
  }
  if (QThread::currentThread() != app->thread()) {
    vidcore::Log().Log(1, "%s: called off the UI thread; ignored", what);
    return false;
  }
  return true;
}

}  // namespace

void VIDEO_CapDS_ShowPropertyPage(void* handle, HWND parent) {
  if (!handle || !CanShowDialog("VIDEO_CapDS_ShowPropertyPage")) return;
  std::shared_ptr<CVideoCapEncBase> enc = Find(handle);
  capture::ICaptureDevice* device = enc ? enc->DevDevice() : nullptr;
  if (!device) return;
  if (device->ListControls().empty()) {
    vidcore::Log().Log(1, "VIDEO_CapDS_ShowPropertyPage: %s has no controls", device->Name().c_str());
    return;
  }
  vidcore::CCapturePropertiesDialog dialog(*device, parent ? CWnd::FromHandle(parent) : nullptr);
  dialog.DoModal();
}
void VIDEO_CapDS_ShowConfigPage(void*, HWND) {}
void VIDEO_CapDS_ShowCrossbar(void*, HWND) {}

unsigned VIDEO_CapDS_GetInputCount(void* handle) {
  auto e = Find(handle);
  return e ? e->DevInputCount() : 0;
}

unsigned VIDEO_CapDS_GetInputName(void* handle, unsigned index, char* buf, unsigned size) {
  auto e = Find(handle);
  return e ? e->DevInputName(index, buf, size) : 0;
}

int VIDEO_CapDS_SetInputIndex(void* handle, unsigned index) {
  auto e = Find(handle);
  return e ? e->DevSetInputIndex(index) : 0;
}

int VIDEO_CapDS_SetInputType(void* handle, int32_t type) {
  auto e = Find(handle);
  return e ? e->DevSetInputType(type) : 0;
}

int VIDEO_CapDS_GetVideoColor(void* handle, VIDEO_COLOR_PARAM which, int32_t& value) {
  auto e = Find(handle);
  if (!e) return 0;
  long v = value;
  const int r = e->DevGetVideoColor(static_cast<int>(which), v);
  if (r) value = static_cast<int32_t>(v);
  return r;
}

int VIDEO_CapDS_SetVideoColor(void* handle, VIDEO_COLOR_PARAM which, int32_t value) {
  auto e = Find(handle);
  return e ? e->DevSetVideoColor(static_cast<int>(which), value) : 0;
}

int VIDEO_CapDS_GetVideoStandand(void* handle, VIDEO_STANDAND_PARAM& standard) {
  auto e = Find(handle);
  if (!e) return 0;
  int s = 0;
  const int r = e->DevGetVideoStandand(s);
  standard = static_cast<VIDEO_STANDAND_PARAM>(s);
  return r;
}

int VIDEO_CapDS_SetVideoStandand(void* handle, VIDEO_STANDAND_PARAM standard) {
  auto e = Find(handle);
  return e ? e->DevSetVideoStandand(static_cast<int>(standard)) : 0;
}
