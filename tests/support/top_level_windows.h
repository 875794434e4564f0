// The X server's view of a display's top-level windows, for the tests of owned windows, stacking
// and a window manager's requests: which client window lies where, its stacking order, whether it
// is shown, the owner it names (WM_TRANSIENT_FOR), and a window manager's close (WM_DELETE_WINDOW,
// through _NET_CLOSE_WINDOW where a manager runs). Read with xcb on a connection of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace testwm {

class CTopLevelWindows {
 public:
  explicit CTopLevelWindows(const std::string& display);
  ~CTopLevelWindows();
  CTopLevelWindows(const CTopLevelWindows&) = delete;
  CTopLevelWindows& operator=(const CTopLevelWindows&) = delete;

  bool Connected() const { return m_connection != nullptr; }
  // The client windows, bottom first: the window manager's _NET_CLIENT_LIST_STACKING while one
  // manages the display, else the root window's shown children.
  std::vector<uint32_t> Stacking();
  // Whether `upper` lies above `lower` in Stacking() (false when either is not there).
  bool Above(uint32_t upper, uint32_t lower);
  // The shown client window whose rectangle on the screen is (x, y, width, height); 0 for none.
  uint32_t WindowAt(int x, int y, int width, int height);
  // Whether the window is mapped and all its ancestors are (the window manager minimises by unmapping).
  bool Viewable(uint32_t window);
  // The window its WM_TRANSIENT_FOR names; 0 when it has none.
  uint32_t TransientFor(uint32_t window);
  // Minimises `window` as a task bar does (WM_CHANGE_STATE to the window manager; nothing happens
  // without one).
  bool Minimise(uint32_t window);
  // Activates `window` as a task bar or Alt+Tab does: _NET_ACTIVE_WINDOW to the window manager.
  // False without one: on a bare server only a program's own requests (a click's) move the
  // keyboard (a focus set from outside with the current time would be ahead of every timestamp the
  // program has, and the server would refuse its next request).
  bool Activate(uint32_t window);
  // A window manager's close of `window`: _NET_CLOSE_WINDOW to the manager while one runs (it sends
  // WM_DELETE_WINDOW), else WM_DELETE_WINDOW sent to the window as a manager sends it.
  bool AskToClose(uint32_t window);

 private:
  uint32_t Atom(const char* name);
  // A client message about `window` with two data words, to the window manager (through the root
  // window) or to the window itself.
  bool Send(uint32_t window, const char* type, uint32_t first, uint32_t second, bool toManager);
  std::vector<uint32_t> Property(uint32_t window, uint32_t atom, uint32_t type);

  std::string m_display;
  xcb_connection_t* m_connection = nullptr;
  uint32_t m_root = 0;
};

}  // namespace testwm
