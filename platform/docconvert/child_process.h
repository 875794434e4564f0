// A child program started from an argument vector (no shell) in a process group of its own, so
// that a time-out or a stop ends it and everything it started.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CChildProcess {
 public:
  enum class Outcome { Exited, Signalled, TimedOut, Stopped, NotStarted };

  CChildProcess() = default;
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;
  // Kills and reaps a child still running.
  ~CChildProcess();

  // Starts argv[0] (searched in PATH when it holds no '/'); standard input reads /dev/null, and
  // so does standard output go to /dev/null when quietOutput is set. False with a reason when it
  // cannot be started.
  bool Start(const std::vector<std::string>& argv, std::string* error, bool quietOutput = false);
  // Waits until the child exits, timeoutMs passes (0: no limit) or *stop becomes true; on a
  // time-out or a stop the whole process group is killed and reaped.
  Outcome Wait(uint32_t timeoutMs, const std::atomic<bool>* stop = nullptr);
  // Exit code after Outcome::Exited, signal number after Outcome::Signalled.
  int Code() const { return m_code; }
  pid_t Pid() const { return m_pid; }
  // Kills the process group now (it is reaped by Wait or the destructor).
  void Kill();

 private:
  pid_t m_pid = -1;
  int m_code = 0;
};

// The first executable file named `program` in PATH (or `program` itself when it holds a '/');
// "" when there is none.
std::string FindProgram(const std::string& program);
