/*
 * Fills the table of device functions the settings dialogs call, binding each entry to the sound
 * or video engine. Functions whose signature already fits are assigned directly; the others go
 * through small lambdas that turn character buffers into strings and engine results into BOOL.
 * None of the lambdas captures anything, so the returned table can be copied freely and keeps no
 * state of its own. The engines hold the state, such as which capture is running.
 */
#include "settings_devices.h"

#include "sndio.h"
#include "sndlink.h"
#include "vidcore.h"
#include "vidlink.h"

namespace {

constexpr int kNameBytes = 256;  // the libraries' name buffers

// Reads one indexed name through the engine function passed in. The last byte is forced to zero,
// so a name that fills all 256 bytes still ends; on failure the caller's string stays as it was.
BOOL Name(int (*get)(int, char*, int), int index, std::string& name) {
  char buffer[kNameBytes] = {};
  if (!get(index, buffer, kNameBytes)) return FALSE;
  buffer[kNameBytes - 1] = 0;
  name = buffer;
  return TRUE;
}

// Copies the engine's string list into a vector in the same order, because the dialogs store a row
// number as the device or encoder index. The result of the call is not looked at, so a failed
// listing returns whatever was added, possibly nothing.
std::vector<std::string> Names(int (*list)(CStringList&)) {
  CStringList names;
  list(names);
  std::vector<std::string> out;
  for (POSITION p = names.GetHeadPosition(); p;) out.emplace_back(names.GetNext(p).GetString());
  return out;
}

}  // namespace

SettingsDevices RealSettingsDevices() {
  SettingsDevices d;
  d.GetCapDevicesCount = AUDIO_MGR_GetCapDevicesCount;
  d.GetPlayDevicesCount = AUDIO_MGR_GetPlayDevicesCount;
  d.GetCapDeviceName = [](int i, std::string& name) { return Name(AUDIO_MGR_GetCapDeviceName, i, name); };
  d.GetPlayDeviceName = [](int i, std::string& name) { return Name(AUDIO_MGR_GetPlayDeviceName, i, name); };
  d.GetEncodeFormatCount = AUDIO_MGR_GetEncodeFormatCount;
  d.GetEncodeFormatName = [](int i, BYTE& code, std::string& name) -> BOOL {
    char buffer[kNameBytes] = {};
    // The format goes into a local first, so code and name change together and only on success.
    unsigned char format = 0;
    if (!AUDIO_MGR_GetEncodeFormatName(i, &format, buffer, kNameBytes)) return FALSE;
    buffer[kNameBytes - 1] = 0;
    code = format;
    name = buffer;
    return TRUE;
  };
  d.StartAudioCapture = [](int device) -> BOOL { return AUDIO_MGR_StartCapture(device, SNDIO_CAPTURE_ACCESS) ? TRUE : FALSE; };
  d.StopAudioCapture = [] { AUDIO_MGR_StopCapture(); };
  d.StartAudioPlay = [](int device) -> BOOL { return AUDIO_MGR_StartPlay(device, SNDIO_PLAY_ACCESS) ? TRUE : FALSE; };
  d.StopAudioPlay = [] { AUDIO_MGR_StopPlay(); };
  d.SetAEC = [](BOOL on) { AUDIO_MGR_SetAEC(on); };
  d.SetVolumeControl = [](BOOL on) { AUDIO_MGR_SetVolumeControl(on); };
  d.SetPlayLocal = [](BOOL on) { AUDIO_MGR_SetPlayLocal(on); };
  d.AutoSetFEC = [](BOOL on) { AUDIO_MGR_AutoSetFEC(on); };
  // The processer reads every parameter as an int (the format code too).
  d.SetProcesserParam = [](int id, int value) { AUDIO_MGR_Processer_SetParam(id, &value); };
  d.GetProcesserParam = [](int id, int& value) -> BOOL {
    // The local keeps the caller's value untouched when the engine refuses the id, so a default
    // set before the call survives.
    int v = 0;
    if (!AUDIO_MGR_Processer_GetParam(id, &v)) return FALSE;
    value = v;
    return TRUE;
  };

  d.EnumDevices = [] { return Names(VIDEO_EnumDevices); };
  d.EnumEncoders = [] { return Names(VIDEO_EnumEncoders); };
  d.GetVideoSource = [] { return Names(VIDEO_SMGR_GetVideoSource); };
  d.SetVideoSourceIndex = [](int index) { VIDEO_SMGR_SetVideoSourceIndex(index); };
  d.GetVideoSizesCount = VIDEO_SMGR_GetVideoSizesCount;
  d.GetVideoSize = [](unsigned index, DWORD& width, DWORD& height) -> BOOL {
    uint32_t w = 0, h = 0;
    // The engine also returns a rate for each size; the call needs the variable, but the dialogs
    // get only width and height.
    unsigned short rate = 0;
    if (!VIDEO_SMGR_GetVideoSize(index, w, h, rate)) return FALSE;
    width = w;
    height = h;
    return TRUE;
  };
  d.GetPinsCount = VIDEO_SMGR_GetPinsCount;
  d.GetPinsName = [](unsigned index, std::string& name) -> BOOL {
    char buffer[260] = {};
    if (!VIDEO_SMGR_GetPinsName(index, buffer, sizeof buffer)) return FALSE;
    buffer[sizeof buffer - 1] = 0;
    name = buffer;
    return TRUE;
  };
  // 1 is a running capture; 0 (refused by the engine) and -1 (refused access) are failures.
  d.StartCapture = [](int device, int encoder, int mode, int kbitRate, int frameRate, int width, int height) -> BOOL {
    return VIDEO_SMGR_StartCapture(device, encoder, mode, kbitRate, frameRate, width, height, kVideoAccessString) == 1;
  };
  d.ImageQuality = VIDEO_SMGR_ImageQuality;
  d.ShowScale = VIDEO_SMGR_ShowScale;
  d.SetBitRate = VIDEO_SMGR_SetBitRate;
  d.SetNetBandWidth = [](unsigned level) { VIDEO_SMGR_SetNetBandWidth(level); };
  d.ShowPropertyPage = VIDEO_SMGR_ShowPropertyPage;
  d.EnableAvertInterleaved = [](BOOL on) { VIDEO_EnableAvertInterleaved(on); };
  d.EnableDeNoise = [](BOOL on) { VIDEO_EnableDeNoise(on); };
  d.EnableDeGibbs = [](BOOL on) { VIDEO_EnableDeGibbs(on); };
  return d;
}
