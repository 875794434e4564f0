// The ZQAUDIO_ exports of sndio: one device manager at a time behind the library lock.
#include <dlfcn.h>

#include <memory>
#include <string>

#include "audio_managers.h"
#include "backend_select.h"
#include "log_writer.h"
#include "paths.h"
#include "scoped_lock.h"
#include "sndio.h"

// C linkage keeps the names unmangled for dlsym, and default visibility exports them even when the
// library is built with hidden symbols.
#define SNDIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Members are destroyed in reverse order, so the manager goes before the backend and the log, to
// which it holds plain pointers. Keep `manager` last.
struct Library {
  CRITICAL_SECTION lock;
  std::unique_ptr<CLogWriter> log;
  SelectedBackend backend;
  std::unique_ptr<CAudioManagerBase> manager;
};

// Created by OnLoad and deleted by OnUnload. The exports use it without a null test, so they may
// only be called between the two.
Library* g_lib = nullptr;

// The log file is named after the library, in the application folder.
std::string LogPath() {
  // dladdr finds the file that contains this function, so a renamed library gets a log of its own
  // name. A path ending in /libsndio-conf.so gives libsndio-conf.log; the name set here is used if
  // the lookup fails.
  Dl_info info{};
  std::string name = "libsndio-conf.so";
  if (dladdr(reinterpret_cast<void*>(&LogPath), &info) && info.dli_fname) {
    name = info.dli_fname;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
  }
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.resize(name.size() - 3);
  return GetAppDataDir() + name + ".log";
}

// The caller must hold the lock. Without a manager it only writes the log line, so it can be
// called repeatedly.
void ReleaseLocked() {
  if (g_lib->manager) {
    g_lib->manager->StopPlay();
    g_lib->manager->StopCapture();
    g_lib->manager.reset();
  }
  g_lib->log->Log(1, "ZQAUDIO_Release success!\n");
}

// Exports that need a manager: 0 (with a log line) when there is none.
CAudioManagerBase* Manager(const char* what) {
  // The returned pointer is good only while the caller keeps the lock, since a release on another
  // thread destroys the manager.
  if (!g_lib->manager) g_lib->log->Log(1, "<%s>,called without ZQAUDIO_Init\n", what);
  return g_lib->manager.get();
}

// Runs when the loader maps the library, before a caller can reach an export through dlopen.
__attribute__((constructor)) void OnLoad() {
  g_lib = new Library;
  g_lib->log = std::make_unique<CLogWriter>(LOG_TO_FILE, 4, LogPath().c_str(), false, LogStyle::Audio);
  g_lib->log->Log(1, "<DllMain>,Loaded sndio.dll\r\n");
}

__attribute__((destructor)) void OnUnload() {
  if (!g_lib) return;
  {
    // The inner scope releases the lock before g_lib, which contains it, is deleted.
    CScopedLock guard(&g_lib->lock);
    ReleaseLocked();
  }
  g_lib->log->Log(1, "<DllMain>,Unloaded sndio.dll\r\n");
  delete g_lib;
  g_lib = nullptr;
}

}  // namespace

SNDIO_EXPORT int ZQAUDIO_Init(int mode, int sampleRate) {
  CScopedLock guard(&g_lib->lock);
  // The old manager goes before the arguments are looked at, so a failed init leaves the library
  // without a manager.
  ReleaseLocked();
  if (sampleRate != 16000) {
    // Frames are delivered and played at 16000 Hz only: another rate would drop every frame.
    g_lib->log->Log(1, "<ZQAUDIO_Init>,sample rate %d is not supported (16000 only)\n", sampleRate);
    return 0;
  }
  // Selected on the first successful rate check and kept through later releases, so another init
  // reuses the same backend.
  if (!g_lib->backend.system) g_lib->backend = SelectBackend(g_lib->log.get());
  if (mode == 0)
    g_lib->manager = std::make_unique<CMMAudioManager>(sampleRate, g_lib->backend.system.get(), g_lib->backend.mixers,
                                                       g_lib->log.get());
  else
    g_lib->manager = std::make_unique<CDSAudioManager>(sampleRate, g_lib->backend.system.get(), g_lib->backend.mixers,
                                                       g_lib->log.get());
  // A front end that did not initialise makes the whole init fail; the manager is dropped so that
  // later exports report a missing init.
  if (!g_lib->manager || !g_lib->manager->IsReady()) {
    g_lib->manager.reset();
    return 0;
  }
  g_lib->log->Log(1, "ZQAUDIO_Init success!\n");
  return 1;
}

// Returns 1 even when there was nothing to release.
SNDIO_EXPORT int ZQAUDIO_Release(void) {
  CScopedLock guard(&g_lib->lock);
  ReleaseLocked();
  return 1;
}

// 0 means either no devices or no manager; only the log tells them apart.
SNDIO_EXPORT int ZQAUDIO_GetCapDevicesCount(void) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_GetCapDevicesCount");
  return m ? m->GetCapDevicesCount() : 0;
}

SNDIO_EXPORT int ZQAUDIO_GetCapDeviceName(int index, char* buffer, int size) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_GetCapDeviceName");
  // The signs are tested before the casts, as -1 would turn into a huge unsigned index or size.
  return m && index >= 0 && size > 0 ? m->GetCapDeviceName(uint32_t(index), buffer, uint32_t(size)) : 0;
}

SNDIO_EXPORT int ZQAUDIO_GetPlayDevicesCount(void) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_GetPlayDevicesCount");
  return m ? m->GetPlayDevicesCount() : 0;
}

SNDIO_EXPORT int ZQAUDIO_GetPlayDeviceName(int index, char* buffer, int size) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_GetPlayDeviceName");
  return m && index >= 0 && size > 0 ? m->GetPlayDeviceName(uint32_t(index), buffer, uint32_t(size)) : 0;
}

// The library lock is held until the device has started or failed, so other exports wait that
// long.
SNDIO_EXPORT int ZQAUDIO_StartCapture(int device, void* user, AudioDataCallback callback, const char* access) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_StartCapture");
  return m ? m->StartCapture(device, user, callback, access) : 0;
}

SNDIO_EXPORT int ZQAUDIO_StopCapture(void) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_StopCapture");
  // 0 means only that there is no manager. Stopping when nothing runs still gives 1.
  if (!m) return 0;
  m->StopCapture();
  return 1;
}

SNDIO_EXPORT int ZQAUDIO_StartPlay(int device, void* user, AudioDataCallback callback, const char* access) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_StartPlay");
  return m ? m->StartPlay(device, user, callback, access) : 0;
}

SNDIO_EXPORT int ZQAUDIO_StopPlay(void) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_StopPlay");
  if (!m) return 0;
  m->StopPlay();
  return 1;
}

SNDIO_EXPORT int ZQAUDIO_SetAEC(int on) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_SetAEC");
  if (!m) return 0;
  // The setting goes to the present manager only; nothing here carries it over to the one a later
  // init creates.
  m->SetAEC(on);
  return 1;
}

SNDIO_EXPORT int ZQAUDIO_SetVolumeControl(int on) {
  CScopedLock guard(&g_lib->lock);
  CAudioManagerBase* m = Manager("ZQAUDIO_SetVolumeControl");
  if (!m) return 0;
  m->SetVolumeControl(on);
  return 1;
}
