/*
 * Events and semaphores change their state under the shared lock, then wake the threads registered
 * on them. A wait first tries to take what it needs; failing that, it registers a stack-held
 * waiter with its objects and tries again after each wake-up until it succeeds or times out.
 */
#include "sync_objects.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {
// One lock guards the state of every waitable, so that a wait for several objects sees and takes
// them atomically; each waiter sleeps on its own condition variable.
std::mutex& WaitLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

void CWaitable::WakeWaiters() {
  // Wakes every waiter, not just one: each rechecks under the lock, and those that find nothing
  // left sleep again.
  for (Waiter* w : m_waiters) w->cv.notify_one();
}

void CEvent::Set() {
  std::lock_guard<std::mutex> guard(WaitLock());
  m_state = true;
  WakeWaiters();
}

void CEvent::Reset() {
  std::lock_guard<std::mutex> guard(WaitLock());
  m_state = false;
}

bool CEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(WaitLock());
  return m_state;
}

bool CSemaphore::Release(LONG count, LONG* previous) {
  std::lock_guard<std::mutex> guard(WaitLock());
  if (previous) *previous = m_count;
  // Subtracting from the maximum avoids overflow in the sum: with maximum 10 and count 3, a
  // current 8 exceeds 7 and is refused.
  if (count <= 0 || m_count > m_max - count) return false;
  m_count += count;
  WakeWaiters();
  return true;
}

DWORD WaitForMultipleObjects(DWORD count, CWaitable* const* objects, bool waitAll, DWORD timeoutMs) {
  if (count == 0 || objects == nullptr) return WAIT_FAILED;
  for (DWORD i = 0; i < count; ++i)
    if (objects[i] == nullptr) return WAIT_FAILED;

  std::unique_lock<std::mutex> lock(WaitLock());
  auto ready = [&]() -> DWORD {
    if (waitAll) {
      for (DWORD i = 0; i < count; ++i)
        if (!objects[i]->IsSignaled()) return WAIT_TIMEOUT;
      // Taken only once all are signalled, so an unsuccessful wait-all consumes nothing.
      for (DWORD i = 0; i < count; ++i) objects[i]->Consume();
      return WAIT_OBJECT_0;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->IsSignaled()) {
        objects[i]->Consume();
        return WAIT_OBJECT_0 + i;
      }
    }
    return WAIT_TIMEOUT;
  };

  DWORD result = ready();
  if (result != WAIT_TIMEOUT || timeoutMs == 0) return result;

  CWaitable::Waiter waiter;
  // The lock is held from here until the sleep, so no signal can slip in unnoticed.
  for (DWORD i = 0; i < count; ++i) objects[i]->m_waiters.push_back(&waiter);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((result = ready()) == WAIT_TIMEOUT) {
    if (timeoutMs == INFINITE) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A signal may arrive between the time-out and regaining the lock, hence one last try.
      result = ready();
      break;
    }
  }
  // The waiter dies with this call, so no list may keep its address.
  for (DWORD i = 0; i < count; ++i) {
    auto& list = objects[i]->m_waiters;
    list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
  }
  return result;
}

DWORD WaitForSingleObject(CWaitable* object, DWORD timeoutMs) {
  return WaitForMultipleObjects(1, &object, false, timeoutMs);
}
