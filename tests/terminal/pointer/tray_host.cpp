/*
 * Runs trayer as a child process on one X display and finds, over short-lived XCB connections,
 * where a program's icon sits in its panel. Start spawns the child and polls the X server until
 * something owns the tray selection; the destructor ends and reaps whatever child m_pid still
 * records. IconRect keeps nothing between calls: it connects afresh and searches the window tree
 * by WM_CLASS, so its answer holds only for the moment of the call.
 */
#include "tray_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "program_on_path.h"
#include "x_pointer.h"

extern char** environ;

namespace pointertest {

namespace {

struct XcbClose {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbClose>;

// A connection and the root window of its default screen; null when the display cannot be opened.
XcbConnection Connect(const std::string& display, xcb_window_t* root) {
  int screenNumber = 0;
  // xcb_connect returns a connection object even on failure, and that object must be disconnected
  // too, so it gets its owner before the error check.
  XcbConnection c(xcb_connect(display.c_str(), &screenNumber));
  if (xcb_connection_has_error(c.get())) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return nullptr;
  *root = it.data->root;
  return c;
}

// XCB replies are allocated with malloc and belong to the caller, hence free as the deleter. A
// failed request yields a null pointer, which callers test before use.
template <typename Reply>
std::unique_ptr<Reply, decltype(&free)> Owned(Reply* reply) {
  return {reply, &free};
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t w) {
  auto tree = Owned(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  // A window can vanish between being listed and being queried; it then counts as having no
  // children.
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(tree.get()));
}

// WM_CLASS: the instance name and the class name, NUL-separated.
std::vector<std::string> WindowClass(xcb_connection_t* c, xcb_window_t w) {
  // The 256 counts 32-bit units, so up to 1024 bytes are read.
  auto reply = Owned(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
  std::vector<std::string> names;
  if (!reply || reply->format != 8) return names;
  const char* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const int length = xcb_get_property_value_length(reply.get());
  // For "ab\0Cd\0" the passes take bytes 0-1 and 3-4, then start is 6, the length, and the loop
  // ends. A missing final NUL is tolerated because end also stops at length.
  for (int start = 0; start < length;) {
    int end = start;
    while (end < length && text[end] != '\0') ++end;
    names.emplace_back(text + start, end - start);
    start = end + 1;
  }
  return names;
}

bool HasClass(xcb_connection_t* c, xcb_window_t w, const std::string& name) {
  for (const std::string& n : WindowClass(c, w))
    if (n == name) return true;
  return false;
}

}  // namespace

bool CTrayHost::Available() { return !testkit::FindOnPath("trayer").empty(); }

CTrayHost::~CTrayHost() {
  // The guard matters because kill with -1 would signal every process the user may signal.
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status = 0;
  waitpid(m_pid, &status, 0);
}

bool CTrayHost::Start() {
  // A panel at the bottom right that is as wide as its icons.
  m_pid = SpawnQuiet("trayer", {"--display", m_display, "--edge", "bottom", "--align", "right", "--widthtype",
                                "request", "--height", "32"},
                     environ);
  // From here on a false return can leave the child running; m_pid keeps it for the destructor.
  if (m_pid < 0) return false;
  xcb_window_t root = 0;
  XcbConnection c = Connect(m_display, &root);
  if (!c) return false;
  static const char kSelection[] = "_NET_SYSTEM_TRAY_S0";
  auto atom = Owned(xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 0, sizeof kSelection - 1, kSelection),
                                          nullptr));
  if (!atom) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < end) {
    auto owner = Owned(xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), atom->atom), nullptr));
    if (owner && owner->owner != XCB_NONE) return true;
    int status = 0;
    // WNOHANG only polls. A child that has exited is reaped here, and m_pid is cleared so the
    // destructor cannot signal a reused pid.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool CTrayHost::IconRect(const std::string& wmClass, int* x, int* y, int* width, int* height) const {
  xcb_window_t root = 0;
  XcbConnection c = Connect(m_display, &root);
  if (!c) return false;
  for (xcb_window_t top : Children(c.get(), root)) {
    if (!HasClass(c.get(), top, "trayer")) continue;
    // The host's panel holds one socket window per icon; the program's own window sits in it.
    std::vector<xcb_window_t> pending = Children(c.get(), top);
    // Breadth-first search: children are appended while looping, so it goes by index, as push_back
    // may invalidate iterators.
    for (size_t at = 0; at < pending.size(); ++at) {
      const xcb_window_t w = pending[at];
      if (!HasClass(c.get(), w, wmClass)) {
        for (xcb_window_t kid : Children(c.get(), w)) pending.push_back(kid);
        continue;
      }
      auto attributes =
          Owned(xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), w), nullptr));
      auto geometry = Owned(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), w), nullptr));
      // Geometry gives a position relative to the parent, so the window's own origin is translated
      // to root coordinates.
      auto place =
          Owned(xcb_translate_coordinates_reply(c.get(), xcb_translate_coordinates(c.get(), w, root, 0, 0), nullptr));
      // The first window of the class decides the result; if it is not viewable, the outputs stay
      // untouched.
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !place) return false;
      *x = place->dst_x;
      *y = place->dst_y;
      *width = geometry->width;
      *height = geometry->height;
      return true;
    }
  }
  return false;
}

}  // namespace pointertest
