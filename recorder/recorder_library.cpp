#include "recorder_library.h"

#include <atomic>
#include <memory>

#include "crash_reporter.h"
#include "log_writer.h"
#include "paths.h"

namespace {

std::atomic<RecorderNoticePoster> g_poster{nullptr};

// Everything the library owns from load to unload, in the order it is made and the reverse order
// it goes: the log, the crash reporter (where the build has one), the recorder.
struct CRecorderLibrary {
  // Flags 0 at construction: the file is named first, then file output is switched on.
  CLogWriter log{0, 3, nullptr, false};
  std::unique_ptr<CCrashReporter> crashReporter;
  std::unique_ptr<CMeetingRecorder> recorder;

  CRecorderLibrary() {
    log.SetFileName((GetAppDataDir() + g_RecorderVariant.logName).c_str(), false);
    log.SetFlags(LOG_TO_FILE);
    if (g_RecorderVariant.crashReporter) crashReporter = std::make_unique<CCrashReporter>();
    CMeetingRecorder::Options options;
    options.log = &log;
    options.writer.log = &log;
    recorder = std::make_unique<CMeetingRecorder>(options);
  }
  ~CRecorderLibrary() {
    recorder.reset();  // stops a running recording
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

void SetRecorderNoticePoster(RecorderNoticePoster poster) { g_poster = poster; }

int MTR_SetRecordDlgHwnd(HWND window, int commandId) {
  auto notify = [window](int id) {
    RecorderNoticePoster post = g_poster.load();
    return window && post && post(window, id);
  };
  return TheRecorder().SetNotify(notify, commandId, window != nullptr);
}
