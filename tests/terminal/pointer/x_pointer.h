// The X server's real pointer and keyboard for the pointer tests: xdotool (XTest) moves, clicks
// and types on a display, as a person's hand does, so input goes through the X server, the
// toolkit's event dispatch and every grab a popup holds; ffmpeg's x11grab takes the whole screen
// for a person to look at.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace pointertest {

// Starts `program` (looked up on PATH) with `args` and the environment `envp`, its output to
// /dev/null; its process id, or -1 when it could not start.
pid_t SpawnQuiet(const std::string& program, const std::vector<std::string>& args, char** envp);

class CXPointer {
 public:
  explicit CXPointer(std::string display) : m_display(std::move(display)) {}

  // Whether xdotool is installed (the tests skip without it).
  static bool Available();

  bool MoveTo(int x, int y);
  // A press and release of button 1 (left) or 3 (right) where the pointer is.
  bool Click(int button = 1);
  bool ClickAt(int x, int y, int button = 1);
  // Two clicks of button 1 in quick succession where the pointer is.
  bool DoubleClick();
  // Presses button 1 at `from`, moves to `to` in steps and releases there.
  bool Drag(int fromX, int fromY, int toX, int toY);
  // An X key name ("Return", "Escape").
  bool Key(const std::string& name);
  // Text typed key by key.
  bool Type(const std::string& text);
  // The whole screen as a PNG; false when it cannot be written.
  bool GrabScreen(const std::string& path);
  // `frames` grabs of the whole screen, `perSecond` a second, as PNGs named by the printf pattern
  // `pattern` ("shot-%02d.png", counted from 1): what blinks is caught in both its phases.
  bool GrabScreens(const std::string& pattern, int frames, int perSecond);
  // Sizes the first top-level window whose name matches the regular expression `name`, as a
  // window manager or a desktop's snap does (xdotool windowsize).
  bool SizeWindowNamed(const std::string& name, int width, int height);

 private:
  bool Run(const std::string& program, const std::vector<std::string>& args);
  std::string m_display;
};

}  // namespace pointertest
