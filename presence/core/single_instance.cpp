/*
 * Holds a per-name file lock through an open descriptor: m_fd is -1 while nothing is held, and
 * closing the descriptor gives the lock up.
 */
#include "single_instance.h"

#include <unistd.h>

#include "lock_file.h"
#include "share_memory.h"

CSingleInstance::Result CSingleInstance::Acquire(const std::string& name) {
  // Gives up a lock taken earlier, so a repeated call cannot overwrite m_fd and leak its
  // descriptor.
  Release();
  const std::string folder = CShareMemory::GetBlockFolder();
  if (folder.empty()) {
    m_error = "no private folder for the instance lock";
    return Failed;
  }
  m_error.clear();
  switch (LockFileExclusive(folder + "/" + name + ".lock", &m_fd, &m_error)) {
    case LockFileResult::Held: return Acquired;
    case LockFileResult::Busy: return AlreadyRunning;
    case LockFileResult::Failed: break;
  }
  return Failed;
}

void CSingleInstance::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // drops the lock
  m_fd = -1;
}
