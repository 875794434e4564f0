// The window object: the functions on window handles (IsWindow, SendMessage, PostMessage, focus,
// capture, enumeration, hot keys, key state) and CWnd (creation and destruction, subclassing, the
// message map's handlers, styles, the window tree, geometry and showing, invalidation and
// scrolling, modal loops), and the backing store as the drawing layer reaches it.
#include "ui_wnd_core.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "ui_device_rect.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_icon.h"
#include "ui_menu.h"
#include "ui_video_layer.h"

// ================================================================================================
// Handle functions
// ================================================================================================

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  // The lock pairs with the one CreateEx takes to insert a record, so this lookup cannot meet the
  // map half changed by that insertion. Only the presence of the id counts here; a window already
  // in the middle of DestroyWindow still answers TRUE until its record goes.
  std::lock_guard<std::mutex> lock(g_registryLock);
  return g_windows.count(Id(hwnd)) ? TRUE : FALSE;
}

// Reads the record's clientCopy under the registry lock instead of the live client rectangle that
// CWnd::GetClientRect uses. The output is emptied first, so a null or dead handle gives FALSE and
// an empty rectangle, not stale numbers. The result starts at (0, 0).
BOOL GetClientRect(HWND hwnd, RECT* r) {
  if (!r) return FALSE;
  *r = CRect();
  if (!hwnd) return FALSE;
  std::lock_guard<std::mutex> lock(g_registryLock);
  auto it = g_windows.find(Id(hwnd));
  if (it == g_windows.end()) return FALSE;
  *r = CRect(CPoint(0, 0), it->second->clientCopy);
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowCore::Send(hwnd, message, wParam, lParam);
}

// Queues the message for the dispatcher and returns without waiting. The handle is not checked
// here: a null one is legal, and PostQuitMessage relies on that. TRUE means that the message was
// queued, not that a window received it.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!g_dispatcher) return FALSE;
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // The event must come from the heap because postEvent takes ownership and Qt deletes it after
  // delivery. For the same reason it is marked before posting: once posted it may already be
  // delivered and gone.
  auto* event = new PostedMessageEvent(msg);
  MarkEventPosted(event);
  QCoreApplication::postEvent(g_dispatcher, event);
  return TRUE;
}

// C linkage and a handle passed as a 32-bit number let callers post without the HWND type. The
// number is turned back into a handle and then follows the same path as PostMessage.
extern "C" BOOL Ui_PostMessage(uint32_t hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessage(NumberToHandle(hwnd), message, wParam, lParam);
}

// The quit request travels through the same queue as other posted messages, with no window and the
// exit code in wParam, so messages posted here before it are delivered first.
void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

// Can be called from other threads. On the UI thread the work is done at once; elsewhere it is
// queued to the dispatcher's thread, and TRUE then says only that the request was queued.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  auto invalidate = [hwnd, erase](const RECT* r) {
    // The window is looked up when the lambda runs, not when it is made, so a queued request for a
    // window destroyed in the meantime does nothing.
    if (CWnd* wnd = Find(hwnd) ? CWnd::FromHandle(hwnd) : nullptr) wnd->InvalidateRect(r, erase);
  };
  if (OnUiThread()) {
    invalidate(rect);
    return TRUE;
  }
  if (!g_dispatcher) return FALSE;
  // The caller's rectangle may be gone by the time the queued call runs, so it is copied. A null
  // pointer means the whole client area and cannot be expressed by the copy: {0, 0, 0, 0} would
  // invalidate nothing. The flag carries that case across.
  const bool whole = rect == nullptr;
  const RECT copy = rect ? *rect : RECT{0, 0, 0, 0};
  QMetaObject::invokeMethod(g_dispatcher, [invalidate, whole, copy] { invalidate(whole ? nullptr : &copy); },
                            Qt::QueuedConnection);
  return TRUE;
}

// Moves the mouse capture and tells the previous holder. A handle that is not a live window leaves
// the capture as it was, while null clears it. Setting the capture again to its present holder
// sends nothing.
HWND SetCapture(HWND hwnd) {
  HWND old = g_capture;
  if (hwnd && !Find(hwnd)) return old;
  // Stored before the message goes out, so a WM_CAPTURECHANGED handler that asks GetCapture
  // already sees the new holder.
  g_capture = hwnd;
  if (old && old != hwnd && Find(old)) WindowCore::Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old = g_capture;
  // Cleared before the message, so a handler that calls ReleaseCapture again finds no holder and
  // does not send a second WM_CAPTURECHANGED.
  g_capture = nullptr;
  if (old && Find(old)) WindowCore::Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return Find(g_capture) ? g_capture : nullptr; }

// Moves the keyboard focus: the old window hears WM_KILLFOCUS, then the new one gets Qt's focus
// and WM_SETFOCUS. A dead window, or one not enabled for input, is refused with null and the old
// focus stays. Passing null just takes the focus away.
HWND SetFocus(HWND hwnd) {
  HWND old = Find(g_focus) ? g_focus : nullptr;
  if (hwnd == old) return old;
  if (hwnd && (!Find(hwnd) || !WindowCore::EnabledForInput(hwnd))) return nullptr;
  g_focus = hwnd;
  if (old) WindowCore::Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have destroyed the new window or moved the focus elsewhere.
  // Without this test, WM_SETFOCUS would go to a window that no longer holds the focus.
  if (hwnd && Find(hwnd) && g_focus == hwnd) {
    WindowRecord* rec = Find(hwnd);
    if (rec->widget) {
      QWidget* target = rec->widget;
      // A window that wraps a Qt editor hands the keyboard to it.
      if (QWidget* proxy = rec->widget->focusProxy()) target = proxy;
      target->setFocus(Qt::OtherFocusReason);
    }
    WindowCore::Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus() { return Find(g_focus) ? g_focus : nullptr; }

// Returns the earlier state, not success: TRUE if the window was disabled before the call. FALSE
// therefore covers both a window that was enabled and a handle with no window.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return FALSE;
  BOOL wasDisabled = (rec->style & WS_DISABLED) ? TRUE : FALSE;
  // Nothing to do when the state already matches. With enable TRUE on an enabled window,
  // wasDisabled is FALSE and the test is true == true, so the call returns FALSE and sends no
  // WM_ENABLE.
  if (static_cast<bool>(enable) == !wasDisabled) return wasDisabled;
  if (enable) rec->style &= ~WS_DISABLED;
  else rec->style |= WS_DISABLED;
  // A disabled window may keep neither capture nor focus. Both calls send messages whose handlers
  // can destroy the window, which is why the record is looked up again below.
  if (!enable) {
    if (g_capture == hwnd) ReleaseCapture();
    if (g_focus == hwnd) SetFocus(nullptr);
  }
  if ((rec = Find(hwnd)) && rec->widget) {
    // Wrapped Qt editors follow the state; the window's own widget keeps taking events so the
    // layer can drop them itself.
    for (QWidget* child : rec->widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!dynamic_cast<CWndWidget*>(child)) child->setEnabled(enable != FALSE);
    }
  }
  WindowCore::Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  return rec && !(rec->style & WS_DISABLED) ? TRUE : FALSE;
}

// A child counts as visible only if it and each parent up to its top-level window have WS_VISIBLE.
// The walk stops at the first non-child, so the visibility of that window's owner plays no part. A
// parent chain that breaks off gives FALSE.
BOOL IsWindowVisible(HWND hwnd) {
  for (WindowRecord* rec = Find(hwnd); rec; rec = Find(rec->parent)) {
    if (!(rec->style & WS_VISIBLE)) return FALSE;
    if (!rec->child) return TRUE;
  }
  return FALSE;
}

HWND GetParent(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  return rec ? rec->parent : nullptr;
}

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  *p = g_cursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  g_cursorPos = CPoint(x, y);
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
  // A copy: the callback may create or destroy windows.
  std::vector<uint32_t> order(g_zOrder.rbegin(), g_zOrder.rend());
  // g_zOrder keeps the topmost window last, so the reversed copy runs from front to back. Each id
  // is checked again because an earlier callback may have destroyed that window. A zero from the
  // callback ends the walk and makes the result FALSE.
  for (uint32_t id : order) {
    if (Find(Handle(id)) && !proc(Handle(id), param)) return FALSE;
  }
  return TRUE;
}

// Walks depth first: each child is reported before its own descendants. A zero from the callback
// is passed up through every level of the recursion, so one refusal ends the whole walk.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  for (HWND child : WindowCore::Children(parent)) {
    if (!Find(child)) continue;
    if (!proc(child, param)) return FALSE;
    if (!EnumChildWindows(child, proc, param)) return FALSE;
  }
  return TRUE;
}

