// SIGINT and SIGTERM end the terminal the way its user would: the handler only writes a byte into a
// pipe; the UI thread reads it and runs the callback (close the main window, or cancel the sign-in
// dialogs), so the program shuts down through its normal exit and its log ends as usual. Once the
// object is gone (the exit has begun) both signals are ignored.
#pragma once
#include <functional>
#include <memory>

class QSocketNotifier;

class CQuitOnSignal {
 public:
  explicit CQuitOnSignal(std::function<void(int signal)> onSignal);
  ~CQuitOnSignal();
  CQuitOnSignal(const CQuitOnSignal&) = delete;
  CQuitOnSignal& operator=(const CQuitOnSignal&) = delete;

 private:
  std::function<void(int)> m_onSignal;
  std::unique_ptr<QSocketNotifier> m_notifier;
};
