// Named shared memory between the terminal and the presence program, in place of a Windows file
// mapping and named mutex: a per-user file in $XDG_RUNTIME_DIR (else a private 0700 folder under
// /tmp), mapped shared. Every open checks the file's owner and mode (0600, a regular file, no
// symbolic link) and refuses anything else. The mutex is `flock` on a lock file beside it, which
// the system releases when its holder dies; the lock file is never removed. Each program holds a
// shared lock on a presence file while it has the block open: a block that nobody else holds is
// stale (a crashed program left it) and counts as new. The last program to close zeroes and
// removes the block. Opening, creating and removing happen under the mutex.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>

#include "win32_types.h"

class CShareMemory {
 public:
  CShareMemory() = default;
  CShareMemory(const CShareMemory&) = delete;
  CShareMemory& operator=(const CShareMemory&) = delete;
  virtual ~CShareMemory();

  // Opens or creates the block `name` of `size` bytes. 1 on success; 0 (nothing held) on failure,
  // with the reason in GetError().
  BOOL Open(const char* name, DWORD size);
  // Opens the block `name` only when another program made it: never creates it and never zeroes
  // it, stale or not (a printer backend or a tool that meets the terminal's block). 1 on success.
  BOOL OpenExisting(const char* name, DWORD size);
  // Lets go of the block; the last program out zeroes and removes it.
  void Close();

  bool IsOpened() const { return m_opened; }
  // The block existed (another program holds it) when this program opened it.
  bool Existed() const { return m_existed; }
  BYTE* GetView() const { return m_view; }
  DWORD GetSize() const { return m_size; }
  const std::string& GetError() const { return m_error; }
  const std::string& GetPath() const { return m_path; }

  // The block's mutex, waited for without time-out. It excludes other processes (flock) and
  // other threads of this process that share this object (flock alone does not: they share the
  // open file).
  bool Lock();
  // The block's mutex with a bounded wait: false when another holder keeps it past timeoutMs.
  bool Lock(DWORD timeoutMs);
  void Unlock();

  // The folder holding the block files ($XDG_RUNTIME_DIR or /tmp/confdesk-<uid>); empty when
  // no private folder can be had.
  static std::string GetBlockFolder();

 private:
  bool Fail(const std::string& reason);
  BOOL OpenBlock(const char* name, DWORD size, bool mayCreate);

  std::string m_name;
  std::string m_mutexName;
  std::string m_path;
  std::string m_error;
  std::mutex m_threadLock;  // held with the flock by the thread that locked the block
  int m_lockFd = -1;
  int m_presenceFd = -1;
  int m_blockFd = -1;
  BYTE* m_view = nullptr;
  DWORD m_size = 0;
  bool m_opened = false;
  bool m_existed = false;
};

// Holds a block's mutex for a scope.
class CShareMemoryLock {
 public:
  explicit CShareMemoryLock(CShareMemory& memory) : m_memory(memory), m_held(memory.Lock()) {}
  // With a bounded wait; check Held().
  CShareMemoryLock(CShareMemory& memory, DWORD timeoutMs) : m_memory(memory), m_held(memory.Lock(timeoutMs)) {}
  ~CShareMemoryLock() {
    if (m_held) m_memory.Unlock();
  }
  CShareMemoryLock(const CShareMemoryLock&) = delete;
  CShareMemoryLock& operator=(const CShareMemoryLock&) = delete;
  bool Held() const { return m_held; }

 private:
  CShareMemory& m_memory;
  bool m_held;
};