int GetClassName(HWND hwnd, char* buffer, int size) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !buffer || size <= 0) return 0;
  // One byte is kept for the terminator, and the count returned leaves it out. With size 4 and the
  // class name "Button", n is min(3, 6) = 3 and the buffer holds "But".
  const int n = std::min<int>(size - 1, int(rec->className.size()));
  std::memcpy(buffer, rec->className.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

// Works in two stages: first the frontmost visible top-level window under the screen point,
// skipping minimised ones, then down through its children. Disabled windows are found as well, so
// callers that route input have to test for that themselves.
HWND WindowFromPoint(POINT p) {
  for (auto it = g_zOrder.rbegin(); it != g_zOrder.rend(); ++it) {
    WindowRecord* rec = Find(Handle(*it));
    if (!rec || !(rec->style & WS_VISIBLE) || rec->showState == 1) continue;
    CRect r(WindowCore::ScreenOrigin(rec), rec->rect.Size());
    if (!r.PtInRect(p)) continue;
    // The region is stored relative to the window's top-left corner, so the point is shifted
    // before the test. A point in the rectangle but outside the region falls through to the window
    // behind.
    if (rec->region && GdiIsValid(rec->region) && !rec->region->region.contains(QPoint(p.x - r.left, p.y - r.top)))
      continue;
    HWND found = Handle(*it);
    // Each pass goes one level down to the last visible child that holds the point, as later
    // children lie on top. The loop ends when no child matches, which leaves the deepest hit, or
    // the top-level window itself.
    for (bool descended = true; descended;) {
      descended = false;
      auto children = WindowCore::Children(found);
      for (auto c = children.rbegin(); c != children.rend(); ++c) {
        WindowRecord* cr = Find(*c);
        if (!cr || !(cr->style & WS_VISIBLE)) continue;
        CRect crr(WindowCore::ScreenOrigin(cr), cr->rect.Size());
        if (crr.PtInRect(p)) {
          found = *c;
          descended = true;
          break;
        }
      }
    }
    return found;
  }
  return nullptr;
}

// Arms, cancels or reports the leave and hover notices of one window. A query overwrites dwFlags
// with what is armed. A cancel clears just the kinds named with it, so TME_CANCEL without
// TME_LEAVE or TME_HOVER changes nothing.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme) return FALSE;
  WindowRecord* rec = Find(tme->hwndTrack);
  if (!rec) return FALSE;
  if (tme->dwFlags & TME_QUERY) {
    tme->dwFlags = (rec->trackLeave ? TME_LEAVE : 0) | (rec->trackHover ? TME_HOVER : 0);
    return TRUE;
  }
  if (tme->dwFlags & TME_CANCEL) {
    if (tme->dwFlags & TME_LEAVE) rec->trackLeave = false;
    if (tme->dwFlags & TME_HOVER) rec->trackHover = false;
    return TRUE;
  }
  if (tme->dwFlags & TME_LEAVE) {
    rec->trackLeave = true;
    // Asking while the pointer is already elsewhere gives the leave at once.
    if (g_hoverWindow != tme->hwndTrack && g_capture != tme->hwndTrack) WindowCore::FireLeave(tme->hwndTrack);
  }
  // Looked up again because firing the leave above can run handlers that destroy the window.
  if ((rec = Find(tme->hwndTrack)) && (tme->dwFlags & TME_HOVER)) {
    rec->trackHover = true;
    // HOVER_DEFAULT and 0 both mean 400 ms. Armed at clock time 1000 with the default, the hover
    // is due at 1400, and the timer is rescheduled below to take that deadline into account.
    rec->hoverTime = tme->dwHoverTime == HOVER_DEFAULT || tme->dwHoverTime == 0 ? 400 : tme->dwHoverTime;
    rec->hoverDue = Clock()->NowMs() + rec->hoverTime;
    CPoint origin = WindowCore::ClientScreenOrigin(rec);
    // The resting point is kept in client coordinates. With the cursor at (500, 300) and the
    // client origin at (450, 280) it is (50, 20).
    rec->hoverPoint = CPoint(g_cursorPos.x - origin.x, g_cursorPos.y - origin.y);
    WindowCore::ScheduleRealTimer();
  }
  return TRUE;
}

// A key combination belongs to one holder: a second registration of the same modifiers and key
// fails, whichever window or id asks for it. The id itself is not checked for duplicates.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  for (const HotKey& k : g_hotKeys)
    if (k.modifiers == modifiers && k.vk == vk) return FALSE;
  g_hotKeys.push_back(HotKey{hwnd, id, modifiers, vk});
  return TRUE;
}

// Removes every entry with this window and id, so an id registered for two combinations loses both
// at once. The result tells whether the list became shorter.
BOOL UnregisterHotKey(HWND hwnd, int id) {
  auto before = g_hotKeys.size();
  g_hotKeys.erase(std::remove_if(g_hotKeys.begin(), g_hotKeys.end(),
                                 [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; }),
                  g_hotKeys.end());
  return before != g_hotKeys.size();
}

// Reads modifiers and mouse buttons from Qt's current state, with the buttons recorded in
// g_mouseButtons added, and other keys from the g_keysDown set.
SHORT GetKeyState(int vk) {
  bool down = false;
  Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
  Qt::MouseButtons buttons = QGuiApplication::mouseButtons() | g_mouseButtons;
  switch (vk) {
    case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
    case VK_CONTROL: down = mods & Qt::ControlModifier; break;
    case VK_MENU: down = mods & Qt::AltModifier; break;
    case VK_LBUTTON: down = buttons & Qt::LeftButton; break;
    case VK_RBUTTON: down = buttons & Qt::RightButton; break;
    case VK_MBUTTON: down = buttons & Qt::MiddleButton; break;
    default: down = g_keysDown.count(vk) != 0; break;
  }
  // Only the high bit is reported, which makes the SHORT negative, so callers can test for a value
  // below zero. The low toggle bit is not provided, for example for Caps Lock.
  return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

// Grows a wanted client rectangle into the window rectangle that holds it, by moving each edge
// outwards by the frame's width. The menu bar adds to the top only: with a top inset of 30 and a
// menu 20 high, a top of 100 becomes 50.
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) return FALSE;
  CRect in = WindowCore::Insets(style, exStyle & ~0u);
  // Scroll bars are not part of the adjustment, as on Windows.
  if (style & WS_VSCROLL) in.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) in.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  r->left -= in.left;
  r->top -= in.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  r->right += in.right;
  r->bottom += in.bottom;
  return TRUE;
}

// Gives the position stored with the message being handled, or the current cursor position outside
// a handler. Each coordinate is cut to 16 bits, x in the low word, so readers must sign-extend: -5
// is packed as 0xFFFB.
DWORD GetMessagePos() {
  POINT p = g_msgStack.empty() ? g_cursorPos : g_msgStack.back().pt;
  return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

LONG GetMessageTime() { return static_cast<LONG>(g_msgStack.empty() ? Clock()->NowMs() : g_msgStack.back().time); }

BOOL MessageBeep(UINT) {
  QApplication::beep();
  return TRUE;
}

namespace ui_internal {

// Gives the drawing layer the window's own backing image, not a copy, so what it draws lands in
// the store. The image covers the whole window, frame included; clientOrigin is what client
// coordinates must be shifted by. Without a store the call fails and leaves the output untouched.
bool GetWindowSurface(HWND hwnd, WindowSurface* out) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->store) return false;
  out->image = rec->store;
  out->clientOrigin = QPoint(rec->client.left, rec->client.top);
  out->clientSize = QSize(rec->client.Width(), rec->client.Height());
  return true;
}

// Asks Qt to bring this part of the window to the screen. The rectangle is in window coordinates,
// not client ones, and QWidget::update only schedules the repaint.
void PresentWindow(HWND hwnd, const QRect& windowRect) {
  WindowRecord* rec = Find(hwnd);
  if (rec && rec->widget) rec->widget->update(windowRect);
}

// Hands over the pending region and the erase flag and clears both in the same step. Anything
// invalidated while the caller paints therefore collects for the next cycle instead of being lost
// or painted twice.
QRegion TakeUpdateRegion(HWND hwnd, bool* erase) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) {
    if (erase) *erase = false;
    return QRegion();
  }
  QRegion r = rec->update;
  rec->update = QRegion();
  if (erase) *erase = rec->erase;
  rec->erase = false;
  return r;
}

}  // namespace ui_internal

// ================================================================================================
// CWnd
// ================================================================================================

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // The window is destroyed only while its record still points to this object; one taken over by
  // another object lives on. Handlers that run from here are CWnd's own, because the derived part
  // is already gone. A derived class that needs its own WM_DESTROY handling must destroy the
  // window earlier.
  if (m_hWnd && Find(m_hWnd) && Find(m_hWnd)->object == this) DestroyWindow();
  // An object its owner deletes while its window's final step is held has no final step left.
  g_heldFinals.erase(std::remove_if(g_heldFinals.begin(), g_heldFinals.end(),
                                    [this](const HeldFinal& f) { return f.object == this; }),
                     g_heldFinals.end());
}

