#include "collab_host.h"

std::atomic<BOOL> g_bRecording{FALSE};

std::recursive_mutex& ApplicationLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {
std::atomic<ICollabHost*> g_host{nullptr};
}

ICollabHost* CollabHost() { return g_host.load(); }

void SetCollabHost(ICollabHost* host) { g_host.store(host); }
