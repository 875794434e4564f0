/*
 * Runs openbox as a child process on a test's display and tells from the X server's properties
 * whether a manager is in charge. The constructor spawns it with an adjusted environment and polls
 * until both property checks pass; the destructor ends the process and then deletes its home
 * folder. The checks open a short-lived connection per call and know nothing of the child, so they
 * also see a manager started by someone else.
 */
#include "window_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "program_on_path.h"

extern char** environ;

namespace testwm {

namespace {

struct XcbClose {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Reads a single window id. XCB_NONE stands for a missing property, another type or a window that
// no longer exists.
xcb_window_t CheckWindowOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
  if (!reply) return XCB_NONE;
  xcb_window_t found = XCB_NONE;
  if (reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    std::memcpy(&found, xcb_get_property_value(reply), sizeof found);
  free(reply);
  return found;
}

}  // namespace

namespace {

// Whether the root window holds the property `name` (of any type, even empty).
bool RootHasProperty(xcb_connection_t* c, xcb_window_t root, const char* name) {
  // The 1 asks for the atom only if it exists: a name nobody has interned cannot be a property on
  // the root.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!atom) return false;
  const xcb_atom_t a = atom->atom;
  free(atom);
  if (a == XCB_NONE) return false;
  // Zero length fetches no data; the reply's type alone tells an empty property from a missing
  // one.
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
  const bool present = reply && reply->type != XCB_NONE;
  free(reply);
  return present;
}

// The manager has taken the screen and is ready to take windows: openbox publishes its client
// list (empty at first) once it has started; a window mapped before may be left unmanaged.
bool ReadyForWindows(const std::string& display) {
  std::unique_ptr<xcb_connection_t, XcbClose> c(xcb_connect(display.c_str(), nullptr));
  if (!c || xcb_connection_has_error(c.get())) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  return screen && RootHasProperty(c.get(), screen->root, "_NET_CLIENT_LIST_STACKING");
}

}  // namespace

bool ManagedByWindowManager(const std::string& display) {
  std::unique_ptr<xcb_connection_t, XcbClose> c(xcb_connect(display.c_str(), nullptr));
  if (!c || xcb_connection_has_error(c.get())) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  if (!screen) return false;
  static const char kName[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return false;
  const xcb_atom_t check = atom->atom;
  free(atom);
  if (check == XCB_NONE) return false;
  // The root names the manager's check window, which names itself while the manager runs.
  const xcb_window_t child = CheckWindowOf(c.get(), screen->root, check);
  // A manager that died can leave its property on the root. The window named there is then gone,
  // the second read gives XCB_NONE, and the display counts as unmanaged.
  return child != XCB_NONE && CheckWindowOf(c.get(), child, check) == child;
}

bool CWindowManager::Available() { return !testkit::FindOnPath("openbox").empty(); }

// Failures are reported through m_failure, with m_running left false. m_home is set only once the
// binary is found, so otherwise the destructor has no folder to remove.
CWindowManager::CWindowManager(const std::string& display, const std::string& scratchDir) {
  const std::string binary = testkit::FindOnPath("openbox");
  if (binary.empty()) {
    m_failure = "openbox is not installed (scripts/setup installs it)";
    return;
  }
  m_home = scratchDir + "/openbox-home";
  std::error_code ec;
  std::filesystem::create_directories(m_home, ec);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // rfind at position 0 is a prefix test: "DISPLAY=:0" is dropped, "WAYLAND_DISPLAY=x" is kept.
    // Dropping the inherited entries keeps them from competing with the ones added below.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
        entry.rfind("XDG_CACHE_HOME=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("HOME=" + m_home);
  env.push_back("XDG_CONFIG_HOME=" + m_home + "/.config");
  env.push_back("XDG_CACHE_HOME=" + m_home + "/.cache");
  std::vector<char*> envp;
  // The pointers lead into the strings of env, so they are taken after the last push_back; a later
  // one could move the strings.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {binary, "--sm-disable"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno. The pid is reset because its
  // value is unspecified after a failure.
  if (rc != 0) {
    m_pid = -1;
    m_failure = std::string("openbox did not start: ") + std::strerror(rc);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (ManagedByWindowManager(display) && ReadyForWindows(display)) {
      m_running = true;
      return;
    }
    int status = 0;
    // waitpid has reaped the child here, so its pid may be reused; -1 keeps the destructor from
    // signalling a stranger.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      m_failure = "openbox ended at start on " + display;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // m_pid stays set after a timeout, so the destructor still ends the process.
  m_failure = "openbox did not take " + display + " within 10 s";
}

CWindowManager::~CWindowManager() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waits up to 100 times 20 ms, about 2 s, for a normal end. waitpid gives 0 while the child
    // runs; once it is reaped here, the call below gives -1 and SIGKILL is skipped.
    for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
  }
  // Removed only after the process has ended, since openbox writes into this folder.
  if (!m_home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_home, ec);
  }
}

}  // namespace testwm