// Returns the object bound to the window, or null when there is no record. No temporary object is
// made, so callers have to expect null.
CWnd* CWnd::FromHandle(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  return rec ? rec->object : nullptr;
}

QWidget* CWnd::GetWidget() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec ? rec->widget.data() : nullptr;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

// Turns position and size into edges and the parent handle into its object. A parent handle
// without a live window becomes null, which makes the creation of a child fail below.
BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int cx,
                    int cy, HWND parent, UINT id, void* param) {
  return CreateEx(exStyle, className, windowName, style, CRect(x, y, x + cx, y + cy), FromHandle(parent), id, param);
}

// Builds the record, then the Qt widget, then sends the creation messages in order: WM_NCCREATE,
// WM_CREATE, WM_SIZE and WM_MOVE, with the window shown last. Any handler on the way may destroy
// the window, so after each step the record is looked up again by handle and the call returns
// FALSE if it is gone.
BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
  // An object holds at most one window, so one that is already attached is refused. Without the
  // dispatcher no window can be created.
  if (m_hWnd || !g_dispatcher) return FALSE;
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hwndParent = parent ? parent->m_hWnd : nullptr;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.right - rect.left;
  cs.cy = rect.bottom - rect.top;
  cs.style = static_cast<LONG>(style);
  cs.dwExStyle = exStyle;
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.hMenu = reinterpret_cast<HMENU>(static_cast<uintptr_t>(id));
  // PreCreateWindow may change the fields of cs or refuse the window. From here on the style,
  // parent, names, id and position are read from cs and not from the arguments, or such changes
  // would be lost.
  if (!PreCreateWindow(cs)) return FALSE;
  style = static_cast<DWORD>(cs.style);
  bool child = (style & WS_CHILD) != 0;
  WindowRecord* parentRec = Find(cs.hwndParent);
  if (child && !parentRec) return FALSE;

  auto rec = std::make_unique<WindowRecord>();
  rec->id = g_nextId++;
  rec->object = this;
  rec->parent = cs.hwndParent;
  rec->child = child;
  // The visible bit is held back so that the ShowWindow call at the end sees a hidden window and
  // does the real work of showing it. Were the bit set already, it would send no WM_SHOWWINDOW and
  // leave the widget hidden.
  rec->style = style & ~WS_VISIBLE;
  rec->exStyle = cs.dwExStyle;
  // hMenu carries the control id for a child window. For a top-level window it is not an id, so
  // the record keeps 0.
  rec->ctrlId = child ? static_cast<UINT>(reinterpret_cast<uintptr_t>(cs.hMenu)) : 0;
  rec->text = cs.lpszName ? cs.lpszName : "";
  rec->className = cs.lpszClass ? cs.lpszClass : "";
  const WindowClassInfo* cls = FindWindowClass(cs.lpszClass);
  if (cls) {
    rec->classStyle = cls->style;
    rec->classCursor = cls->cursor;
    rec->classBrush = cls->background;
    if (cls->factory) rec->proc = cls->factory();
  } else {
    rec->classBrush = GetSysColorBrush(COLOR_WINDOW);
  }
  HWND h = Handle(rec->id);
  // Taken before the record moves into the map. Moving the unique_ptr changes the owner and not
  // the address, so the pointer stays good.
  WindowRecord* r = rec.get();
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    g_windows[rec->id] = std::move(rec);
    if (!child) g_zOrder.push_back(r->id);
  }
  // Set before the first message, because handlers reach their window through m_hWnd; without it
  // Default and the getters would find no record.
  m_hWnd = h;

  QWidget* parentWidget = parentRec ? parentRec->widget.data() : nullptr;
  // A top-level window's owner widget makes the owner's window its transient parent.
  const Qt::WindowFlags flags = child ? Qt::Widget : WindowCore::TopLevelFlags(cs.hwndParent, cs.dwExStyle);
  r->widget = new CWndWidget(r->id, parentWidget, flags);
  r->widget->hide();
  if (!child) r->widget->setWindowTitle(QString::fromUtf8(r->text.c_str()));
  if (r->proc) r->proc->Attach(this, r->widget);

  // Negative sizes are taken as 0, so the rectangle never has its right edge left of its left
  // edge.
  CRect wr(cs.x, cs.y, cs.x + std::max(0, cs.cx), cs.y + std::max(0, cs.cy));
  if (!WindowCore::Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow();
    return FALSE;
  }
  if (!(r = Find(h))) return FALSE;
  r->rect = wr;
  WindowCore::RecalcClient(r, wr, false);
  if (!(r = Find(h))) return FALSE;
  WindowCore::ApplyGeometry(r, wr);
  // The object attaches to its new window as it does when it subclasses one.
  PreSubclassWindow();
  if (!(r = Find(h))) return FALSE;
  // A handler refuses the window by returning -1 from WM_CREATE, whereas WM_NCCREATE above refuses
  // with 0. In both cases the half-made window goes through the normal DestroyWindow, so it also
  // receives the destruction messages.
  if (WindowCore::Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow();
    return FALSE;
  }
  if (!(r = Find(h))) return FALSE;
  WindowCore::Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r->client.Width(), r->client.Height()));
  if (!(r = Find(h))) return FALSE;
  // WM_MOVE reports the corner of the client area: relative to the parent for a child, on the
  // screen for a top-level window. A child at (10, 20) with a client inset of (2, 2) reports (12,
  // 22).
  CPoint c = r->child ? CPoint(r->rect.left + r->client.left, r->rect.top + r->client.top)
                      : WindowCore::ClientScreenOrigin(r);
  WindowCore::Send(h, WM_MOVE, 0, MAKELPARAM(c.x, c.y));
  if (!Find(h)) return FALSE;
  if (style & WS_VISIBLE) ShowWindow(child ? SW_SHOWNA : SW_SHOW);
  return Find(h) ? TRUE : FALSE;
}

// Ends modal runs, drops capture and visibility, sends WM_DESTROY, destroys children and owned
// windows, then sends WM_NCDESTROY. The destroying flag makes a second call from one of the
// handlers return FALSE instead of starting over. TRUE is returned even if the record vanished on
// the way.
BOOL CWnd::DestroyWindow() {
  HWND h = m_hWnd;
  WindowRecord* rec = Find(h);
  if (!rec || rec->destroying) return FALSE;
  rec->destroying = true;
  // The main window's object owns the program's panes, whose handlers may be the ones waiting.
  rec->holdBelow = WindowCore::WaitingHandlerDepth(AfxGetMainWnd() == this ? nullptr : h);
  // The boxes, standard dialogs and menus run for this window or one inside it end first: their
  // loops return (cancelled) once this call is done, and none outlives its owner.
  WindowCore::EndModalRunsOf(h);
  if (!(rec = Find(h))) return TRUE;
  // Lets a RunModalLoop waiting on this window return. It looks the record up again afterwards and
  // gives -1 if the window is gone.
  if (rec->modalLoop) rec->modalLoop->exit(-1);
  if (g_capture == h) ReleaseCapture();
  if (WindowCore::EnabledForInput(h) && rec->showState != 1 && (rec->style & WS_VISIBLE) && rec->widget)
    rec->widget->hide();
  if ((rec = Find(h))) rec->style &= ~WS_VISIBLE;
  if (g_active == h) g_active = nullptr;
  WindowCore::Send(h, WM_DESTROY, 0, 0);
  // Children go after their parent's WM_DESTROY, and before its WM_NCDESTROY. So do owned
  // pop-ups.
  for (;;) {
    HWND next = nullptr;
    // The search starts afresh after each destroyed window, because handlers can change g_windows
    // and make any iterator invalid. Windows already marked as destroying are skipped, so a child
    // whose own destruction is still running further up the stack is not picked again.
    for (auto& [id, r] : g_windows)
      if (r->parent == h && !r->destroying) { next = Handle(id); break; }
    if (!next) break;
    if (CWnd* c = FromHandle(next)) c->DestroyWindow();
  }
  if (g_focus == h) g_focus = nullptr;
  if (!Find(h)) return TRUE;
  WindowCore::Send(h, WM_NCDESTROY, 0, 0);
  // A window procedure that did not reach CWnd::OnNcDestroy is finalised here.
  if (Find(h)) {
    CWnd* obj = FromHandle(h);
    if (obj) WindowCore::Finalize(obj);
  }
  return TRUE;
}

void CWnd::PostNcDestroy() {}

