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

// Both the size queries in card mode and the card's size dialog read this table, so the count of 7
// and the last index 6 used below must follow any change.
const uint32_t kCardSizes[7][2] = {{176, 144}, {320, 240}, {352, 288}, {640, 480}, {704, 576}, {720, 576}, {800, 600}};
const char* const kCardInputs[3] = {"AV1", "AV2", "SV"};

// Decides by the device name alone: a match anywhere in its first 99 characters, in upper or lower
// case. An index without a name is not a card.
bool IsCardDevice(unsigned device) {
  std::string name;
  if (!vidcore::GetDeviceName(device, name)) return false;
  if (name.size() > 99) name.resize(99);
  // Taking each character as unsigned char matters for bytes above 127, since tolower is undefined
  // for negative values.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("microview") != std::string::npos;
}

// Copies the whole text with its zero or nothing at all, and returns the length without the zero.
// "AV1" into a buffer of 3 gives 0, into one of 4 gives 3.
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

// The handle is only compared as a key and not dereferenced, so one that was destroyed or never
// issued gives null. The lock covers the lookup alone; the encoder's own work runs outside it.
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

// Sets the card mode for the whole process. VIDEO_CapDS_GetVideoSize has no device argument and
// answers for the device asked about last, so the count has to be asked for first.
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
    // An index past the end gives the last size instead of a failure: 9 becomes 6, which is 800 x
    // 600. The frame rate is left as the caller had it.
    const unsigned i = index > 6 ? 6 : index;
    width = kCardSizes[i][0];
    height = kCardSizes[i][1];
    return 1;
  }
  // Read into locals first, so the caller's variables stay unchanged when the index has no size.
  DWORD w = 0, h = 0;
  WORD fps = 0;
  if (!vidcore::GetVideoSize(index, w, h, fps)) return 0;
  width = w;
  height = h;
  frameRate = fps;
  return 1;
}

// Switches the card mode just as the size count does, so a query for another device between this
// call and VIDEO_CapDS_GetPinsName changes where the names come from.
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
    // Unlike the sizes, an input index past the end is refused.
    if (index > 2) return 0;
    return CopyText(kCardInputs[index], buf, size) ? 1 : 0;
  }
  return vidcore::GetPinsName(index, buf, size);
}

void* VIDEO_CapDS_Create(const VIDEO_CAPENC_PARAM& param, void* user, VideoFrameCallback cb, const char* access) {
  if (!access || std::strcmp(access, kVideoAccessString) != 0) return nullptr;
  const bool card = IsCardDevice(param.dwDevice);
  // Creating an encoder also moves the size and input queries to this kind of device.
  g_cardMode.store(card);
  std::shared_ptr<CVideoCapEncBase> encoder;
  if (card) encoder = std::make_shared<CVideoMVCapEncDS>(user, cb);
  else encoder = std::make_shared<CVideoCapEncDS>(user, cb);
  // Data callbacks begin switched off; the caller turns them on through
  // VIDEO_CapDS_EnableDataCallback.
  encoder->EnableDataCallback(0);
  if (!encoder->Start(param)) return nullptr;  // the failed start was logged; the encoder goes
  // Taken before the move below, which leaves the local pointer empty. The handle is the address
  // of the pipeline base, and Find looks for that same value.
  void* handle = encoder.get();
  std::lock_guard<std::mutex> g(g_lock);
  g_encoders[handle] = std::move(encoder);
  return handle;
}

// On success the caller's handle is set to null; an unknown handle is left as it is.
void VIDEO_CapDS_Destroy(void*& handle) {
  auto encoder = Find(handle);
  if (!encoder) return;
  // The encoder stays registered and the handle valid, so another thread can still destroy it
  // later.
  if (encoder->IsWorkerThread()) {
    vidcore::Log().Log(1, "VIDEO_CapDS_Destroy: refused from inside the capture encoder's own data callback");
    return;
  }
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Removed before the stop, so no new call can find the encoder. Calls that already hold a
    // reference finish on a live object, and the last reference to go frees it.
    g_encoders.erase(handle);
  }
  handle = nullptr;
  // Runs after the lock is released, so calls on other handles are not held up while this encoder
  // stops.
  encoder->Stop();
}

void VIDEO_CapDS_EnableDataCallback(void* handle, int on) {
  if (auto e = Find(handle)) e->EnableDataCallback(on);
}

// An unknown handle gives 0, the same answer as a failed change.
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

