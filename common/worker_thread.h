// Named worker thread base class. A derived class overrides Run; the owner makes Run return (its
// own stop flag, a queue's quit, a closed socket) and joins before destroying the object, unless
// the object deletes itself (auto-delete).
#pragma once
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>

#include "win32_types.h"

class CWorkerThread {
 public:
  explicit CWorkerThread(const char* name = nullptr, DWORD userValue = 0);
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;
  virtual ~CWorkerThread();

  // Starts the thread unless one is held; true when a thread is held afterwards.
  virtual bool Start();
  virtual void SetAutoDelete(bool autoDelete);
  // POSIX threads cannot be suspended from outside: both report failure ((DWORD)-1).
  virtual DWORD Suspend();
  virtual DWORD Resume();
  // Maps the Windows priority levels to a nice value of the thread; false (and a log line on
  // standard error) when the process may not take that value.
  virtual bool SetPriority(int priority);
  // STILL_ACTIVE while the thread runs, then Run's result; false when no thread was ever held.
  virtual bool GetExitCode(DWORD* code);
  // Waits for the thread's end and releases it. From the thread itself it refuses (false).
  virtual bool Join();

  const char* GetName() const { return m_name.c_str(); }
  DWORD GetThreadId() const { return m_threadId.load(); }
  bool IsStarted() const { return m_started.load(); }   // a thread is held (started, not joined)
  bool IsRunning() const { return m_running.load(); }   // the held thread has not ended yet

 protected:
  virtual DWORD Run() { return 0; }

 private:
  static void* ThreadProc(void* self);

  std::string m_name;
  DWORD m_userValue;
  std::atomic<bool> m_autoDelete{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_running{false};
  std::atomic<DWORD> m_threadId{0};
  std::atomic<DWORD> m_exitCode{0};
  std::atomic<bool> m_hasExitCode{false};
  pthread_t m_thread{};
  std::mutex m_lock;       // guards start and join
  std::mutex m_startLock;  // held by Start until the new thread is recorded
};
