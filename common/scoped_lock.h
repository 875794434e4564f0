// The system's one lock idiom: enter in the constructor, leave in the destructor; null is a no-op.
#pragma once
#include "critical_section.h"

class CScopedLock {
 public:
  explicit CScopedLock(CRITICAL_SECTION* cs) : m_cs(cs) {
    if (m_cs) m_cs->Enter();
  }
  CScopedLock(const CScopedLock&) = delete;
  CScopedLock& operator=(const CScopedLock&) = delete;
  virtual ~CScopedLock() {
    if (m_cs) m_cs->Leave();
  }

 private:
  CRITICAL_SECTION* m_cs;
};
