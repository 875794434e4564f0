// One running copy per user, in place of a named mutex: an exclusive, non-blocking flock on
// "<block folder>/<name>.lock" (opened close-on-exec without following links, mode 0600, owner
// checked). The system drops the lock when its holder dies, so a killed program never keeps the
// next one out, and a started child does not inherit it.
#pragma once
#include <string>

class CSingleInstance {
 public:
  enum Result { Acquired, AlreadyRunning, Failed };

  CSingleInstance() = default;
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;
  ~CSingleInstance() { Release(); }

  // Takes the lock for `name`; Failed (reason in GetError) when the lock file cannot be had.
  Result Acquire(const std::string& name);
  void Release();
  bool IsHeld() const { return m_fd >= 0; }
  const std::string& GetError() const { return m_error; }

 private:
  int m_fd = -1;
  std::string m_error;
};
