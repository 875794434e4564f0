// The AUDIO_MGR_ exports over the one manager of the process. The two audio libraries are bound
// by name on first use; when one is missing every call that needs it fails (0) with a log line.
#include <mutex>
#include <string>

#include "net_audio_channel.h"
#include "sndlink.h"

namespace {

// Forwards the C entry points to one process-wide channel object and loads the two audio libraries
// on the first call that needs it. Each library's table of functions lives in a single static
// object, and the manager is given a pointer to it, or null when loading failed. Calls then take
// one of two routes: those that involve channel state go through the manager, while device
// listing, stopping and the card switches go straight to the sndio table after a null check.
struct Libraries {
  SndioApi sndio;
  SndworksApi sndworks;
  // Kept per library, so that one failing to load leaves the other usable.
  bool haveSndio = false;
  bool haveSndworks = false;
};

// Returns the same object on every call, so the pointers given to SetLibraries refer to one
// lasting pair of tables.
Libraries& Libs() {
  static Libraries libs;
  return libs;
}

// The manager: built when the library is loaded, disconnected (thread joined) when it is unloaded.
CNetAudioChannel g_manager;

// Threads that race on the first call wait in call_once until both loads have finished. A failed
// load still completes the once block normally, so it is not tried again in this process.
CNetAudioChannel& Manager() {
  static std::once_flag once;
  std::call_once(once, [] {
    Libraries& l = Libs();
    std::string error;
    l.haveSndio = LoadSndio(l.sndio, std::string(), error);
    // Uses g_manager directly, because calling Manager() here would re-enter the call_once that is
    // still running.
    if (!l.haveSndio) g_manager.LogLine("sndlink: %s\n", error.c_str());
    // Keeps text from the first load out of the second one's log line.
    error.clear();
    l.haveSndworks = LoadSndworks(l.sndworks, std::string(), error);
    if (!l.haveSndworks) g_manager.LogLine("sndlink: %s\n", error.c_str());
    g_manager.SetLibraries(l.haveSndio ? &l.sndio : nullptr, l.haveSndworks ? &l.sndworks : nullptr);
  });
  return g_manager;
}

// Goes through Manager() so that loading has finished before the pointer is read.
const SndioApi* Sndio() { return Manager().Sndio(); }

}  // namespace

int AUDIO_MGR_Init(int kind, int sampleRate) { return Manager().Init(kind, sampleRate); }
int AUDIO_MGR_Release(void) { return Manager().Release(); }
// A result of 0 can mean either no devices or no sndio library.
int AUDIO_MGR_GetCapDevicesCount(void) { return Sndio() ? Sndio()->GetCapDevicesCount() : 0; }
int AUDIO_MGR_GetCapDeviceName(int index, char* buffer, int size) {
  return Sndio() ? Sndio()->GetCapDeviceName(index, buffer, size) : 0;
}
int AUDIO_MGR_GetEncodeFormatCount(void) {
  const SndworksApi* w = Manager().Sndworks();
  return w ? w->GetEncodeFormatCount(1) : 0;
}
int AUDIO_MGR_GetEncodeFormatName(int index, unsigned char* formatId, char* buffer, int size) {
  const SndworksApi* w = Manager().Sndworks();
  // The ranges are checked before the casts below: index 256 would wrap to 0 and name the wrong
  // format, and a size of -1 would become a huge unsigned length. formatId is dereferenced for the
  // call, so it must not be null.
  if (w == nullptr || formatId == nullptr || index < 0 || index > 255 || size < 0) return 0;
  return static_cast<int>(w->GetEncodeFormatName(static_cast<unsigned char>(index), *formatId, buffer,
                                                 static_cast<unsigned int>(size), 1));
}
int AUDIO_MGR_GetPlayDevicesCount(void) { return Sndio() ? Sndio()->GetPlayDevicesCount() : 0; }
int AUDIO_MGR_GetPlayDeviceName(int index, char* buffer, int size) {
  return Sndio() ? Sndio()->GetPlayDeviceName(index, buffer, size) : 0;
}
int AUDIO_MGR_StartCapture(int device, const char* access) { return Manager().StartCapture(device, access); }
int AUDIO_MGR_SetAEC(int on) { return Sndio() ? Sndio()->SetAEC(on) : 0; }
int AUDIO_MGR_AutoSetFEC(int on) { return Manager().AutoSetFec(on); }
int AUDIO_MGR_SetVolumeControl(int on) { return Sndio() ? Sndio()->SetVolumeControl(on) : 0; }
// Stopping calls sndio directly, although StartCapture goes through the manager.
int AUDIO_MGR_StopCapture(void) { return Sndio() ? Sndio()->StopCapture() : 0; }
int AUDIO_MGR_StartPlay(int device, const char* access) { return Manager().StartPlay(device, access); }
int AUDIO_MGR_SetPlayLocal(int on) { return Manager().SetPlayLocal(on); }
int AUDIO_MGR_AddSource(uint32_t sourceId) { return Manager().AddSource(sourceId); }
int AUDIO_MGR_DelSource(uint32_t sourceId) { return Manager().DelSource(sourceId); }
int AUDIO_MGR_SourceIsExist(uint32_t sourceId) { return Manager().SourceIsExist(sourceId); }
int AUDIO_MGR_SetSourceVolume(uint32_t sourceId, int volume) { return Manager().SetSourceVolume(sourceId, volume); }
int AUDIO_MGR_GetSourceVolume(uint32_t sourceId) { return Manager().GetSourceVolume(sourceId); }
int AUDIO_MGR_GetSourceEnergy(uint32_t sourceId) { return Manager().GetSourceEnergy(sourceId); }
void AUDIO_MGR_GetPlayFormat(WAVEFORMATEX& out) { Manager().GetPlayFormat(out); }
void AUDIO_MGR_SetPlayCallback(void* user, AudioPlayCallback callback) { Manager().SetPlayCallback(user, callback); }
int AUDIO_MGR_GetPlayEnergy(void) { return Manager().GetPlayEnergy(); }
int AUDIO_MGR_StopPlay(void) { return Sndio() ? Sndio()->StopPlay() : 0; }
int AUDIO_MGR_Connect(uint32_t conferenceId, uint32_t userId, const char* serverAddress, int serverPort) {
  return Manager().Connect(conferenceId, userId, serverAddress, serverPort);
}
void AUDIO_MGR_SetSendAudio(int on) { Manager().SetSendAudio(on); }
// Because this waits for a running record callback to return, it must not be called from inside
// that callback.
void AUDIO_MGR_SetRecord(int on, AudioRecordCallback callback, void* user) {
  Manager().SetRecord(on, callback, user);
}
int AUDIO_MGR_Disconnect(void) { return Manager().Disconnect(); }
void AUDIO_MGR_SetCapCallback(void* user, AudioCaptureCallback callback) { Manager().SetCapCallback(user, callback); }
int AUDIO_MGR_WriteSource(uint32_t sourceId, uint32_t sequence, const unsigned char* payload, int length) {
  return Manager().WriteSource(sourceId, sequence, payload, length);
}
// The untyped pointer must match what the id expects; for id 7 the peer tool passes the address of
// an int.
int AUDIO_MGR_Processer_GetParam(int id, void* out) { return Manager().ProcesserGetParam(id, out); }
int AUDIO_MGR_Processer_SetParam(int id, void* value) { return Manager().ProcesserSetParam(id, value); }