// Makes this object the receiver of an existing window's messages. It fails if the object already
// has a window. No creation messages are sent again; PreSubclassWindow is the place to set things
// up.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || m_hWnd) return FALSE;
  CWnd* old = rec->object;
  bool owned = rec->ownsObject;
  rec->object = this;
  rec->ownsObject = false;
  m_hWnd = hwnd;
  if (old && old != this) {
    // The old object must let go of the handle before it is deleted, or its destructor could act
    // on a window that is no longer its own. It is deleted only if the record owned it; otherwise
    // it stays with its owner, detached.
    old->m_hWnd = nullptr;
    if (owned) delete old;
  }
  PreSubclassWindow();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  CWnd* item = parent->GetDlgItem(static_cast<int>(id));
  return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return nullptr;
  HWND h = m_hWnd;
  auto* generic = new CWnd;
  generic->m_hWnd = h;
  rec->object = generic;
  rec->ownsObject = true;
  m_hWnd = nullptr;
  return h;
}

void CWnd::PreSubclassWindow() {}

// The virtual entry point for a message. An override sees it before the handler table does, and
// passes on what it does not use by calling the base version.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DispatchHandlers(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return 0;
  // The procedure made by the window class's factory has the first say. When it returns false, the
  // message goes on to the generic default.
  if (rec->proc) {
    LRESULT result = 0;
    if (rec->proc->Proc(this, message, wParam, lParam, &result)) return result;
  }
  return WindowCore::GenericDefault(this, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Runs the default processing for the message this window is handling now. The search goes from
// the newest stack entry back, because the newest may belong to another window: a parent called
// back while its child handles a message still finds its own entry. Outside any message the result
// is 0.
LRESULT CWnd::Default() {
  for (auto it = g_msgStack.rbegin(); it != g_msgStack.rend(); ++it) {
    if (it->hwnd == m_hWnd) return DefWindowProc(it->message, it->wParam, it->lParam);
  }
  return 0;
}

// Points to an entry of the message stack, so it is meant for use during the current handler and
// must not be kept beyond it. It is the innermost message, whichever window that belongs to.
const MSG* CWnd::GetCurrentMessage() { return g_msgStack.empty() ? nullptr : &g_msgStack.back(); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowCore::Send(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* item = GetDlgItem(id);
  return item ? item->SendMessage(message, wParam, lParam) : 0;
}

// Each child gets the message before its own descendants. The object is looked up after the send,
// so a child that was destroyed by the message is not descended into.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  for (HWND c : WindowCore::Children(m_hWnd)) {
    ::SendMessage(c, message, wParam, lParam);
    if (deep)
      if (CWnd* w = FromHandle(c)) w->SendMessageToDescendants(message, wParam, lParam, TRUE);
  }
}

// Offers a message sent to the parent back to the control it came from. The test against this
// object stops a window from reflecting to itself. The caller's result is written only when the
// child handled the message, so a default set beforehand survives.
BOOL CWnd::ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  CWnd* c = FromHandle(child);
  if (!c || c == this) return FALSE;
  LRESULT r = 0;
  BOOL handled = c->OnChildNotify(message, wParam, lParam, &r);
  if (handled && result) *result = r;
  return handled;
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }
BOOL CWnd::OnUpdateCommandUI(CCmdUI*) { return FALSE; }
BOOL CWnd::HasCommandHandler(UINT) { return FALSE; }

// A command from a control carries its handle in lParam, and that control gets the first chance.
// Otherwise it goes to OnCmdMsg with the id from the low word and the code from the high word:
// wParam 0x000103E8 is id 1000, code 1. FALSE makes the dispatcher run the default.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  HWND ctrl = reinterpret_cast<HWND>(lParam);
  if (ctrl && ReflectChildNotify(ctrl, WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  return OnCmdMsg(LOWORD(static_cast<DWORD>(wParam)), static_cast<SHORT>(HIWORD(static_cast<DWORD>(wParam))));
}

BOOL CWnd::OnCmdMsg(UINT, int) { return FALSE; }

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr && hdr->hwndFrom && ReflectChildNotify(hdr->hwndFrom, WM_NOTIFY, wParam, lParam, result)) return TRUE;
  return FALSE;
}

// Unpacks the raw parameters and calls the matching virtual handler. Handlers without a result
// give 0. The point is unpacked from lParam for every message but means something only where
// lParam holds coordinates.
LRESULT CWnd::DispatchHandlers(UINT message, WPARAM wParam, LPARAM lParam) {
  CPoint pt(lParam);
  switch (message) {
    case WM_CREATE: return OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_NCDESTROY: OnNcDestroy(); return 0;
    case WM_PAINT: OnPaint(); return 0;
    case WM_ERASEBKGND: return OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
    case WM_NCPAINT: OnNcPaint(); return 0;
    case WM_NCCALCSIZE: OnNcCalcSize(static_cast<BOOL>(wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)); return 0;
    case WM_NCHITTEST: return OnNcHitTest(pt);
    case WM_SIZE: OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam))); return 0;
    case WM_MOVE: OnMove(pt.x, pt.y); return 0;
    case WM_GETMINMAXINFO: OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;
    case WM_SHOWWINDOW: OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;
    case WM_ACTIVATE:
      OnActivate(LOWORD(static_cast<DWORD>(wParam)), FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(static_cast<DWORD>(wParam)));
      return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), pt); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), pt); return 0;
    case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), pt); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), pt); return 0;
    case WM_RBUTTONDOWN: OnRButtonDown(static_cast<UINT>(wParam), pt); return 0;
    case WM_RBUTTONUP: OnRButtonUp(static_cast<UINT>(wParam), pt); return 0;
    case WM_MBUTTONDOWN: OnMButtonDown(static_cast<UINT>(wParam), pt); return 0;
    case WM_MBUTTONUP: OnMButtonUp(static_cast<UINT>(wParam), pt); return 0;
    case WM_MOUSEWHEEL:
      return OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), static_cast<short>(GET_WHEEL_DELTA_WPARAM(wParam)), pt);
    case WM_MOUSELEAVE: OnMouseLeave(); return 0;
    case WM_MOUSEHOVER: OnMouseHover(static_cast<UINT>(wParam), pt); return 0;
    case WM_NCMOUSEMOVE: OnNcMouseMove(static_cast<UINT>(wParam), pt); return 0;
    case WM_NCLBUTTONDOWN: OnNcLButtonDown(static_cast<UINT>(wParam), pt); return 0;
    case WM_NCLBUTTONUP: OnNcLButtonUp(static_cast<UINT>(wParam), pt); return 0;
    case WM_NCLBUTTONDBLCLK: OnNcLButtonDblClk(static_cast<UINT>(wParam), pt); return 0;
    case WM_SETCURSOR:
      return OnSetCursor(FromHandle(reinterpret_cast<HWND>(wParam)), static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))),
                         HIWORD(static_cast<DWORD>(lParam)));
    case WM_CAPTURECHANGED: OnCaptureChanged(FromHandle(reinterpret_cast<HWND>(lParam))); return 0;
    case WM_KEYDOWN: OnKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam))); return 0;
    case WM_KEYUP: OnKeyUp(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam))); return 0;
    case WM_CHAR: OnChar(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam))); return 0;
    case WM_SYSKEYDOWN: OnSysKeyDown(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam))); return 0;
    case WM_SETFOCUS: OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return 0;
    case WM_KILLFOCUS: OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam))); return 0;
    case WM_ENABLE: OnEnable(static_cast<BOOL>(wParam)); return 0;
    case WM_HSCROLL:
      OnHScroll(LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)),
                reinterpret_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(lParam))));
      return 0;
    case WM_VSCROLL:
      OnVScroll(LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)),
                reinterpret_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(lParam))));
      return 0;
    // The colour messages share one handler, told apart by their distance from WM_CTLCOLORMSGBOX,
    // which itself gives 0. The brush that the handler returns is passed back as the message
    // result.
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(OnCtlColor(CDC::FromHandle(reinterpret_cast<HDC>(wParam)),
                                                  FromHandle(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX));
    case WM_DRAWITEM: OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); return TRUE;
    case WM_MEASUREITEM: OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); return TRUE;
    case WM_GETDLGCODE: return OnGetDlgCode();
    case WM_CONTEXTMENU: OnContextMenu(FromHandle(reinterpret_cast<HWND>(wParam)), pt); return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)));
      return 0;
    case WM_SYSCOMMAND: OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;
    // Zero from OnCommand means that nobody took the command, and only then does the default
    // processing see it. WM_NOTIFY below follows the same rule but hands back the handler's
    // result.
    case WM_COMMAND:
      if (!OnCommand(wParam, lParam)) return Default();
      return 0;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (!OnNotify(wParam, lParam, &result)) return Default();
      return result;
    }
    default:
      return DefWindowProc(message, wParam, lParam);
  }
}

