// Critical sections are re-entrant on Windows: the stand-in is a recursive mutex.
#pragma once
#include <mutex>

class CRITICAL_SECTION {
 public:
  CRITICAL_SECTION() = default;
  CRITICAL_SECTION(const CRITICAL_SECTION&) = delete;
  CRITICAL_SECTION& operator=(const CRITICAL_SECTION&) = delete;

  void Enter() { m_mutex.lock(); }
  void Leave() { m_mutex.unlock(); }
  bool TryEnter() { return m_mutex.try_lock(); }

  // Lockable, so std::unique_lock and std::scoped_lock work with it too.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex m_mutex;
};

inline void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->Enter(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->Leave(); }
inline bool TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->TryEnter(); }
