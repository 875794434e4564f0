// Events and semaphores with Windows wait semantics: WaitForSingleObject and WaitForMultipleObjects
// (wait for any or all, the lowest signalled index wins, a time-out of 0 polls, INFINITE waits forever).
#pragma once
#include <condition_variable>
#include <vector>

#include "win32_types.h"

class CWaitable {
 public:
  CWaitable() = default;
  CWaitable(const CWaitable&) = delete;
  CWaitable& operator=(const CWaitable&) = delete;
  virtual ~CWaitable() = default;

 protected:
  friend DWORD WaitForMultipleObjects(DWORD count, CWaitable* const* objects, bool waitAll, DWORD timeoutMs);
  struct Waiter {
    std::condition_variable cv;
  };
  // Both are called with the process-wide wait lock held.
  virtual bool IsSignaled() const = 0;
  virtual void Consume() = 0;  // a satisfied wait takes its share (auto-reset event, semaphore count)
  void WakeWaiters();

  std::vector<Waiter*> m_waiters;  // guarded by the wait lock
};

class CEvent final : public CWaitable {
 public:
  CEvent(bool manualReset, bool initialState) : m_manualReset(manualReset), m_state(initialState) {}
  void Set();
  void Reset();
  bool IsSet() const;

 protected:
  bool IsSignaled() const override { return m_state; }
  void Consume() override {
    if (!m_manualReset) m_state = false;
  }

 private:
  const bool m_manualReset;
  bool m_state;
};

class CSemaphore final : public CWaitable {
 public:
  CSemaphore(LONG initialCount, LONG maximumCount) : m_count(initialCount), m_max(maximumCount) {}
  // Adds count; false (and no change) when the maximum would be passed, as ReleaseSemaphore.
  bool Release(LONG count = 1, LONG* previous = nullptr);

 protected:
  bool IsSignaled() const override { return m_count > 0; }
  void Consume() override { --m_count; }

 private:
  LONG m_count;
  const LONG m_max;
};

DWORD WaitForMultipleObjects(DWORD count, CWaitable* const* objects, bool waitAll, DWORD timeoutMs);
DWORD WaitForSingleObject(CWaitable* object, DWORD timeoutMs);
