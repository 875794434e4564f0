// SIGINT and SIGTERM end the terminal the way its user would: the handler only writes a byte into a
// pipe; the UI thread reads it and runs the callback (close the main window, or cancel the sign-in
// dialogs), so the program shuts down through its normal exit and its log ends as usual.
// A session's logout or a system's shutdown waits a few seconds only, whatever the terminal is
// doing: a UI thread that is busy, or held in a box, would never read the pipe. So the first signal
// also starts a watchdog thread's count: when the process still runs `overdueMs` later, the
// watchdog runs the overdue callback (the exit's steps the terminal owes: settings, Temp, the
// shared block, the log's last line) and ends the process with its result as the exit status.
// Once the exit has begun (BeginExit) both signals are ignored; a count already started goes on
// until the object is gone, which is when the exit is done.
#pragma once
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

class CQuitOnSignal {
 public:
  // How long after the first signal the watchdog ends a terminal that has not ended by itself: a
  // healthy exit takes well under a second; the owed steps then still fit in the few seconds a
  // logout or shutdown waits.
  static constexpr int kOverdueMs = 3000;

  explicit CQuitOnSignal(std::function<void(int signal)> onSignal, std::function<int()> onOverdue = {},
                         int overdueMs = kOverdueMs);
  ~CQuitOnSignal();
  CQuitOnSignal(const CQuitOnSignal&) = delete;
  CQuitOnSignal& operator=(const CQuitOnSignal&) = delete;

  // The exit has begun: SIGINT and SIGTERM are ignored from now on (a second Ctrl-C or a script
  // stopping what it started must not cut the exit short), and the UI callback is not called again.
  void BeginExit();

 private:
  void Watch();

  std::function<void(int)> m_onSignal;
  std::function<int()> m_onOverdue;
  int m_overdueMs;
  std::unique_ptr<QSocketNotifier> m_notifier;
  int m_stop[2] = {-1, -1};  // the destructor wakes the watchdog through it
  std::thread m_watchdog;
};