// This and the plain handlers below ignore their arguments: Default takes the parameters from the
// message stack. An override that passes changed values to the base version therefore has no
// effect on the default processing.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
// The default processing comes first because it finds the record through m_hWnd. Finalize is the
// last step; DestroyWindow takes a record that still exists after this message as a sign that this
// method was not reached. An override must call the base version last and not use the object after
// it.
void CWnd::OnNcDestroy() {
  Default();
  WindowCore::Finalize(this);
}
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnNcPaint() { Default(); }
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
void CWnd::OnNcMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDblClk(UINT, CPoint) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  const MSG* m = GetCurrentMessage();
  // A scroll bar control gets its own notice first. For the window's built-in bars lParam is null,
  // so bar is null and the default runs directly. The original wParam and lParam are reflected,
  // taken from the current message.
  if (bar && m && ReflectChildNotify(reinterpret_cast<CWnd*>(bar)->m_hWnd, WM_HSCROLL, m->wParam, m->lParam, nullptr)) return;
  Default();
}
void CWnd::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  const MSG* m = GetCurrentMessage();
  if (bar && m && ReflectChildNotify(reinterpret_cast<CWnd*>(bar)->m_hWnd, WM_VSCROLL, m->wParam, m->lParam, nullptr)) return;
  Default();
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
  const MSG* m = GetCurrentMessage();
  LRESULT r = 0;
  // The child may choose its own colours: if it handles the reflected message, r holds its brush.
  // Otherwise the default supplies one.
  if (wnd && wnd != this && m && ReflectChildNotify(wnd->m_hWnd, m->message, m->wParam, m->lParam, &r))
    return reinterpret_cast<HBRUSH>(r);
  return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
  const MSG* m = GetCurrentMessage();
  // Menu items are left out because they have no child window to reflect to; they go straight to
  // the default.
  if (dis && dis->CtlType != ODT_MENU && m && ReflectChildNotify(dis->hwndItem, WM_DRAWITEM, m->wParam, m->lParam, nullptr))
    return;
  Default();
}
void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
  const MSG* m = GetCurrentMessage();
  // WM_MEASUREITEM brings no window handle, unlike WM_DRAWITEM, so the control is found by its id.
  CWnd* item = mis && mis->CtlType != ODT_MENU ? GetDlgItem(id) : nullptr;
  if (item && m && ReflectChildNotify(item->m_hWnd, WM_MEASUREITEM, m->wParam, m->lParam, nullptr)) return;
  Default();
}
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }

DWORD CWnd::GetStyle() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec ? rec->style : 0;
}

DWORD CWnd::GetExStyle() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec ? rec->exStyle : 0;
}

namespace {
// Changes one style word; with SWP flags, the frame is recomputed as SetWindowPos does it.
BOOL ModifyStyleWord(CWnd* wnd, DWORD WindowRecord::*word, DWORD remove, DWORD add, UINT swpFlags) {
  // Works on either word through the member pointer. FALSE means that nothing changed, which
  // covers both a missing window and bits that already had the wanted values; in that case no
  // message is sent.
  WindowRecord* rec = Find(wnd->m_hWnd);
  if (!rec) return FALSE;
  DWORD old = rec->*word;
  // Bits are removed first and added second, so a bit named in both ends up set. From 0110,
  // removing 0010 and adding 0001 gives 0101.
  rec->*word = (old & ~remove) | add;
  if (old == rec->*word) return FALSE;
  // The window hears of the change, as after SetWindowLong, so a control can lay itself out anew.
  STYLESTRUCT change;
  change.styleOld = old;
  change.styleNew = rec->*word;
  HWND h = wnd->m_hWnd;
  wnd->SendMessage(WM_STYLECHANGED, word == &WindowRecord::style ? static_cast<WPARAM>(GWL_STYLE) : static_cast<WPARAM>(GWL_EXSTYLE),
                   reinterpret_cast<LPARAM>(&change));
  if (!Find(h)) return TRUE;
  // The zero position and size are ignored because SWP_NOMOVE and SWP_NOSIZE are always added; the
  // call is there to apply the caller's flags, such as SWP_FRAMECHANGED.
  if (swpFlags)
    wnd->SetWindowPos(nullptr, 0, 0, 0, 0, swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
  return ModifyStyleWord(this, &WindowRecord::style, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
  return ModifyStyleWord(this, &WindowRecord::exStyle, remove, add, swpFlags);
}

int CWnd::GetDlgCtrlID() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec ? static_cast<int>(rec->ctrlId) : 0;
}

int CWnd::SetDlgCtrlID(int id) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return 0;
  int old = static_cast<int>(rec->ctrlId);
  rec->ctrlId = static_cast<UINT>(id);
  return old;
}

CWnd* CWnd::GetParent() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec ? FromHandle(rec->parent) : nullptr;
}

// Moves the window under another parent and returns the old one. Null is ambiguous: it is returned
// on failure and also when there was no parent before.
CWnd* CWnd::SetParent(CWnd* parent) {
  WindowRecord* rec = Find(m_hWnd);
  WindowRecord* prec = parent ? Find(parent->m_hWnd) : nullptr;
  if (!rec || (parent && !prec)) return nullptr;
  CWnd* old = FromHandle(rec->parent);
  rec->parent = parent ? parent->m_hWnd : nullptr;
  if (rec->widget) {
    Qt::WindowFlags flags = rec->child ? Qt::Widget : rec->widget->windowFlags();
    // QWidget::setParent hides the widget, so its visibility is noted first and restored at the
    // end. The widget is placed again in between, so it appears at the right spot under its new
    // parent.
    bool visible = rec->widget->isVisible();
    rec->widget->setParent(prec ? prec->widget.data() : nullptr, flags);
    WindowCore::PlaceWidget(rec);
    if (visible) rec->widget->show();
  }
  return old;
}

// The record has one field for both relations: it holds the parent of a child and the owner of a
// top-level window. This is why the result is the same as that of GetParent.
CWnd* CWnd::GetOwner() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec ? FromHandle(rec->parent) : nullptr;
}

CWnd* CWnd::GetTopLevelParent() const {
  WindowRecord* rec = Find(m_hWnd);
  HWND h = m_hWnd;
  // Climbs while the window is a child and stops at the first one that is not. The owner of a
  // pop-up is not followed, so a pop-up is its own top-level parent.
  while (rec && rec->child) {
    h = rec->parent;
    rec = Find(h);
  }
  return FromHandle(h);
}

// Follows one relation in the window tree. Sibling relations work for child windows only; a
// top-level window gets null for them. Past either end of the sibling list the result is null,
// with no wrapping round.
CWnd* CWnd::GetWindow(UINT relation) const {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return nullptr;
  switch (relation) {
    case GW_CHILD: {
      auto c = WindowCore::Children(m_hWnd);
      return c.empty() ? nullptr : FromHandle(c.front());
    }
    case GW_OWNER: return rec->child ? nullptr : FromHandle(rec->parent);
    case GW_HWNDFIRST: case GW_HWNDLAST: case GW_HWNDNEXT: case GW_HWNDPREV: {
      if (!rec->child) return nullptr;
      auto sib = WindowCore::Children(rec->parent);
      auto it = std::find(sib.begin(), sib.end(), m_hWnd);
      if (relation == GW_HWNDFIRST) return FromHandle(sib.front());
      if (relation == GW_HWNDLAST) return FromHandle(sib.back());
      if (relation == GW_HWNDNEXT) return it + 1 < sib.end() ? FromHandle(*(it + 1)) : nullptr;
      return it > sib.begin() ? FromHandle(*(it - 1)) : nullptr;
    }
    default: return nullptr;
  }
}

// Looks through direct children only and returns the first match. Ids are compared by their low 16
// bits, so -1 and 65535 are the same id.
CWnd* CWnd::GetDlgItem(int id) const {
  for (HWND c : WindowCore::Children(m_hWnd)) {
    WindowRecord* rec = Find(c);
    if (rec && static_cast<int>(static_cast<WORD>(rec->ctrlId)) == static_cast<int>(static_cast<WORD>(id)))
      return rec->object;
  }
  return nullptr;
}

// Finds the next or previous child that is visible, enabled and has WS_TABSTOP. A null or unknown
// control gives the first stop, or the last when going backwards. Only direct children are
// considered.
CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  auto items = WindowCore::Children(m_hWnd);
  auto isStop = [](HWND h) {
    WindowRecord* r = Find(h);
    return r && (r->style & WS_TABSTOP) && (r->style & WS_VISIBLE) && !(r->style & WS_DISABLED);
  };
  std::vector<HWND> stops;
  std::copy_if(items.begin(), items.end(), std::back_inserter(stops), isStop);
  if (stops.empty()) return nullptr;
  auto it = std::find(items.begin(), items.end(), control ? control->m_hWnd : nullptr);
  if (it == items.end()) return FromHandle(previous ? stops.back() : stops.front());
  // Walks from the control's place, so a control that is no stop itself (just disabled) still
  // gives the one after it.
  size_t pos = static_cast<size_t>(it - items.begin()), count = items.size();
  // The index wraps round: with 5 children, starting at 1 and going backwards, n = 2 gives (1 + 5
  // - 2) % 5 = 4. The last pass comes back to the start, so a control that is the only stop is
  // returned itself.
  for (size_t n = 1; n <= count; ++n) {
    HWND h = items[previous ? (pos + count - n) % count : (pos + n) % count];
    if (isStop(h)) return FromHandle(h);
  }
  return nullptr;
}

