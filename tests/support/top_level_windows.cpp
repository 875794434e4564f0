/*
 * Looks up and steers a display's top-level windows over one xcb connection, opened by the
 * constructor and closed by the destructor. Stacking() supplies the ordered list that Above() and
 * WindowAt() search. Whether a window manager runs is asked anew in Stacking(), Activate() and
 * AskToClose(), so one object stays valid when a manager starts or ends. Without a connection the
 * public calls answer empty, 0 or false; Atom() and Property() rely on their callers having
 * checked.
 */
#include "top_level_windows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "window_manager.h"

namespace testwm {

namespace {

// xcb hands out replies from malloc, so they are freed, not deleted. A null reply is held as null
// and nothing is freed.
template <typename Reply>
std::unique_ptr<Reply, decltype(&free)> Owned(Reply* reply) {
  return {reply, &free};
}

}  // namespace

CTopLevelWindows::CTopLevelWindows(const std::string& display) : m_display(display) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display.c_str(), &screenNumber);
  // xcb_connect returns an object even when it fails, and that too has to be disconnected.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // rem counts the screens left, the current one included: display ":5.1" advances once, and a
  // number past the last screen ends with rem at 0.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return;
  }
  m_connection = c;
  m_root = it.data->root;
}

CTopLevelWindows::~CTopLevelWindows() {
  if (m_connection) xcb_disconnect(m_connection);
}

uint32_t CTopLevelWindows::Atom(const char* name) {
  auto reply = Owned(xcb_intern_atom_reply(
      m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : XCB_ATOM_NONE;
}

// The offset and length are in 32-bit units, so at most 4096 values are read. The value length is
// in bytes: 8 bytes give two values. A missing property has type none and comes back empty.
std::vector<uint32_t> CTopLevelWindows::Property(uint32_t window, uint32_t atom, uint32_t type) {
  auto reply = Owned(xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, atom, type, 0, 4096),
                                            nullptr));
  if (!reply || reply->format != 32 || reply->type != type) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<uint32_t> CTopLevelWindows::Stacking() {
  if (!m_connection) return {};
  xcb_flush(m_connection);
  if (ManagedByWindowManager(m_display))
    return Property(m_root, Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
  // The server lists children bottom first, the same order as the manager's list.
  auto tree = Owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  std::vector<uint32_t> shown;
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
    if (Viewable(kids[i])) shown.push_back(kids[i]);
  return shown;
}

bool CTopLevelWindows::Above(uint32_t upper, uint32_t lower) {
  const std::vector<uint32_t> order = Stacking();
  // In the order {7, 9, 4}, window 4 (index 2) is above 7 (index 0). A window is not above itself.
  const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
  return u != order.end() && l != order.end() && u > l;
}

uint32_t CTopLevelWindows::WindowAt(int x, int y, int width, int height) {
  for (uint32_t w : Stacking()) {
    // Geometry is relative to the parent, which may be a manager's frame, so the position comes
    // from translating the window's own origin to the root. A window that vanished meanwhile gives
    // null replies and is passed over.
    auto geometry = Owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, w), nullptr));
    auto at = Owned(xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, w, m_root, 0, 0),
                                                    nullptr));
    if (geometry && at && at->dst_x == x && at->dst_y == y && geometry->width == width && geometry->height == height &&
        Viewable(w))
      return w;
  }
  return 0;
}

bool CTopLevelWindows::Viewable(uint32_t window) {
  if (!m_connection) return false;
  auto attributes = Owned(
      xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

uint32_t CTopLevelWindows::TransientFor(uint32_t window) {
  if (!m_connection) return 0;
  const std::vector<uint32_t> owner = Property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
  return owner.empty() ? 0 : owner[0];
}

bool CTopLevelWindows::Send(uint32_t window, const char* type, uint32_t first, uint32_t second, bool toManager) {
  if (!m_connection) return false;
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(type);
  event.data.data32[0] = first;
  event.data.data32[1] = second;
  // Sent to the root with the substructure masks, the event reaches the client that manages
  // windows; with no mask, it goes to the client that created the window.
  if (toManager)
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
  else
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // True means the message was written to the connection, not that anyone acted on it.
  return xcb_flush(m_connection) > 0;
}

bool CTopLevelWindows::Minimise(uint32_t window) { return Send(window, "WM_CHANGE_STATE", 3 /* IconicState */, 0, true); }

bool CTopLevelWindows::Activate(uint32_t window) {
  // Source 2: a pager's or task bar's request.
  return ManagedByWindowManager(m_display) && Send(window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME, true);
}

// The data words differ in order: _NET_CLOSE_WINDOW takes the time and then the source,
// _NET_ACTIVE_WINDOW the source and then the time, and WM_PROTOCOLS the protocol's atom and then
// the time.
bool CTopLevelWindows::AskToClose(uint32_t window) {
  if (ManagedByWindowManager(m_display)) return Send(window, "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, 2, true);
  return m_connection && Send(window, "WM_PROTOCOLS", Atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME, false);
}

}  // namespace testwm
