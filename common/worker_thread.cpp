/*
 * Runs the virtual Run on a POSIX thread and keeps that thread's state for its owner. Start
 * creates the thread, ThreadProc calls Run and stores its result, and Join releases the thread,
 * after which Start may be called again. m_lock keeps Start and Join apart, while the flags and
 * the exit code are atomics read without it.
 */
#include "worker_thread.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crash_reporter.h"
#include "thread_util.h"

CWorkerThread::CWorkerThread(const char* name, DWORD userValue)
    : m_name(name ? name : "No name"), m_userValue(userValue) {}

CWorkerThread::~CWorkerThread() = default;

bool CWorkerThread::Start() {
  std::lock_guard<std::mutex> starting(m_startLock);  // released last
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_started) return true;
  m_running = true;
  m_hasExitCode = false;
  m_started = true;
  if (pthread_create(&m_thread, nullptr, &CWorkerThread::ThreadProc, this) != 0) {
    m_running = false;
    m_started = false;
    return false;
  }
  return true;
}

void* CWorkerThread::ThreadProc(void* param) {
  auto* self = static_cast<CWorkerThread*>(param);
  // Start holds the lock until the thread is recorded: wait for it, so that a self-deleting
  // object never goes while Start is still using it.
  { std::lock_guard<std::mutex> started(self->m_startLock); }
  self->m_threadId = GetCurrentThreadId();
  SetCurrentThreadName(self->m_name);
  // Its own signal stack, so a stack overflow on this thread can still be reported.
  CCrashReporter::CAltStack altStack;
  const DWORD code = self->Run();
  if (self->m_autoDelete) {
    // Nobody joins a self-deleting thread: release it here, then the object goes.
    pthread_detach(pthread_self());
    delete self;
    return nullptr;
  }
  self->m_exitCode = code;
  self->m_hasExitCode = true;
  // Cleared last: GetExitCode looks at m_running first, so once that reads false the code is
  // already in place.
  self->m_running = false;
  return nullptr;
}

void CWorkerThread::SetAutoDelete(bool autoDelete) { m_autoDelete = autoDelete; }

DWORD CWorkerThread::Suspend() { return static_cast<DWORD>(-1); }
DWORD CWorkerThread::Resume() { return static_cast<DWORD>(-1); }

bool CWorkerThread::SetPriority(int priority) {
  // The new thread records its own id, so a call right after Start can still find 0 and be
  // refused.
  if (!m_started || m_threadId == 0) return false;
  int nice = 0;
  // The first match wins, from lowest to highest: with the usual Windows values, 2 (highest) gives
  // nice -10 and 15 (time critical) gives -15.
  if (priority <= THREAD_PRIORITY_IDLE) nice = 19;
  else if (priority <= THREAD_PRIORITY_LOWEST) nice = 10;
  else if (priority == THREAD_PRIORITY_BELOW_NORMAL) nice = 5;
  else if (priority == THREAD_PRIORITY_NORMAL) nice = 0;
  else if (priority == THREAD_PRIORITY_ABOVE_NORMAL) nice = -5;
  else if (priority < THREAD_PRIORITY_TIME_CRITICAL) nice = -10;
  else nice = -15;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(m_threadId.load()), nice) != 0) {
    fprintf(stderr, "<CWorkerThread::SetPriority>,%s: priority %d (nice %d) refused: %s\n", m_name.c_str(),
            priority, nice, strerror(errno));
    return false;
  }
  return true;
}

bool CWorkerThread::GetExitCode(DWORD* code) {
  if (!code) return false;
  if (m_running) {
    *code = STILL_ACTIVE;
    return true;
  }
  if (!m_hasExitCode) return false;
  *code = m_exitCode;
  return true;
}

bool CWorkerThread::Join() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_started) {
    m_threadId = 0;
    return true;
  }
  if (pthread_equal(pthread_self(), m_thread)) {
    fprintf(stderr, "<CWorkerThread::Join>,%s: a thread cannot join itself\n", m_name.c_str());
    return false;
  }
  // m_lock stays held for the whole wait, so a Start or Join from another thread blocks until this
  // thread has ended.
  pthread_join(m_thread, nullptr);
  // The exit code is kept, so GetExitCode still answers after the join.
  m_started = false;
  m_threadId = 0;
  m_thread = pthread_t{};
  return true;
}