// Moves within one group, as arrow keys do among radio buttons, wrapping at its ends and skipping
// hidden or disabled items. If no other item qualifies, the control itself comes back; null means
// that it is not a child of this window.
CWnd* CWnd::GetNextDlgGroupItem(CWnd* control, BOOL previous) const {
  auto items = WindowCore::Children(m_hWnd);
  auto it = std::find(items.begin(), items.end(), control ? control->m_hWnd : nullptr);
  if (it == items.end()) return nullptr;
  // The group runs from the item with WS_GROUP up to the next one that has WS_GROUP.
  auto start = it;
  while (start != items.begin() && !(Find(*start)->style & WS_GROUP)) --start;
  // The search for the end begins one past the control, since the control may itself carry
  // WS_GROUP and would otherwise end its own group at once.
  auto end = it + 1;
  while (end != items.end() && !(Find(*end)->style & WS_GROUP)) ++end;
  std::vector<HWND> group(start, end);
  auto pos = std::find(group.begin(), group.end(), control->m_hWnd);
  for (size_t n = 1; n < group.size(); ++n) {
    size_t i = static_cast<size_t>(pos - group.begin());
    size_t k = previous ? (i + group.size() - n) % group.size() : (i + n) % group.size();
    WindowRecord* r = Find(group[k]);
    if (r && (r->style & WS_VISIBLE) && !(r->style & WS_DISABLED)) return FromHandle(group[k]);
  }
  return control;
}

BOOL CWnd::IsChild(const CWnd* wnd) const {
  if (!wnd) return FALSE;
  // Climbs the parent chain, so grandchildren count too. It stops at a top-level window, which
  // keeps owned pop-ups out, and a window is not its own child.
  for (WindowRecord* rec = Find(wnd->m_hWnd); rec && rec->child; rec = Find(rec->parent))
    if (rec->parent == m_hWnd) return TRUE;
  return FALSE;
}

void CWnd::SetWindowText(const char* text) { SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")); }

void CWnd::GetWindowText(CString& text) const {
  // One byte more than the length is reserved for the terminator. The text is then cut to the
  // count that WM_GETTEXT reports, which may be less than the length asked for before; a negative
  // answer gives an empty string.
  int n = GetWindowTextLength();
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  LRESULT got = ::SendMessage(m_hWnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(std::max<LRESULT>(0, got)));
  text = buf;
}

CString CWnd::GetWindowText() const {
  CString s;
  GetWindowText(s);
  return s;
}

int CWnd::GetWindowTextLength() const { return static_cast<int>(::SendMessage(m_hWnd, WM_GETTEXTLENGTH)); }

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
  HFONT f = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT));
  return f ? CFont::FromHandle(f) : nullptr;
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

// The record keeps a child's rectangle relative to its parent, so only the size is taken from it
// and the corner is worked out in screen coordinates. A missing window gives an empty rectangle.
void CWnd::GetWindowRect(RECT* r) const {
  WindowRecord* rec = Find(m_hWnd);
  if (!r) return;
  if (!rec) { *r = CRect(); return; }
  *r = CRect(WindowCore::ScreenOrigin(rec), rec->rect.Size());
}

void CWnd::GetClientRect(RECT* r) const {
  WindowRecord* rec = Find(m_hWnd);
  if (!r) return;
  *r = rec ? CRect(0, 0, rec->client.Width(), rec->client.Height()) : CRect();
}

// Adds the screen position of the client corner to the point. Without a window the point stays
// unchanged, and the caller is not told.
void CWnd::ClientToScreen(POINT* p) const {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec || !p) return;
  CPoint o = WindowCore::ClientScreenOrigin(rec);
  p->x += o.x;
  p->y += o.y;
}

// A RECT is laid out as two points, (left, top) and (right, bottom), so each corner is converted
// as a POINT in place.
void CWnd::ClientToScreen(RECT* r) const {
  if (!r) return;
  ClientToScreen(reinterpret_cast<POINT*>(&r->left));
  ClientToScreen(reinterpret_cast<POINT*>(&r->right));
}

void CWnd::ScreenToClient(POINT* p) const {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec || !p) return;
  CPoint o = WindowCore::ClientScreenOrigin(rec);
  p->x -= o.x;
  p->y -= o.y;
}

void CWnd::ScreenToClient(RECT* r) const {
  if (!r) return;
  ScreenToClient(reinterpret_cast<POINT*>(&r->left));
  ScreenToClient(reinterpret_cast<POINT*>(&r->right));
}

// Converts by way of the screen. With client origins at (100, 50) here and (80, 20) in the target,
// (5, 5) becomes (105, 55) and then (25, 35). A null target leaves the points in screen
// coordinates.
void CWnd::MapWindowPoints(CWnd* to, POINT* points, UINT count) const {
  for (UINT i = 0; i < count; ++i) {
    ClientToScreen(&points[i]);
    if (to) to->ScreenToClient(&points[i]);
  }
}

void CWnd::MapWindowPoints(CWnd* to, RECT* r) const { MapWindowPoints(to, reinterpret_cast<POINT*>(r), 2); }

