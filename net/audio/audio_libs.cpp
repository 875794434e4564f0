/*
 * Fills the two function tables from shared libraries at run time. Each loader opens its library,
 * binds the functions one by one into a local table, and hands that table over only when no name
 * was missing. On failure the caller's table is left as it was and the error text tells which
 * library or function was at fault.
 */
#include "audio_libs.h"

#include <dlfcn.h>

namespace {

// Asks the loader which module contains this very function, so the folder is that of the binary
// this code is linked into, whatever the working directory is. The slash is kept: "/opt/a/libx.so"
// gives "/opt/a/". A path without a slash gives an empty string.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* OpenLibrary(const std::string& folder, const char* name, std::string& error) {
  const std::string base = folder.empty() ? OwnFolder() : folder + "/";
  // RTLD_NOW makes unresolved symbols fail here and not at the first call from an audio thread;
  // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
  void* h = base.empty() ? nullptr : dlopen((base + name).c_str(), RTLD_NOW | RTLD_LOCAL);
  // The bare name makes the loader use its own search path. This second try also follows a failure
  // in a folder the caller gave, and the error text below then describes this last attempt.
  if (h == nullptr) h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* e = dlerror();
    error = std::string("cannot load ") + name + ": " + (e ? e : "unknown error");
  }
  return h;
}

// Binds one function; records the first missing name.
template <typename F>
void Bind(void* lib, F& slot, const char* name, std::string& missing) {
  // The cast takes its type from the slot, so nothing checks that the exported function has that
  // signature. A wrong pairing of slot and name compiles and fails only when called.
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (slot == nullptr && missing.empty()) missing = name;
}

}  // namespace

bool LoadSndio(SndioApi& api, const std::string& folder, std::string& error) {
  void* lib = OpenLibrary(folder, "libsndio-conf.so", error);
  if (lib == nullptr) return false;
  SndioApi t;
  std::string missing;
  Bind(lib, t.Init, "ZQAUDIO_Init", missing);
  Bind(lib, t.Release, "ZQAUDIO_Release", missing);
  Bind(lib, t.GetCapDevicesCount, "ZQAUDIO_GetCapDevicesCount", missing);
  Bind(lib, t.GetCapDeviceName, "ZQAUDIO_GetCapDeviceName", missing);
  Bind(lib, t.GetPlayDevicesCount, "ZQAUDIO_GetPlayDevicesCount", missing);
  Bind(lib, t.GetPlayDeviceName, "ZQAUDIO_GetPlayDeviceName", missing);
  Bind(lib, t.StartCapture, "ZQAUDIO_StartCapture", missing);
  Bind(lib, t.StopCapture, "ZQAUDIO_StopCapture", missing);
  Bind(lib, t.StartPlay, "ZQAUDIO_StartPlay", missing);
  Bind(lib, t.StopPlay, "ZQAUDIO_StopPlay", missing);
  Bind(lib, t.SetAEC, "ZQAUDIO_SetAEC", missing);
  Bind(lib, t.SetVolumeControl, "ZQAUDIO_SetVolumeControl", missing);
  if (!missing.empty()) {
    error = "libsndio-conf.so lacks " + missing;
    // No pointer into the library survives this, since t is dropped and api was not touched.
    dlclose(lib);
    return false;
  }
  api = t;  // the library stays loaded for the life of the process
  return true;
}

bool LoadSndworks(SndworksApi& api, const std::string& folder, std::string& error) {
  void* lib = OpenLibrary(folder, "libsndworks.so", error);
  if (lib == nullptr) return false;
  SndworksApi t;
  std::string missing;
  // dlsym is case-sensitive: these names begin with ZQAudio_, those of the other library with
  // ZQAUDIO_.
  Bind(lib, t.GetEncodeFormatCount, "ZQAudio_GetEncodeFormatCount", missing);
  Bind(lib, t.GetEncodeFormatName, "ZQAudio_GetEncodeFormatName", missing);
  Bind(lib, t.ProcesserCreate, "ZQAudio_Processer_Create", missing);
  Bind(lib, t.ProcesserDestroy, "ZQAudio_Processer_Destroy", missing);
  Bind(lib, t.ProcesserGetParam, "ZQAudio_Processer_GetParam", missing);
  Bind(lib, t.ProcesserSetParam, "ZQAudio_Processer_SetParam", missing);
  Bind(lib, t.ProcesserProcess, "ZQAudio_Processer_Process", missing);
  Bind(lib, t.GroupCreate, "ZQAudio_SourceGroup_Create", missing);
  Bind(lib, t.GroupDestroy, "ZQAudio_SourceGroup_Destroy", missing);
  Bind(lib, t.GroupEnableCalEnergy, "ZQAudio_SourceGroup_EnableCalEnergy", missing);
  Bind(lib, t.GroupAddSource, "ZQAudio_SourceGroup_AddSource", missing);
  Bind(lib, t.GroupRemoveSource, "ZQAudio_SourceGroup_RemoveSource", missing);
  Bind(lib, t.GroupSourceIsExist, "ZQAudio_SourceGroup_SourceIsExist", missing);
  Bind(lib, t.GroupSetSourceVolume, "ZQAudio_SourceGroup_SetSourceVolume", missing);
  Bind(lib, t.GroupGetSourceVolume, "ZQAudio_SourceGroup_GetSourceVolume", missing);
  Bind(lib, t.GroupGetSourceEnergy, "ZQAudio_SourceGroup_GetSourceEnergy", missing);
  Bind(lib, t.GroupGetEnergy, "ZQAudio_SourceGroup_GetEnergy", missing);
  Bind(lib, t.GroupGetNetState, "ZQAudio_SourceGroup_GetNetState", missing);
  Bind(lib, t.GroupWriteSource, "ZQAudio_SourceGroup_WriteSource", missing);
  Bind(lib, t.GroupReadData, "ZQAudio_SourceGroup_ReadData", missing);
  if (!missing.empty()) {
    error = "libsndworks.so lacks " + missing;
    dlclose(lib);
    return false;
  }
  // The handle is dropped without dlclose on purpose: closing the library could unmap the code
  // these pointers lead to.
  api = t;
  return true;
}
