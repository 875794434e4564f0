// Crash report handler: on a fatal signal (or std::terminate) appends one plain-text report to
// "<program>.RPT" in the application folder, then lets the signal end the process as it would
// have without us. Everything the handler does is async-signal-safe: the path, the time-zone
// offset and the alternate signal stack are prepared at install; the handler formats integers by
// hand, reads /proc/self/maps and ELF section headers with open/pread into static buffers and
// writes with write().
#pragma once
#include <signal.h>

#include <cstddef>
#include <exception>

class CCrashReporter {
 public:
  // Installs the handlers. reportPath null: "<program>.RPT" in the application folder.
  explicit CCrashReporter(const char* reportPath = nullptr);
  CCrashReporter(const CCrashReporter&) = delete;
  CCrashReporter& operator=(const CCrashReporter&) = delete;
  // Puts back each signal's previous action and the previous terminate handler.
  ~CCrashReporter();

  const char* GetReportPath() const { return m_path; }

  // Gives the calling thread an alternate signal stack (kept until the thread ends or Release),
  // so that a stack overflow on it can still be reported. CWorkerThread calls this for each
  // thread it runs; the reporter's constructor calls it for the installing thread.
  class CAltStack {
   public:
    CAltStack();
    ~CAltStack();
    CAltStack(const CAltStack&) = delete;
    CAltStack& operator=(const CAltStack&) = delete;

   private:
    void* m_mem = nullptr;
    size_t m_size = 0;
    bool m_installed = false;
  };

  // Exception code and name of a signal, as the report prints them (exposed for tests).
  static unsigned ExceptionCode(int sig, int siCode, bool stackOverflow);
  static const char* ExceptionName(unsigned code);

 private:
  static void SignalHandler(int sig, siginfo_t* info, void* context);
  static void TerminateHandler();

  static constexpr int kSignalCount = 6;
  static const int kSignals[kSignalCount];

  char m_path[4096] = {};
  struct sigaction m_previous[kSignalCount] = {};
  std::terminate_handler m_previousTerminate = nullptr;
  CCrashReporter* m_outer = nullptr;  // the reporter that was active before this one
  CAltStack* m_altStack = nullptr;
};
