// A window manager on a test's X server, as every Linux desktop has one: openbox, started on a
// display and ended with the object. Tests that concern top-level windows (stacking, owned boxes,
// minimise, a caption's double-click) run once on the bare X server and once under it.
// Running() is false when openbox is not installed or did not take the display within 10 s.
#pragma once
#include <sys/types.h>

#include <string>

namespace testwm {

class CWindowManager {
 public:
  // Starts openbox on `display` (":N") with its stock configuration, in a home folder of its own
  // under `scratchDir` (openbox reads and writes its settings there), and waits until it manages
  // the screen (_NET_SUPPORTING_WM_CHECK on the root window names a live window) and takes windows
  // (it has published its client list: a window mapped before that may stay unmanaged).
  CWindowManager(const std::string& display, const std::string& scratchDir);
  ~CWindowManager();
  CWindowManager(const CWindowManager&) = delete;
  CWindowManager& operator=(const CWindowManager&) = delete;

  // Whether openbox is installed (tests that need it skip without; scripts/setup installs it).
  static bool Available();
  bool Running() const { return m_running; }
  // Why it is not running, for a test's failure message.
  const std::string& Failure() const { return m_failure; }

 private:
  pid_t m_pid = -1;
  bool m_running = false;
  std::string m_failure;
  std::string m_home;
};

// Whether a window manager manages `display` now (its check window is set and alive).
bool ManagedByWindowManager(const std::string& display);

}  // namespace testwm