// The preview calls from here on all go to the encoder's render set; the render ids they take are
// those VIDEO_CapDS_AddRender returned for the same handle.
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
  // The cast fails for an application object without widget support, which could not show a
  // dialog.
  if (!app || !qobject_cast<QApplication*>(app)) {
    vidcore::Log().Log(1, "%s: no window application in this process", what);
    return false;
  }
  // Qt widgets may be used only on the thread the application object lives in.
  if (QThread::currentThread() != app->thread()) {
    vidcore::Log().Log(1, "%s: called off the UI thread; ignored", what);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The capture card's settings as the properties dialog's rows: its video standard as a menu.
class CCardControls final : public vidcore::IDeviceControls {
 public:
  static constexpr uint32_t kStandardId = 1;
  // Keeps a plain reference, so whoever creates this object must hold the encoder for as long as
  // it lives.
  explicit CCardControls(CVideoCapEncBase& encoder) : m_encoder(encoder) {}
  std::string Name() override { return capture::kFakeCardName; }
  std::vector<capture::DeviceControl> ListControls() override {
    capture::DeviceControl standard;
    standard.id = kStandardId;
    standard.name = "Video standard";
    standard.kind = capture::ControlKind::Menu;
    standard.minimum = 1;
    standard.maximum = 3;
    standard.defaultValue = 1;
    int current = 1;
    // Shows PAL when the standard cannot be read, so the menu has a valid entry selected.
    standard.value = m_encoder.DevGetVideoStandand(current) ? current : 1;
    standard.menu = {{1, "PAL"}, {2, "NTSC"}, {3, "SECAM"}};
    return {standard};
  }
  bool SetControlValue(uint32_t id, long value) override {
    // The range is checked here because the card's setter subtracts 1 and writes the result
    // without a check of its own.
    return id == kStandardId && value >= 1 && value <= 3 && m_encoder.DevSetVideoStandand(static_cast<int>(value)) != 0;
  }

 private:
  CVideoCapEncBase& m_encoder;
};

// A window that no longer exists counts as no parent, and the dialog opens without one.
CWnd* ParentOf(HWND parent) { return parent && IsWindow(parent) ? CWnd::FromHandle(parent) : nullptr; }

// 640, 480 and 25 give "640 x 480 @ 25"; with a rate of 0 the part from the @ on is left out.
std::string FrameSizeText(DWORD width, DWORD height, WORD fps) {
  return std::to_string(width) + " x " + std::to_string(height) + (fps ? " @ " + std::to_string(fps) : std::string());
}

}  // namespace

void VIDEO_CapDS_ShowPropertyPage(void* handle, HWND parent) {
  if (!handle || !CanShowDialog("VIDEO_CapDS_ShowPropertyPage")) return;
  // This reference is held until the dialog closes. A modal dialog keeps handling events, so the
  // handle may be destroyed meanwhile without freeing the encoder under it.
  std::shared_ptr<CVideoCapEncBase> enc = Find(handle);
  if (!enc) return;
  std::unique_ptr<vidcore::IDeviceControls> controls;
  // The card has no ICaptureDevice behind it, so its rows come from CCardControls; a capture
  // device lists its own controls.
  if (enc->IsCard()) controls = std::make_unique<CCardControls>(*enc);
  else if (capture::ICaptureDevice* device = enc->DevDevice()) controls = std::make_unique<vidcore::CDeviceControls>(*device);
  if (!controls) return;
  if (controls->ListControls().empty()) {
    vidcore::Log().Log(1, "VIDEO_CapDS_ShowPropertyPage: %s has no controls", controls->Name().c_str());
    return;
  }
  vidcore::CCapturePropertiesDialog dialog(*controls, ParentOf(parent));
  dialog.DoModal();
}

void VIDEO_CapDS_ShowConfigPage(void* handle, HWND parent) {
  if (!handle || !CanShowDialog("VIDEO_CapDS_ShowConfigPage")) return;
  std::shared_ptr<CVideoCapEncBase> enc = Find(handle);
  if (!enc) return;
  // Serves the list and its preselection. The parameters are read again after the dialog, since
  // another call may have changed them while it was open.
  VIDEO_CAPENC_PARAM param = enc->GetParam();
  struct Size {
    DWORD width, height;
    WORD fps;
  };
  std::vector<Size> sizes;
  std::string name;
  if (enc->IsCard()) {
    name = capture::kFakeCardName;
    // The card's table has no rates, so each size carries the rate in use and choosing one keeps
    // it.
    for (const auto& s : kCardSizes) sizes.push_back({s[0], s[1], static_cast<WORD>(param.dwFrameRate)});
  } else if (capture::ICaptureDevice* device = enc->DevDevice()) {
    name = device->Name();
    for (const auto& [key, e] : vidcore::BuildSizeTable(*device)) sizes.push_back({e.width, e.height, e.frameRate});
  }
  if (sizes.empty()) {
    vidcore::Log().Log(1, "VIDEO_CapDS_ShowConfigPage: the device offers no sizes");
    return;
  }
  std::vector<std::string> entries;
  // Stays -1 when the current size is not in the list; then nothing is preselected and any entry
  // chosen counts as a change.
  int selected = -1;
  for (size_t i = 0; i < sizes.size(); ++i) {
    entries.push_back(FrameSizeText(sizes[i].width, sizes[i].height, sizes[i].fps));
    if (sizes[i].width == param.dwWidth && sizes[i].height == param.dwHeight) selected = static_cast<int>(i);
  }
  vidcore::CCaptureChoiceDialog dialog(name, "Size", entries, selected, ParentOf(parent));
  if (dialog.DoModal() != IDOK) return;
  const int choice = dialog.GetChoice();
  // Choosing the current size again does not restart a running capture.
  if (choice < 0 || choice == selected) return;
  // A full restart at the chosen size: device, conversion, preview, encoder and header follow it.
  param = enc->GetParam();
  param.dwWidth = sizes[static_cast<size_t>(choice)].width;
  param.dwHeight = sizes[static_cast<size_t>(choice)].height;
  // A size without a known rate keeps the rate already set.
  if (sizes[static_cast<size_t>(choice)].fps) param.dwFrameRate = sizes[static_cast<size_t>(choice)].fps;
  if (!enc->SetParam(param))
    vidcore::Log().Log(1, "VIDEO_CapDS_ShowConfigPage: restart at %u x %u failed", param.dwWidth, param.dwHeight);
}

