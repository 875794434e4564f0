/*
 * Defines the recording flag, initially off, and a lock built on first use.
 */
#include "meeting_state.h"

std::atomic<BOOL> g_bRecording{FALSE};

std::recursive_mutex& ApplicationLock() {
  static std::recursive_mutex lock;
  return lock;
}
