// The terminal's run lock: every running terminal of this user holds a shared lock
// (LockFileShared) on "confdesk-terminal.lock" in the block folder, from its start to its end.
// lobby asks whether one does (TerminalRunsForThisUser) before it starts a terminal for an
// invitation. The lock shows a terminal whatever started it and in whichever session it runs (a
// launcher that detached it with setsid and ended), and before it has signed in and put its
// process id into the shared login block. Each terminal writes its process id into the file when
// it takes the lock, so lobby also tells whether a terminal it started has come up (and perhaps
// ended again) since.
#pragma once
#include <sys/types.h>

#include <string>

inline constexpr const char* kTerminalRunLockName = "confdesk-terminal.lock";

class CTerminalRunLock {
 public:
  CTerminalRunLock() = default;
  CTerminalRunLock(const CTerminalRunLock&) = delete;
  CTerminalRunLock& operator=(const CTerminalRunLock&) = delete;
  ~CTerminalRunLock() { Release(); }

  // Takes the lock (a lock this object holds already is kept) and writes this process's id into
  // the file; false with the reason in Error() when the lock file cannot be had: the terminal then
  // runs without it.
  bool Hold();
  void Release();
  bool IsHeld() const { return m_fd >= 0; }
  const std::string& Error() const { return m_error; }

 private:
  int m_fd = -1;
  std::string m_error;
};

// The run lock's file ("" when there is no private block folder).
std::string GetTerminalRunLockPath();
// True while a terminal of this user runs (holds the run lock); asked without taking it.
bool TerminalRunsForThisUser();
// The process id of the terminal that took the run lock last, running or not (0: none yet).
pid_t LastTerminalOfThisUser();