void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint) {
  SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

void CWnd::MoveWindow(const RECT* r, BOOL repaint) {
  if (r) MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
}

// Works out the new rectangle, updates the client area, applies the geometry and stacking order,
// then sends WM_MOVE and WM_SIZE for what really changed. Each message may destroy the window, so
// the record is fetched again after it, and FALSE is returned if it is gone.
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  HWND h = m_hWnd;
  WindowRecord* rec = Find(h);
  if (!rec) return FALSE;
  CRect newRect = rec->rect;
  if (!(flags & SWP_NOMOVE)) newRect.MoveToXY(x, y);
  if (!(flags & SWP_NOSIZE)) {
    newRect.right = newRect.left + std::max(0, cx);
    newRect.bottom = newRect.top + std::max(0, cy);
  }
  bool moved = newRect.TopLeft() != rec->rect.TopLeft();
  bool sized = newRect.Size() != rec->rect.Size();
  bool frame = (flags & SWP_FRAMECHANGED) != 0;
  // Kept from before the recalculation, because a frame change can move or resize the client area
  // while the window's rectangle stays the same. WM_MOVE and WM_SIZE have to go out in that case
  // too.
  CRect oldClient = rec->client;
  if (sized || frame) {
    WindowCore::RecalcClient(rec, newRect, true);
    if (!(rec = Find(h))) return FALSE;
  }
  WindowCore::ApplyGeometry(rec, newRect);
  bool clientMoved = rec->client.TopLeft() != oldClient.TopLeft();
  bool clientSized = rec->client.Size() != oldClient.Size();
  if (!(flags & SWP_NOZORDER) && rec->widget && QGuiApplication::platformName() != QLatin1String("offscreen")) {
    // The value 1 asks for the bottom of the stack. Any other value, null included, raises the
    // window to the top; it is not placed directly behind a given window. Owned windows of a
    // top-level window are raised with it so they stay in front.
    if (insertAfter == reinterpret_cast<const CWnd*>(1)) {
      rec->widget->lower();
    } else {
      rec->widget->raise();
      if (!rec->child) WindowCore::RaiseOwned(h);
    }
  }
  if (moved || clientMoved) {
    CPoint c = rec->child ? CPoint(rec->rect.left + rec->client.left, rec->rect.top + rec->client.top)
                          : WindowCore::ClientScreenOrigin(rec);
    WindowCore::Send(h, WM_MOVE, 0, MAKELPARAM(c.x, c.y));
    if (!(rec = Find(h))) return FALSE;
  }
  if (sized || clientSized) {
    UINT type = rec->showState == 2 ? SIZE_MAXIMIZED : rec->showState == 1 ? SIZE_MINIMIZED : SIZE_RESTORED;
    WindowCore::Send(h, WM_SIZE, type, MAKELPARAM(rec->client.Width(), rec->client.Height()));
    if (!(rec = Find(h))) return FALSE;
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
  if (!(rec = Find(h))) return FALSE;
  // A plain move repaints nothing, as the picture in the store is still right. A changed frame
  // repaints the frame, and the client area is invalidated only when a size changed.
  if (!(flags & SWP_NOREDRAW) && (rec->style & WS_VISIBLE) && (sized || frame || clientSized)) {
    WindowCore::Send(h, WM_NCPAINT, 1, 0);
    if (Find(h) && (sized || clientSized)) Invalidate(TRUE);
  }
  if (!(flags & SWP_NOACTIVATE) && !rec->child && (rec->style & WS_VISIBLE)) WindowCore::SetActive(h);
  return TRUE;
}

// Shows, hides, minimises, maximises or restores. The record's showState is 0 for normal, 1 for
// minimised and 2 for maximised. The result is whether the window was visible before, not whether
// the call worked.
BOOL CWnd::ShowWindow(int command) {
  HWND h = m_hWnd;
  WindowRecord* rec = Find(h);
  if (!rec) return FALSE;
  BOOL wasVisible = (rec->style & WS_VISIBLE) ? TRUE : FALSE;
  const bool wasMinimised = rec->showState == 1;
  // Shown or hidden by the program: no longer waiting for its owner's restore.
  rec->hiddenWithOwner = false;
  // Does the showing steps only when the window is hidden; activation may still follow if it is
  // already visible. Both lambdas share rec by reference and leave it null when a handler
  // destroyed the window, so the code after them looks it up again.
  auto show = [&](bool activate) {
    if (!(rec->style & WS_VISIBLE)) {
      WindowCore::Send(h, WM_SHOWWINDOW, TRUE, 0);
      if (!(rec = Find(h))) return;
      rec->style |= WS_VISIBLE;
      WindowCore::HintMinimumSize(h);
      if (!(rec = Find(h))) return;
      if (rec->widget) rec->widget->show();
      WindowCore::Send(h, WM_NCPAINT, 1, 0);
      if (!(rec = Find(h))) return;
      Invalidate(TRUE);
    }
    if (activate && !rec->child) WindowCore::SetActive(h);
  };
  // Switches the state and rectangle together, then reports the move, the size and a repaint.
  // showState is set first, so handlers that ask IsIconic or IsZoomed get the new answer.
  auto setState = [&](int state, const CRect& r) {
    rec->showState = state;
    CRect old = rec->rect;
    WindowCore::RecalcClient(rec, r, true);
    if (!(rec = Find(h))) return;
    WindowCore::ApplyGeometry(rec, r);
    UINT type = state == 2 ? SIZE_MAXIMIZED : state == 1 ? SIZE_MINIMIZED : SIZE_RESTORED;
    // A minimised window reports a client size of 0 by 0 in WM_SIZE, although its record keeps its
    // rectangle.
    int cx = state == 1 ? 0 : rec->client.Width(), cy = state == 1 ? 0 : rec->client.Height();
    if (old.TopLeft() != r.TopLeft()) {
      CPoint c = rec->child ? CPoint(r.left + rec->client.left, r.top + rec->client.top) : WindowCore::ClientScreenOrigin(rec);
      WindowCore::Send(h, WM_MOVE, 0, MAKELPARAM(c.x, c.y));
      if (!(rec = Find(h))) return;
    }
    WindowCore::Send(h, WM_SIZE, type, MAKELPARAM(cx, cy));
    if (!(rec = Find(h))) return;
    if (rec->style & WS_VISIBLE) {
      WindowCore::Send(h, WM_NCPAINT, 1, 0);
      if ((rec = Find(h))) Invalidate(TRUE);
    }
  };
  switch (command) {
    case SW_HIDE:
      if (rec->style & WS_VISIBLE) {
        // The window is told while it still counts as visible; the style bit and the widget follow
        // afterwards. A hidden window then gives up capture and activation.
        WindowCore::Send(h, WM_SHOWWINDOW, FALSE, 0);
        if (!(rec = Find(h))) return wasVisible;
        rec->style &= ~WS_VISIBLE;
        if (rec->widget) rec->widget->hide();
        if (g_capture == h) ReleaseCapture();
        if (g_active == h) g_active = nullptr;
      }
      return wasVisible;
    case SW_SHOW: show(true); break;
    case SW_SHOWNA: case SW_SHOWNOACTIVATE: show(false); break;
    case SW_SHOWNORMAL: case SW_RESTORE:
      if (rec->showState != 0) {
        if (rec->widget && rec->showState == 1 && !rec->child) rec->widget->showNormal();
        // A copy, because setState takes its rectangle by reference and sends messages, and a
        // handler could destroy the record that normalRect lives in.
        CRect normal = rec->normalRect;
        setState(0, normal);
        if (!(rec = Find(h))) return wasVisible;
      }
      show(true);
      break;
    case SW_MAXIMIZE: {
      if (rec->showState == 2) { show(true); break; }
      if (rec->showState == 0) rec->normalRect = rec->rect;
      const MINMAXINFO mmi = WindowCore::MinMaxInfo(h);
      if (!(rec = Find(h))) return wasVisible;
      setState(2, CRect(CPoint(mmi.ptMaxPosition), CSize(mmi.ptMaxSize.x, mmi.ptMaxSize.y)));
      if (!(rec = Find(h))) return wasVisible;
      show(true);
      break;
    }
    case SW_MINIMIZE: case SW_SHOWMINIMIZED: case SW_SHOWMINNOACTIVE: {
      if (rec->showState == 1) break;
      // The normal rectangle is saved only when leaving the normal state. Minimising a maximised
      // window thus keeps the rectangle from before it was maximised and does not overwrite it
      // with the full-size one.
      if (rec->showState == 0) rec->normalRect = rec->rect;
      rec->stateBeforeMinimise = rec->showState;
      setState(1, rec->rect);
      if (!(rec = Find(h))) return wasVisible;
      if (!(rec->style & WS_VISIBLE)) show(false);
      if (!(rec = Find(h))) return wasVisible;
      if (!rec->child) WindowCore::HideOwnedWithOwner(h);
      if ((rec = Find(h)) && rec->widget && !rec->child && QGuiApplication::platformName() != QLatin1String("offscreen"))
        rec->widget->showMinimized();
      if (g_active == h && command != SW_SHOWMINIMIZED) g_active = nullptr;
      break;
    }
    default:
      show(true);
      break;
  }
  // Pop-ups hidden when the owner was minimised come back once it is visible in another state.
  // wasMinimised was read at the top because showState has changed by now.
  if (wasMinimised && (rec = Find(h)) && !rec->child && rec->showState != 1 && (rec->style & WS_VISIBLE))
    WindowCore::ShowOwnedWithOwner(h);
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec && rec->showState == 1 ? TRUE : FALSE;
}
BOOL CWnd::IsZoomed() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec && rec->showState == 2 ? TRUE : FALSE;
}

// Centres over the given window, or the owner, or the work area when neither is visible. A child
// is centred in its parent's client area instead, whose coordinates start at (0, 0) just like the
// child's own position.
void CWnd::CenterWindow(CWnd* alternate) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return;
  CRect area;
  CWnd* over = alternate ? alternate : (rec->child ? nullptr : FromHandle(rec->parent));
  if (rec->child) {
    GetParent()->GetClientRect(&area);
  } else if (over && over->IsWindowVisible()) {
    over->GetWindowRect(&area);
  } else {
    SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  }
  int x = area.left + (area.Width() - rec->rect.Width()) / 2;
  int y = area.top + (area.Height() - rec->rect.Height()) / 2;
  if (!rec->child) {
    // A top-level window centred over one near the screen's edge is kept on the work area (its
    // top-left corner wins when it is larger than the area).
    CRect work;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // With a work area from 0 to 1920 and a window 400 wide, x = 1700 is pulled back to 1520. For
    // a window 2000 wide the inner limit is -80, and the outer max brings it back to 0.
    x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - rec->rect.Width()));
    y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - rec->rect.Height()));
  }
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Leaves out SWP_NOACTIVATE, so a visible top-level window is not only raised but also made
// active.
void CWnd::BringWindowToTop() { SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

int CWnd::SetWindowRgn(HRGN region, BOOL redraw) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return 0;
  // The window owns the region from now on and frees the one it replaces.
  if (rec->region && rec->region != region) DeleteObject(rec->region);
  // An invalid handle is treated like null and takes the shape away, leaving the plain rectangle.
  rec->region = GdiIsValid(region) ? region : nullptr;
  // The offscreen platform has no window masks; RenderToImage applies the region itself.
  if (rec->widget && QGuiApplication::platformName() != QLatin1String("offscreen")) {
    if (rec->region) rec->widget->setMask(rec->region->region);
    else rec->widget->clearMask();
  }
  if (redraw && (rec->style & WS_VISIBLE)) {
    SendMessage(WM_NCPAINT, 1, 0);
    if (Find(m_hWnd)) Invalidate(TRUE);
  }
  return 1;
}

