#include "recorder_library.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "crash_reporter.h"
#include "log_writer.h"
#include "paths.h"

namespace {

// Everything the library owns from load to unload, in the order it is made and the reverse order
// it goes: the log, the crash reporter (where the build has one), the recorder.
struct CRecorderLibrary {
  // Flags 0 at construction: the file is named first, then file output is switched on.
  CLogWriter log{0, 3, nullptr, false};
  std::unique_ptr<CCrashReporter> crashReporter;
  std::unique_ptr<CLimitedDiskRecFileFactory> pretendDisk;
  std::unique_ptr<CMeetingRecorder> recorder;

  CRecorderLibrary() {
    log.SetFileName((GetAppDataDir() + g_RecorderVariant.logName).c_str(), false);
    log.SetFlags(LOG_TO_FILE);
    if (g_RecorderVariant.crashReporter) crashReporter = std::make_unique<CCrashReporter>();
    CMeetingRecorder::Options options;
    options.log = &log;
    options.writer.log = &log;
    // A test hook: the record files go onto a pretend disk of that many bytes, so that a test can
    // fill "the disk" of a whole program without a file system of that size.
    if (const char* bytes = getenv("TAPEDECK_DISK_BYTES"); bytes && *bytes) {
      char* end = nullptr;
      const unsigned long long capacity = strtoull(bytes, &end, 10);
      if (end && *end == '\0') {
        pretendDisk = std::make_unique<CLimitedDiskRecFileFactory>(CPosixRecFileFactory::Instance(), capacity);
        options.writer.files = pretendDisk.get();
        log.Log(1, "record files go onto a pretend disk of %llu bytes (TAPEDECK_DISK_BYTES)\n", capacity);
      } else {
        log.Log(1, "TAPEDECK_DISK_BYTES=%s is not a number of bytes: ignored\n", bytes);
      }
    }
    recorder = std::make_unique<CMeetingRecorder>(options);
  }
  ~CRecorderLibrary() {
    recorder.reset();  // stops a running recording (before the pretend disk it may write to goes)
    crashReporter.reset();  // puts the host's handlers back
  }
};

CRecorderLibrary& Library() {
  static CRecorderLibrary library;
  return library;
}

// Made when the library is loaded, not at its first call.
[[maybe_unused]] const bool g_loaded = (Library(), true);

}  // namespace

CLogWriter& RecorderLog() { return Library().log; }
CMeetingRecorder& TheRecorder() { return *Library().recorder; }

namespace {
using UiPostMessageFn = int (*)(uint32_t hwnd, unsigned int message, uintptr_t wParam, intptr_t lParam);
}  // namespace

bool PostToHostWindow(HWND window, unsigned int message, uintptr_t wParam) {
  if (!window) return false;
  static const auto post = reinterpret_cast<UiPostMessageFn>(dlsym(RTLD_DEFAULT, "Ui_PostMessage"));
  if (post && post(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), message, wParam, 0)) return true;
  RecorderLog().Log(1, "message 0x%x to the host window dropped: %s\n", message,
                    post ? "no such window" : "the host has no window layer");
  return false;
}

int MTR_SetRecordDlgHwnd(HWND window, int commandId) {
  constexpr unsigned int kWmCommand = 0x0111;
  auto notify = [window](int id) { return PostToHostWindow(window, kWmCommand, static_cast<uintptr_t>(id)); };
  return TheRecorder().SetNotify(notify, commandId, window != nullptr);
}