void VIDEO_CapDS_ShowCrossbar(void* handle, HWND parent) {
  if (!handle || !CanShowDialog("VIDEO_CapDS_ShowCrossbar")) return;
  std::shared_ptr<CVideoCapEncBase> enc = Find(handle);
  if (!enc) return;
  const unsigned count = enc->DevInputCount();
  if (count == 0) {
    vidcore::Log().Log(1, "VIDEO_CapDS_ShowCrossbar: the device has no inputs to route");
    return;
  }
  std::vector<std::string> entries;
  for (unsigned i = 0; i < count; ++i) {
    // Zeroed for each input, so a name that cannot be read becomes an empty entry and the entries
    // still line up with the input numbers.
    char buffer[100] = {};
    enc->DevInputName(i, buffer, sizeof buffer);
    entries.emplace_back(buffer);
  }
  VIDEO_CAPENC_PARAM param = enc->GetParam();
  // The preselection follows the stored parameters, not the device. With input 5 stored and three
  // inputs it is -1, so choosing any entry is a change.
  const int routed = param.dwInput < count ? static_cast<int>(param.dwInput) : -1;
  std::string name = enc->IsCard() ? std::string(capture::kFakeCardName)
                                   : (enc->DevDevice() ? enc->DevDevice()->Name() : std::string());
  vidcore::CCaptureChoiceDialog dialog(name, "Input", entries, routed, ParentOf(parent));
  if (dialog.DoModal() != IDOK) return;
  const int choice = dialog.GetChoice();
  if (choice < 0 || choice == routed) return;
  // Routed and kept in the handle's parameters, so a later restart routes it again.
  param = enc->GetParam();
  param.dwInput = static_cast<DWORD>(choice);
  if (!enc->SetParam(param)) vidcore::Log().Log(1, "VIDEO_CapDS_ShowCrossbar: routing input %d failed", choice);
}

// 0 stands for an unknown handle as well as for a device without inputs to route.
unsigned VIDEO_CapDS_GetInputCount(void* handle) {
  auto e = Find(handle);
  return e ? e->DevInputCount() : 0;
}

// In a short buffer a capture device's name is cut to fit, while the card's names are copied whole
// or refused with 0.
unsigned VIDEO_CapDS_GetInputName(void* handle, unsigned index, char* buf, unsigned size) {
  auto e = Find(handle);
  return e ? e->DevInputName(index, buf, size) : 0;
}

// Goes straight to the device and leaves the handle's VIDEO_CAPENC_PARAM as it is, unlike a choice
// made in VIDEO_CapDS_ShowCrossbar.
int VIDEO_CapDS_SetInputIndex(void* handle, unsigned index) {
  auto e = Find(handle);
  return e ? e->DevSetInputIndex(index) : 0;
}

// On a capture device the type is the entry number plus 1, so type 1 routes entry 0. The card
// answers 1 for every type and changes nothing.
int VIDEO_CapDS_SetInputType(void* handle, int32_t type) {
  auto e = Find(handle);
  return e ? e->DevSetInputType(type) : 0;
}

int VIDEO_CapDS_GetVideoColor(void* handle, VIDEO_COLOR_PARAM which, int32_t& value) {
  auto e = Find(handle);
  if (!e) return 0;
  // Starts from the caller's value because the card reports success without writing one; the
  // caller then gets its own number back.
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
  // A device that cannot tell its standard leaves 0 here, and that 0 is passed on together with
  // the failure. Only an unknown handle leaves the caller's variable untouched.
  int s = 0;
  const int r = e->DevGetVideoStandand(s);
  standard = static_cast<VIDEO_STANDAND_PARAM>(s);
  return r;
}

// The enum value is passed on as the family number, 1 PAL, 2 NTSC, 3 SECAM.
int VIDEO_CapDS_SetVideoStandand(void* handle, VIDEO_STANDAND_PARAM standard) {
  auto e = Find(handle);
  return e ? e->DevSetVideoStandand(static_cast<int>(standard)) : 0;
}