// Copies the shape into the caller's region and keeps its own, so ownership does not change. ERROR
// means there is no window, no region set, or an invalid target.
int CWnd::GetWindowRgn(HRGN region) const {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec || !rec->region || !GdiIsValid(region)) return ERROR;
  region->region = rec->region->region;
  return RegionComplexity(region->region);
}

void CWnd::Invalidate(BOOL erase) { InvalidateRect(nullptr, erase); }

// Adds to the area waiting to be painted; nothing is painted here. The rectangle is in client
// coordinates, null means all of it, and the part outside the client area is cut off.
void CWnd::InvalidateRect(const RECT* r, BOOL erase) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return;
  QRect all(0, 0, rec->client.Width(), rec->client.Height());
  QRect area = all;
  if (r) area = ui_internal::DeviceRect(*r) & all;
  if (area.isEmpty()) return;
  rec->update |= area;
  // The flag is only ever switched on here. A later call without erase does not cancel the erasing
  // that an earlier one asked for.
  if (erase) rec->erase = true;
  WindowCore::SchedulePaint(rec);
  if (rec->widget) rec->widget->update();
}

void CWnd::InvalidateRgn(CRgn* region, BOOL erase) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return;
  if (!region) { Invalidate(erase); return; }
  QRegion area = region->Region() & QRect(0, 0, rec->client.Width(), rec->client.Height());
  if (area.isEmpty()) return;
  rec->update |= area;
  if (erase) rec->erase = true;
  WindowCore::SchedulePaint(rec);
  if (rec->widget) rec->widget->update();
}

// Takes an area out of the pending region; null clears it all. The erase flag stays as it is.
void CWnd::ValidateRect(const RECT* r) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return;
  if (!r) {
    rec->update = QRegion();
    return;
  }
  // An unnormalised rectangle validates nothing.
  if (CRect(*r).IsRectEmpty()) return;
  rec->update -= ui_internal::DeviceRect(*r);
}

// Paints at once instead of waiting for the scheduled cycle, but only when the window is marked
// visible and something is pending.
void CWnd::UpdateWindow() {
  WindowRecord* rec = Find(m_hWnd);
  if (rec && (rec->style & WS_VISIBLE) && !rec->update.isEmpty()) WindowCore::RunPaintCycle(m_hWnd);
}

// Carries out the flags in a fixed order: frame, invalidate, validate, children, update. A region
// takes precedence over the rectangle. Children are redrawn whole, and with RDW_UPDATENOW they
// paint before this window does.
BOOL CWnd::RedrawWindow(const RECT* r, CRgn* region, UINT flags) {
  if (!Find(m_hWnd)) return FALSE;
  if (flags & RDW_FRAME) SendMessage(WM_NCPAINT, 1, 0);
  if (flags & RDW_INVALIDATE) {
    if (region) InvalidateRgn(region, (flags & RDW_ERASE) != 0);
    else InvalidateRect(r, (flags & RDW_ERASE) != 0);
  }
  if (flags & RDW_VALIDATE) ValidateRect(r);
  if (flags & RDW_ALLCHILDREN)
    for (HWND c : WindowCore::Children(m_hWnd))
      if (CWnd* w = FromHandle(c)) w->RedrawWindow(nullptr, nullptr, flags);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow();
  return TRUE;
}

BOOL CWnd::GetUpdateRect(RECT* r, BOOL erase) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return FALSE;
  QRect b = rec->update.boundingRect();
  // QRect::right() is left + width - 1, while a RECT's right edge lies one past the last pixel, so
  // the edge is computed from the width: left 10 and width 5 give 15.
  if (r) *r = b.isEmpty() ? CRect() : CRect(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
  if (erase && rec->erase && !rec->update.isEmpty()) {
    // Cleared before the message, so the next paint cycle does not erase again, and an
    // invalidation made by the handler can set it anew. The update region itself is left in place.
    rec->erase = false;
    CClientDC dc(this);
    SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()));
  }
  return b.isEmpty() ? FALSE : TRUE;
}

// Shifts pixels already drawn so that only the uncovered strip needs painting. With a client area
// of 100 by 100 and dy = -20, the moved picture covers rows 0 to 80, and rows 80 to 100 are
// invalidated.
void CWnd::ScrollWindow(int dx, int dy, const RECT* scroll, const RECT* clip) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec || !rec->store) return;
  CRect area(0, 0, rec->client.Width(), rec->client.Height());
  if (scroll) area &= CRect(*scroll);
  CRect clipRect = clip ? (CRect(*clip) & CRect(0, 0, rec->client.Width(), rec->client.Height()))
                        : CRect(0, 0, rec->client.Width(), rec->client.Height());
  CRect dest = area;
  dest.OffsetRect(dx, dy);
  dest &= clipRect;
  // Move the pixels within the backing store; what becomes uncovered is invalidated.
  QImage before = rec->store->copy();
  QPainter p(rec->store.get());
  // The store covers the whole window, so client coordinates are shifted by the client area's
  // corner before they address pixels in it.
  QRect src(area.left + rec->client.left, area.top + rec->client.top, area.Width(), area.Height());
  p.setClipRect(QRect(dest.left + rec->client.left, dest.top + rec->client.top, dest.Width(), dest.Height()));
  p.drawImage(QPoint(src.left() + dx, src.top() + dy), before, src);
  // A QImage can have only one active painter. It is closed here because moving the children below
  // sends messages whose handlers may draw.
  p.end();
  QRegion uncovered = QRegion(area.left, area.top, area.Width(), area.Height()) & QRegion(clipRect.left, clipRect.top, clipRect.Width(), clipRect.Height());
  uncovered -= QRegion(dest.left, dest.top, dest.Width(), dest.Height());
  // Areas still waiting to be painted moved along with the pixels, so the pending region has to
  // move by the same amount.
  rec->update.translate(dx, dy);
  if (!uncovered.isEmpty()) {
    rec->update |= uncovered;
    rec->erase = true;
    WindowCore::SchedulePaint(rec);
  }
  if (rec->widget) rec->widget->update();
  // Children travel along only when the whole client area scrolls; with a scroll rectangle given
  // they stay put. Each is moved without resizing or activation, and is checked first because an
  // earlier move may have destroyed it.
  if (!scroll) {
    for (HWND c : WindowCore::Children(m_hWnd)) {
      WindowRecord* cr = Find(c);
      if (!cr) continue;
      CRect r = cr->rect;
      r.OffsetRect(dx, dy);
      FromHandle(c)->SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->GetSafeHdc()) : 0; }

BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
CWnd* CWnd::SetActiveWindow() {
  CWnd* old = FromHandle(g_active);
  WindowCore::SetActive(m_hWnd);
  return old;
}
CWnd* CWnd::GetActiveWindow() { return FromHandle(g_active); }
BOOL CWnd::SetForegroundWindow() {
  SetActiveWindow();
  return TRUE;
}
CWnd* CWnd::WindowFromPoint(POINT p) { return FromHandle(::WindowFromPoint(p)); }

// Looks at direct children from the last, topmost one back, comparing the point with rectangles
// relative to this window's client area. Hidden and disabled children count as well. When none
// matches, this window itself is returned.
CWnd* CWnd::ChildWindowFromPoint(POINT clientPoint) const {
  auto children = WindowCore::Children(m_hWnd);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    WindowRecord* r = Find(*it);
    if (r && r->rect.PtInRect(clientPoint)) return FromHandle(*it);
  }
  return const_cast<CWnd*>(this);
}

// Blocks in a nested Qt event loop until EndModalLoop or DestroyWindow ends it. The loop lives on
// this stack frame and the record only points to it; a second run on the same window is refused
// with -1.
int CWnd::RunModalLoop(DWORD) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec || rec->modalLoop) return -1;
  QEventLoop loop;
  rec->modalLoop = &loop;
  rec->modalResult = -1;
  HWND h = m_hWnd;
  ++g_modalLoops;
  loop.exec(QEventLoop::DialogExec);
  --g_modalLoops;
  // The window may have been destroyed while the loop ran, so the record is looked up by the saved
  // handle. The pointer to the loop must be cleared before this frame ends, or a later
  // EndModalLoop would use a dead object.
  rec = Find(h);
  if (!rec) return -1;
  rec->modalLoop = nullptr;
  return rec->modalResult;
}

void CWnd::EndModalLoop(int result) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return;
  // Stored before the loop is told to exit, since RunModalLoop takes its result from the record.
  // Calling this with no loop running has no lasting effect: the next run starts again from -1.
  rec->modalResult = result;
  if (rec->modalLoop) rec->modalLoop->exit(result);
}

BOOL CWnd::ContinueModal() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec && rec->modalLoop && rec->modalLoop->isRunning() ? TRUE : FALSE;
}
