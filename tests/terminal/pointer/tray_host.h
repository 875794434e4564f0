// A notification area on a bare X server for the pointer tests: trayer (a stand-alone tray host,
// the XEmbed system tray protocol) started on the test's display, so a program's tray icon docks
// there as on a desktop with a panel. The icon's place is read from the X server's window tree:
// the window of the program's class that the host has embedded.
#pragma once
#include <sys/types.h>

#include <string>

namespace pointertest {

class CTrayHost {
 public:
  explicit CTrayHost(std::string display) : m_display(std::move(display)) {}
  ~CTrayHost();
  CTrayHost(const CTrayHost&) = delete;
  CTrayHost& operator=(const CTrayHost&) = delete;

  // Whether trayer is installed (the tests skip without it).
  static bool Available();
  // Starts the host and waits until it owns the screen's tray selection (programs started after
  // this find a notification area).
  bool Start();
  // The screen rectangle of the icon of the program whose window class is `wmClass`, once the
  // host has embedded it; false while it has not.
  bool IconRect(const std::string& wmClass, int* x, int* y, int* width, int* height) const;

 private:
  std::string m_display;
  pid_t m_pid = -1;
};

}  // namespace pointertest
