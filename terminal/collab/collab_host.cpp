/*
 * Holds one process-wide host pointer, atomically, null until set.
 */
#include "collab_host.h"

#include <atomic>

namespace {
std::atomic<ICollabHost*> g_host{nullptr};
}

ICollabHost* CollabHost() { return g_host.load(); }

void SetCollabHost(ICollabHost* host) { g_host.store(host); }
