/*
 * Turns each pointer, keyboard or screen-grab request into a run of xdotool or ffmpeg. The action
 * methods build an argument list and hand it to Run, which points the child at this object's
 * display, starts it through SpawnQuiet and waits for it to end. Calls therefore take effect one
 * after another, and compound gestures stop at the first step that fails.
 */
#include "x_pointer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program_on_path.h"

extern char** environ;

namespace pointertest {

bool CXPointer::Available() { return !testkit::FindOnPath("xdotool").empty(); }

pid_t SpawnQuiet(const std::string& program, const std::vector<std::string>& args, char** envp) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so they are taken only once `all` has its
  // final size; growing it later could move them.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool CXPointer::Run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  // The inherited DISPLAY is dropped before m_display is added, so the child sees one value and
  // this process's environment stays unchanged.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
  env.push_back("DISPLAY=" + m_display);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = SpawnQuiet(program, args, envp.data());
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by a signal counts as failure, as does a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CXPointer::MoveTo(int x, int y) {
  return Run("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

bool CXPointer::Click(int button) { return Run("xdotool", {"click", std::to_string(button)}); }

bool CXPointer::DoubleClick() { return Run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"}); }

bool CXPointer::ClickAt(int x, int y, int button) {
  // Two moves: the second, a pixel on, is a motion event inside the target window even when the
  // pointer already stood there, so the window has seen the pointer before the press.
  return MoveTo(x - 1, y) && MoveTo(x, y) && Click(button);
}

bool CXPointer::Drag(int fromX, int fromY, int toX, int toY) {
  if (!MoveTo(fromX - 1, fromY) || !MoveTo(fromX, fromY) || !Run("xdotool", {"mousedown", "1"})) return false;
  constexpr int kSteps = 8;
  // Multiplying before dividing makes the last step land exactly on the target: from 10 to 15,
  // step 1 gives 10 + 5 * 1 / 8 = 10 and step 8 gives 15.
  for (int i = 1; i <= kSteps; ++i)
    if (!MoveTo(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps)) return false;
  return Run("xdotool", {"mouseup", "1"});
}

bool CXPointer::Key(const std::string& name) { return Run("xdotool", {"key", name}); }

bool CXPointer::Type(const std::string& text) { return Run("xdotool", {"type", "--delay", "20", text}); }

bool CXPointer::GrabScreen(const std::string& path) {
  return Run("ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-i", m_display, "-frames:v", "1", path});
}

bool CXPointer::GrabScreens(const std::string& pattern, int frames, int perSecond) {
  return Run("ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-framerate", std::to_string(perSecond), "-i",
                        m_display, "-frames:v", std::to_string(frames), pattern});
}

bool CXPointer::SizeWindowNamed(const std::string& name, int width, int height) {
  // `%1` is xdotool's notation for the first window the search found.
  return Run("xdotool", {"search", "--name", name, "windowsize", "%1", std::to_string(width),
                         std::to_string(height)});
}

}  // namespace pointertest
