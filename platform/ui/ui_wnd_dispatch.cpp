// Message dispatch and input: quitting, the dispatcher of queued messages, paints and timer firings,
// hot keys, key and mouse translation, sending and queued dispatch with pre-translation, geometry
// and the non-client frame, painting cycles, capture, hover and leave tracking, activation, the
// move loop, the default window procedure and a window's final clean-up.
#include "ui_wnd_core.h"

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_icon.h"
#include "ui_menu.h"
#include "ui_video_layer.h"

// WM_QUIT ends the program's main loop only. The main loop is the outermost one; while a modal
// loop runs inside it (a dialog, a message box, a menu) the quit waits for it to end, so a message
// box shown as the main window goes still shows. With no main loop running (no loop at all, or a
// RunModalLoop outermost) there is nothing to end.
static constexpr int kQuitRetryMs = 50;

// Decides by the depth of the event loop. At level 1 with no RunModalLoop active, the main loop is
// told to exit. At level 2 or deeper the quit is posted again after kQuitRetryMs, and that repeats
// until the inner loops have ended. At level 0, or when the outermost loop is a modal one, the
// quit is dropped.
static void DeliverQuit(int exitCode) {
  const int level = QThread::currentThread()->loopLevel();
  if (level == 0 || (level == 1 && g_modalLoops > 0)) return;
  if (level == 1) {
    QCoreApplication::exit(exitCode);
    return;
  }
  QTimer::singleShot(kQuitRetryMs, [exitCode] { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); });
}

// Turns the three queued event types back into window work. Each one names its window by handle or
// id, not by pointer, because the window may have been destroyed while the event waited in Qt's
// queue; the handle is looked up again here and a stale event is simply consumed.
bool CMessageDispatcher::event(QEvent* e) {
  MarkEventReceived(e);
  switch (static_cast<int>(e->type())) {
    case kPostedMessage: {
      MSG msg = static_cast<PostedMessageEvent*>(e)->msg;
      if (msg.message == WM_QUIT) {
        DeliverQuit(static_cast<int>(msg.wParam));
        return true;
      }
      // A message without a window has no procedure to go to, so the application's
      // PreTranslateMessage is the one place that sees it; its result is not used.
      if (!msg.hwnd) {
        if (CWinApp* app = AfxGetApp()) app->PreTranslateMessage(&msg);
        return true;
      }
      if (Find(msg.hwnd)) WindowCore::DispatchQueued(msg);
      return true;
    }
    case kPaintRequest: {
      HWND h = Handle(static_cast<PaintRequestEvent*>(e)->id);
      if (WindowRecord* rec = Find(h)) {
        // Cleared before the cycle, and also when the widget is hidden, because SchedulePaint
        // queues nothing while the flag is set: left on, it would block later paint requests for
        // this window.
        rec->paintQueued = false;
        if (rec->widget && rec->widget->isVisible()) WindowCore::RunPaintCycle(h);
      }
      return true;
    }
    case kTimerFire: {
      auto* t = static_cast<TimerFireEvent*>(e);
      for (auto& timer : g_timers) {
        // The generation must match as well as window and id. A firing queued for a timer that has
        // since been replaced under the same id carries the old number and is dropped.
        if (timer.hwnd == t->hwnd && timer.id == t->timer && timer.generation == t->generation) {
          timer.queued = false;
          // Arms the real timer again for this timer's next period (the run that queued it
          // left it out).
          WindowCore::ScheduleRealTimer();
          MSG msg;
          msg.hwnd = t->hwnd;
          msg.message = WM_TIMER;
          msg.wParam = t->timer;
          // The WM_TIMER handler may set or kill timers and so change g_timers, which would
          // invalidate this loop's reference. The record is therefore finished with before the
          // call, and the loop is left right after it.
          WindowCore::DispatchQueued(msg);
          break;
        }
      }
      return true;
    }
    default:
      return QObject::event(e);
  }
}

// Letters, digits and function keys are contiguous ranges in both numberings, so they are
// converted by offset: Key_F5 lies 4 above Key_F1 and gives VK_F1 + 4. A key without an entry
// gives 0, for which OnKey sends no key message but still delivers the characters the key typed.
UINT QtKeyToVk(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Slash: return VK_DIVIDE;
    case Qt::Key_Period: return 0xBE;
    case Qt::Key_Comma: return 0xBC;
    default: return 0;
  }
}

namespace {

UINT KeyToVk(int key) { return QtKeyToVk(key); }

// Builds the MOD_ set in which hot keys are registered, so that the filter can compare the two
// values directly.
UINT ModsOf(Qt::KeyboardModifiers m) {
  UINT r = 0;
  if (m & Qt::AltModifier) r |= MOD_ALT;
  if (m & Qt::ControlModifier) r |= MOD_CONTROL;
  if (m & Qt::ShiftModifier) r |= MOD_SHIFT;
  if (m & Qt::MetaModifier) r |= MOD_WIN;
  return r;
}

}  // namespace

namespace ui_wnd_core {

UINT MkFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  UINT r = 0;
  if (b & Qt::LeftButton) r |= MK_LBUTTON;
  if (b & Qt::RightButton) r |= MK_RBUTTON;
  if (b & Qt::MiddleButton) r |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) r |= MK_SHIFT;
  if (m & Qt::ControlModifier) r |= MK_CONTROL;
  return r;
}

}  // namespace ui_wnd_core

// A match needs the same key and exactly the same modifiers: a hot key registered with Ctrl does
// not fire on Ctrl+Shift. The press is then consumed, so no widget sees it. Auto-repeats are not
// matched and go on to the widget as ordinary keys.
bool CHotKeyFilter::eventFilter(QObject* obj, QEvent* e) {
  // Sees every event first, those posted from other threads included.
  MarkEventReceived(e);
  if (e->type() == QEvent::KeyPress && !g_hotKeys.empty()) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (!k->isAutoRepeat()) {
      UINT vk = KeyToVk(k->key());
      UINT mods = ModsOf(k->modifiers());
      for (const HotKey& hk : g_hotKeys) {
        if (hk.vk == vk && hk.modifiers == mods && IsWindow(hk.hwnd)) {
          ::PostMessage(hk.hwnd, WM_HOTKEY, static_cast<WPARAM>(hk.id), MAKELPARAM(mods, vk));
          return true;
        }
      }
    }
  }
  return QObject::eventFilter(obj, e);
}

// Calls the window's procedure directly and returns its result, or 0 when the window is gone or
// has no object. The message stands on the message stack while the handler runs, which is how
// WaitingHandlerDepth later finds handlers that opened a nested loop. The handler may destroy the
// window, so callers look their record up again after a send.
LRESULT WindowCore::Send(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (!OnUiThread()) {
    // A window's procedure runs on the UI thread only: a send from another thread waits for it.
    LRESULT result = 0;
    if (!g_dispatcher) return 0;
    // The lambda captures locals by reference. That holds because the blocking connection keeps
    // this frame alive until the UI thread has run it; for the same reason the UI thread must not
    // itself be waiting for the sending thread.
    QMetaObject::invokeMethod(g_dispatcher, [&] { result = Send(h, m, w, l); }, Qt::BlockingQueuedConnection);
    return result;
  }
  WindowRecord* rec = Find(h);
  if (!rec || !rec->object) return 0;
  CWnd* obj = rec->object;
  MSG msg;
  msg.hwnd = h;
  msg.message = m;
  msg.wParam = w;
  msg.lParam = l;
  msg.time = Clock()->NowMs();
  msg.pt = g_cursorPos;
  PushMessage(msg);
  // From here on neither the record nor the object is touched, since the handler may have
  // destroyed the window and deleted its object.
  LRESULT r = obj->WindowProc(m, w, l);
  PopMessage();
  return r;
}

// The two vectors are parallel: entry i of g_msgLevels belongs to entry i of g_msgStack, so they
// grow and shrink together here and in PopMessage.
void WindowCore::PushMessage(const MSG& msg) {
  g_msgStack.push_back(msg);
  g_msgLevels.push_back(QThread::currentThread()->loopLevel());
}

void WindowCore::PopMessage() {
  g_msgStack.pop_back();
  g_msgLevels.pop_back();
  // The windows destroyed while a handler now returned waited in a nested loop go now: nothing on
  // the stack uses their objects any more.
  while (!g_heldFinals.empty()) {
    // A hold is the stack index of the waiting handler. With a hold of 2, the entry at index 2 is
    // popped when the size falls from 3 to 2; then 2 >= 2 is true and the object is let go.
    auto due = std::find_if(g_heldFinals.begin(), g_heldFinals.end(),
                            [](const HeldFinal& f) { return f.hold >= g_msgStack.size(); });
    if (due == g_heldFinals.end()) break;
    const HeldFinal f = *due;
    // Taken off the list before its final step runs: PostNcDestroy may send messages, whose own
    // PopMessage walks the same list and would otherwise finish this object twice. The search
    // starts afresh each time for the same reason.
    g_heldFinals.erase(due);
    f.object->PostNcDestroy();
    if (f.owns) delete f.object;
  }
}

// Climbs the parent field, which holds the parent of a child and the owner of a pop-up, so a
// dialog owned by a window counts as inside it. The limit of 64 steps ends the walk should the
// links form a circle.
bool WindowCore::IsSelfOrInside(HWND w, HWND h) {
  for (int guard = 0; w && guard < 64; ++guard) {
    if (w == h) return true;
    const WindowRecord* rec = Find(w);
    if (!rec) return false;
    w = rec->parent;
  }
  return false;
}

// A handler waits when its recorded loop level is below the current one. If a message handled at
// level 1 opens a dialog, the dialog's messages run at level 2: seen from there, the level 1 entry
// is waiting and the level 2 entries are not. The first match has the lowest index, so an object
// held by it outlives every matching handler above it as well.
size_t WindowCore::WaitingHandlerDepth(HWND h) {
  const int level = QThread::currentThread()->loopLevel();
  for (size_t i = 0; i < g_msgStack.size(); ++i)
    if (g_msgLevels[i] < level && (!h || IsSelfOrInside(g_msgStack[i].hwnd, h))) return i;
  return WindowRecord::kNoHold;
}

void WindowCore::EndModalRunsOf(HWND h) {
  // The matching runs are copied out first, because ending a loop may remove its entry from
  // g_modalRuns while that list is being walked.
  std::vector<ModalRun> ending;
  for (const ModalRun& run : g_modalRuns)
    if (run.owner && IsSelfOrInside(run.owner, h)) ending.push_back(run);
  for (const ModalRun& run : ending)
    if (run.end) run.end();
}

// Offers the message to the target window, then to each parent up to and including the top-level
// window, then to the application; the first to return TRUE stops the walk. It does not go on from
// a pop-up to its owner.
BOOL WindowCore::WalkPreTranslate(MSG* msg) {
  HWND h = msg->hwnd;
  while (h) {
    WindowRecord* rec = Find(h);
    if (!rec) break;
    if (rec->object && rec->object->PreTranslateMessage(msg)) return TRUE;
    // PreTranslateMessage may have destroyed this window, so its record is fetched again before
    // its parent is read.
    rec = Find(h);
    if (!rec || !rec->child) break;
    h = rec->parent;
  }
  if (CWinApp* app = AfxGetApp()) {
    if (app->PreTranslateMessage(msg)) return TRUE;
  }
  return FALSE;
}

// Delivers a message in two steps, pre-translation and then the window procedure. The message is a
// copy, so changes made by a PreTranslateMessage reach the procedure but not the caller.
void WindowCore::DispatchQueued(MSG msg) {
  g_idleDue = true;
  if (!msg.time) msg.time = Clock()->NowMs();
  // A time of 0 and a point of (0, 0) count as not filled in and take the current values.
  if (msg.pt.x == 0 && msg.pt.y == 0) msg.pt = g_cursorPos;
  FilterToolTipMessage(&msg);
  if (!Find(msg.hwnd)) return;
  // Pre-translation has its own stack entry, so a dialog opened from a PreTranslateMessage also
  // makes that handler count as waiting, and its window is held until it returns.
  PushMessage(msg);
  BOOL eaten = WalkPreTranslate(&msg);
  PopMessage();
  // A window destroyed during pre-translation gets no message, even if no one claimed the message.
  if (eaten || !Find(msg.hwnd)) return;
  WindowRecord* rec = Find(msg.hwnd);
  CWnd* obj = rec->object;
  PushMessage(msg);
  obj->WindowProc(msg.message, msg.wParam, msg.lParam);
  PopMessage();
}

// Works together with ClientScreenOrigin, each calling the other one level up until a top-level
// window is reached. For a child at (10, 10) in a window at (100, 50) whose client area starts at
// (4, 23), the result is (100 + 4 + 10, 50 + 23 + 10) = (114, 83).
CPoint WindowCore::ScreenOrigin(const WindowRecord* rec) {
  if (!rec->child) return rec->rect.TopLeft();
  WindowRecord* parent = Find(rec->parent);
  if (!parent) return rec->rect.TopLeft();
  CPoint c = ClientScreenOrigin(parent);
  return CPoint(c.x + rec->rect.left, c.y + rec->rect.top);
}

CPoint WindowCore::ClientScreenOrigin(const WindowRecord* rec) {
  CPoint o = ScreenOrigin(rec);
  return CPoint(o.x + rec->client.left, o.y + rec->client.top);
}

// Returns a copied list of direct children, so a caller can send messages that create or destroy
// windows while it walks the result. The handles in it may be stale by then and need a fresh
// lookup.
std::vector<HWND> WindowCore::Children(HWND h) {
  std::vector<HWND> out;
  for (auto& [id, rec] : g_windows)
    if (rec->child && rec->parent == h) out.push_back(Handle(id));
  return out;
}

// A child's rectangle is in its parent's client coordinates, while Qt places a child widget from
// the corner of the parent widget, frame included. The parent's client offset is added to bridge
// the two. Top-level widgets are kept at least 1 by 1; resizeEvent applies the same minimum when
// it compares sizes.
void WindowCore::PlaceWidget(WindowRecord* rec) {
  if (!rec->widget) return;
  if (rec->child) {
    WindowRecord* parent = Find(rec->parent);
    CPoint o = parent ? parent->client.TopLeft() : CPoint();
    rec->widget->setGeometry(o.x + rec->rect.left, o.y + rec->rect.top, std::max(0, (int)rec->rect.Width()),
                             std::max(0, (int)rec->rect.Height()));
  } else {
    rec->widget->setGeometry(rec->rect.left, rec->rect.top, std::max(1, (int)rec->rect.Width()),
                             std::max(1, (int)rec->rect.Height()));
  }
}

// Asks the window for its client area and stores the answer relative to the window's corner. For a
// proposed rectangle (100, 50)-(400, 250) answered with (104, 73)-(396, 246), the client area
// becomes (4, 23)-(296, 196). The record's window rectangle is read here as the old one, so it
// must not yet have been replaced by the proposed one if the handler is to see both.
void WindowCore::RecalcClient(WindowRecord* rec, const CRect& proposed, bool calcValid) {
  NCCALCSIZE_PARAMS params;
  params.rgrc[0] = proposed;
  params.rgrc[1] = rec->rect;
  CRect oldClient = rec->client;
  oldClient.OffsetRect(rec->rect.left, rec->rect.top);
  params.rgrc[2] = oldClient;
  Send(Handle(rec->id), WM_NCCALCSIZE, calcValid ? TRUE : FALSE, reinterpret_cast<LPARAM>(&params));
  // The WM_NCCALCSIZE handler may destroy the window, so the record is looked up again by the
  // handle.
  rec = Find(Handle(rec->id));
  if (!rec) return;
  CRect c(params.rgrc[0]);
  c.OffsetRect(-proposed.left, -proposed.top);
  // The client area stays inside the window.
  c.left = std::clamp<LONG>(c.left, 0, proposed.Width());
  // Left and top are limited before right and bottom because they serve as the lower bounds there;
  // this way the result is never inverted, at worst empty.
  c.top = std::clamp<LONG>(c.top, 0, proposed.Height());
  c.right = std::clamp<LONG>(c.right, c.left, proposed.Width());
  c.bottom = std::clamp<LONG>(c.bottom, c.top, proposed.Height());
  bool originMoved = c.TopLeft() != rec->client.TopLeft();
  rec->client = c;
  {
    // Other threads read the size from this copy under the lock, not from the client field, which
    // the UI thread changes without it.
    std::lock_guard<std::mutex> lock(g_registryLock);
    rec->clientCopy = c.Size();
  }
  // Child widgets are placed by the parent's client offset, so a moved client origin, such as
  // after a caption or border change, shifts them although their own rectangles stay the same.
  if (originMoved) {
    for (HWND ch : Children(Handle(rec->id)))
      if (WindowRecord* cr = Find(ch)) PlaceWidget(cr);
  }
}

// A plain move keeps the backing store; a new size gets a new picture filled with the class
// background, with the old contents copied to its top-left corner so that something sensible shows
// until the next paint. The picture is at least 1 by 1, since a QImage without area is null and
// cannot be painted on.
void WindowCore::ApplyGeometry(WindowRecord* rec, const CRect& rect) {
  CSize oldSize = rec->rect.Size();
  rec->rect = rect;
  CSize size = rect.Size();
  if (!rec->store || oldSize != size) {
    auto img = std::make_shared<QImage>(std::max<LONG>(1, size.cx), std::max<LONG>(1, size.cy), QImage::Format_RGB32);
    COLORREF fill = rec->classBrush && GdiIsValid(rec->classBrush) ? rec->classBrush->color : GetSysColor(COLOR_BTNFACE);
    img->fill(ColorRefToArgb(fill));
    if (rec->store) {
      QPainter p(img.get());
      p.drawImage(0, 0, *rec->store);
    }
    rec->store = img;
  }
  PlaceWidget(rec);
}

// Many invalidations end in one paint: paintQueued lets a single request stand in the queue at a
// time. The low priority puts the request behind ordinary posted events, so pending messages are
// handled before the window is drawn.
void WindowCore::SchedulePaint(WindowRecord* rec) {
  if (!rec->paintQueued && g_dispatcher) {
    rec->paintQueued = true;
    QCoreApplication::postEvent(g_dispatcher, new PaintRequestEvent(rec->id), Qt::LowEventPriority);
  }
}

// Paints a window's update region into its backing store, WM_ERASEBKGND first if an erase is due,
// then WM_PAINT, and last asks the widget to show the result. With an empty update region it does
// nothing.
void WindowCore::RunPaintCycle(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec || rec->update.isEmpty()) return;
  if (rec->erase) {
    // Cleared before the message goes out, so that a handler that runs another paint cycle does
    // not erase a second time.
    rec->erase = false;
    CDC dc;
    QRegion clip = rec->update;
    dc.AttachWindow(h, true, &clip);
    Send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  }
  if (!Find(h)) return;
  Send(h, WM_PAINT, 0, 0);
  rec = Find(h);
  if (!rec) return;
  // A handler that did not paint validates anyway, so WM_PAINT is not sent again and again.
  rec->update = QRegion();
  // The region is already empty at this point, so the paintEvent this leads to copies the store to
  // the screen and does not start another cycle.
  if (rec->widget) rec->widget->update();
}

// Paints without waiting for the queued requests, a parent before its children. RunPaintCycle and
// the next call look the handles up again, so windows destroyed by a paint handler are skipped.
void WindowCore::FlushPaints(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec) return;
  if (!rec->update.isEmpty()) RunPaintCycle(h);
  for (HWND c : Children(h)) FlushPaints(c);
}

// A disabled ancestor blocks its children as well. The climb ends at the top-level window, so a
// disabled owner does not block the pop-ups it owns; a modal dialog over its disabled owner
// depends on that.
bool WindowCore::EnabledForInput(HWND h) {
  for (WindowRecord* rec = Find(h); rec; rec = rec->child ? Find(rec->parent) : nullptr) {
    if (rec->style & WS_DISABLED) return false;
    if (!rec->child) break;
  }
  return true;
}

void WindowCore::SetCursorWindow(HWND h) { g_hoverWindow = h; }

// Applies to the window that last received an uncaptured pointer message. A null cursor hides the
// pointer.
void ApplyCursorShape(HCURSOR cursor) {
  WindowRecord* rec = Find(g_hoverWindow);
  if (!rec || !rec->widget) return;
  if (cursor && !cursor->image.isNull()) {
    // A picture cursor of the program's own: set again only when another one was shown.
    const QVariant shown = rec->widget->property("confdeskCursorId");
    // The shape alone cannot tell two picture cursors apart, since both report BitmapCursor, so
    // the id of the one shown is kept as a property of the widget.
    if (rec->widget->cursor().shape() != Qt::BitmapCursor || !shown.isValid() || shown.toInt() != cursor->id) {
      rec->widget->setCursor(QCursor(QPixmap::fromImage(cursor->image), cursor->hotX, cursor->hotY));
      rec->widget->setProperty("confdeskCursorId", cursor->id);
    }
    return;
  }
  Qt::CursorShape shape = cursor ? static_cast<Qt::CursorShape>(cursor->shape) : Qt::BlankCursor;
  if (rec->widget->cursor().shape() != shape) rec->widget->setCursor(shape);
}

// Leave tracking is good for one message: the flag is cleared before WM_MOUSELEAVE is posted, and
// a window that wants the next one has to ask again. A pending hover ends with it.
void WindowCore::FireLeave(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec) return;
  rec->trackHover = false;
  if (rec->trackLeave) {
    rec->trackLeave = false;
    ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
  }
}

void WindowCore::OnLeave(uint32_t id) {
  HWND h = Handle(id);
  WindowRecord* rec = Find(h);
  if (!rec) return;
  // The pointer left the window for a place that gives no mouse messages. A window holding the
  // capture still hears where it went, once.
  if (g_capture && QGuiApplication::mouseButtons() == Qt::NoButton && rec->widget) {
    QPoint local = rec->widget->mapFromGlobal(QCursor::pos());
    CPoint screen = ScreenOrigin(rec) + CSize(local.x(), local.y());
    WindowRecord* cap = Find(g_capture);
    if (cap) {
      CPoint origin = ClientScreenOrigin(cap);
      g_cursorPos = screen;
      MSG msg;
      msg.hwnd = g_capture;
      msg.message = WM_MOUSEMOVE;
      msg.wParam = MkFlags(Qt::NoButton, QGuiApplication::keyboardModifiers());
      msg.lParam = MAKELPARAM(screen.x - origin.x, screen.y - origin.y);
      msg.pt = screen;
      DispatchQueued(msg);
    }
  }
  // The move sent to the capturing window may have destroyed this one, so it is looked up again
  // first.
  if (Find(h) && (rec = Find(h))->trackLeave) FireLeave(h);
  if (g_hoverWindow == h) g_hoverWindow = nullptr;
}

// Turns one Qt mouse event into messages; kind is 0 for a press, 1 for a release, 2 for a
// double-click and 3 for a move. A running move or size loop takes the event first, then a window
// holding the capture. Otherwise the target is activated, hit-tested, asked about the activation
// and given WM_SETCURSOR before the mouse message itself. Each of these sends can destroy the
// target, hence the repeated lookups.
void WindowCore::OnMouse(uint32_t id, QMouseEvent* e, int kind) {
  HWND target = Handle(id);
  WindowRecord* rec = Find(target);
  if (!rec) return;
  QPoint local = e->position().toPoint();
  // Worked out from the window records and not from Qt's global position, so that converting it
  // back with ClientScreenOrigin gives exact client coordinates.
  CPoint screen = ScreenOrigin(rec) + CSize(local.x(), local.y());
  g_cursorPos = screen;
  g_mouseButtons = e->buttons();
  UINT mk = MkFlags(e->buttons(), e->modifiers());

  if (g_move.active) {
    WindowRecord* moving = Find(g_move.hwnd);
    if (!moving || kind == 1 || !(e->buttons() & Qt::LeftButton)) {
      g_move.active = false;
      // WM_EXITSIZEMOVE pairs with WM_ENTERSIZEMOVE, which StartMove sends when the threshold is
      // passed. A caption press released before that never entered the loop, so it sends neither.
      if (moving && !g_move.pending) Send(g_move.hwnd, WM_EXITSIZEMOVE, 0, 0);
      g_move.pending = false;
      return;
    }
    if (kind == 3) {
      const CSize by(screen.x - g_move.startCursor.x, screen.y - g_move.startCursor.y);
      if (g_move.pending) {
        // Passing the threshold on one axis is enough. With a threshold of 4, an offset of (4, 4)
        // still waits and (5, 0) starts the move.
        if (std::abs(by.cx) <= GetSystemMetrics(SM_CXDRAG) && std::abs(by.cy) <= GetSystemMetrics(SM_CYDRAG)) return;
        StartMove(g_move.hwnd);
        // StartMove clears the active flag when the window manager has taken the move over, and
        // its message may have destroyed the window; in both cases nothing is left to do here.
        if (!g_move.active || !(moving = Find(g_move.hwnd))) return;
      }
      // The rectangle is computed anew from the one at the press plus the whole distance since
      // then, so limits applied on one move do not add up over the next ones.
      CRect r = g_move.startRect;
      if (g_move.hit == HTCAPTION) {
        r.OffsetRect(by);
        moving->object->SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
      }
      const int hit = g_move.hit;
      const bool left = hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
      const bool right = hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
      const bool top = hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
      const bool bottom = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
      if (left) r.left += by.cx;
      if (right) r.right += by.cx;
      if (top) r.top += by.cy;
      if (bottom) r.bottom += by.cy;
      // The dragged edge stops where the window would be smaller than its minimum tracking size
      // or larger than its maximum; the opposite edge stays.
      const MINMAXINFO mmi = MinMaxInfo(g_move.hwnd);
      // The upper bound is raised to at least the lower one, because std::clamp requires that
      // order and a window's WM_GETMINMAXINFO answer may break it.
      const LONG w = std::clamp<LONG>(r.Width(), mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
      const LONG h = std::clamp<LONG>(r.Height(), mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      // The clamped size is laid off from the edge that stays. Dragging the left edge of 100..300
      // by 150 gives a width of 50; with a minimum of 120 the left edge becomes 300 - 120 = 180
      // and the right one remains at 300.
      if (left) r.left = r.right - w;
      else r.right = r.left + w;
      if (top) r.top = r.bottom - h;
      else r.bottom = r.top + h;
      // MinMaxInfo sent a message, so the window is looked up again before it is moved.
      if ((moving = Find(g_move.hwnd)))
        moving->object->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return;
  }

  // Stays 0 for a move, where it is not read. Buttons other than these three are ignored.
  int button = 0;  // 0 left, 1 right, 2 middle
  if (kind != 3) {
    if (e->button() == Qt::RightButton) button = 1;
    else if (e->button() == Qt::MiddleButton) button = 2;
    else if (e->button() != Qt::LeftButton) return;
  }
  static const UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static const UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static const UINT kDbl[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  UINT clientMsg = kind == 3 ? WM_MOUSEMOVE : kind == 0 ? kDown[button] : kind == 1 ? kUp[button] : kDbl[button];

  // A tracked window that the pointer is no longer over hears WM_MOUSELEAVE.
  for (auto& [wid, wr] : g_windows) {
    if (wr->trackLeave && Handle(wid) != target && !g_capture) {
      FireLeave(Handle(wid));
      break;
    }
  }

  MSG msg;
  msg.pt = screen;
  msg.time = Clock()->NowMs();
  // With a capture, the message goes straight to the capturing window without activation, hit test
  // or cursor message. Its coordinates may lie outside the client area: a pointer at 95 with the
  // client origin at 100 gives -5, which the receiver must read as a signed value.
  if (g_capture && Find(g_capture)) {
    WindowRecord* cap = Find(g_capture);
    CPoint origin = ClientScreenOrigin(cap);
    // A class without CS_DBLCLKS gets the second press as an ordinary one, so fast clicking on it
    // loses no clicks.
    if (kind == 2 && !(cap->classStyle & CS_DBLCLKS)) clientMsg = kDown[button];
    msg.hwnd = g_capture;
    msg.message = clientMsg;
    msg.wParam = mk;
    msg.lParam = MAKELPARAM(screen.x - origin.x, screen.y - origin.y);
    DispatchQueued(msg);
    return;
  }
  if (!EnabledForInput(target)) return;
  SetCursorWindow(target);
  if (kind == 0 || kind == 2) {
    HWND top = target;
    // The child links are followed to the top-level window, which is the one that is activated.
    // The same walk is done again for WM_MOUSEACTIVATE, since the hit test may have changed the
    // target by then.
    for (WindowRecord* r = rec; r && r->child; r = Find(r->parent)) top = r->parent;
    if (top != g_active) SetActive(top);
    if (!Find(target)) return;
  }
  LRESULT hit = Send(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  if (!Find(target)) return;
  // A transparent child (a static, a group box) passes the pointer on to its parent.
  while (hit == HTTRANSPARENT && rec->child && Find(rec->parent)) {
    target = rec->parent;
    rec = Find(target);
    hit = Send(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (!(rec = Find(target))) return;
  }
  if (kind == 0 || kind == 2) {
    // The clicked window hears of the click first (a view becomes its frame's active view); it
    // may swallow it.
    HWND top = target;
    for (WindowRecord* r = rec; r && r->child; r = Find(r->parent)) top = r->parent;
    LRESULT activate = Send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                            MAKELPARAM(static_cast<int>(hit), static_cast<int>(clientMsg)));
    if (!(rec = Find(target))) return;
    // The two "eat" answers end the handling here: the window has been activated above, but the
    // click itself is not delivered.
    if (activate == MA_ACTIVATEANDEAT || activate == MA_NOACTIVATEANDEAT) return;
  }
  Send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(static_cast<int>(hit), static_cast<int>(clientMsg)));
  rec = Find(target);
  if (!rec) return;
  if (hit == HTCLIENT) {
    if (kind == 2 && !(rec->classStyle & CS_DBLCLKS)) clientMsg = kDown[button];
    CPoint origin = ClientScreenOrigin(rec);
    msg.hwnd = target;
    msg.message = clientMsg;
    msg.wParam = mk;
    msg.lParam = MAKELPARAM(screen.x - origin.x, screen.y - origin.y);
    // Hovering tolerates small movements. From a hover point of (10, 10), a move to (12, 12)
    // leaves the due time alone, while (13, 10) becomes the new hover point and starts the wait
    // again.
    if (rec->trackHover && kind == 3) {
      CPoint c(screen.x - origin.x, screen.y - origin.y);
      if (std::abs(c.x - rec->hoverPoint.x) > 2 || std::abs(c.y - rec->hoverPoint.y) > 2) {
        rec->hoverPoint = c;
        rec->hoverDue = Clock()->NowMs() + rec->hoverTime;
      }
    }
  } else {
    static const UINT kNcDown[3] = {WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, WM_NCMBUTTONDOWN};
    static const UINT kNcUp[3] = {WM_NCLBUTTONUP, WM_NCRBUTTONUP, WM_NCMBUTTONUP};
    static const UINT kNcDbl[3] = {WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDBLCLK, WM_NCMBUTTONDBLCLK};
    msg.hwnd = target;
    msg.message = kind == 3 ? WM_NCMOUSEMOVE : kind == 0 ? kNcDown[button] : kind == 1 ? kNcUp[button] : kNcDbl[button];
    // Non-client messages differ in their layout: wParam holds the hit-test code in place of the
    // button flags, and lParam is in screen coordinates, not client ones.
    msg.wParam = static_cast<WPARAM>(hit);
    msg.lParam = MAKELPARAM(screen.x, screen.y);
  }
  DispatchQueued(msg);
}

// The wheel goes to the window with the keyboard focus and falls back to the one under the pointer
// when there is none. The position stays in screen coordinates; the high word of wParam carries
// the signed turn, positive away from the user.
void WindowCore::OnWheel(uint32_t id, QWheelEvent* e) {
  HWND target = Handle(id);
  WindowRecord* rec = Find(target);
  if (!rec) return;
  QPoint local = e->position().toPoint();
  CPoint screen = ScreenOrigin(rec) + CSize(local.x(), local.y());
  g_cursorPos = screen;
  HWND receiver = g_focus && Find(g_focus) ? g_focus : target;
  if (!EnabledForInput(receiver)) return;
  MSG msg;
  msg.hwnd = receiver;
  msg.message = WM_MOUSEWHEEL;
  msg.wParam = MAKEWPARAM(MkFlags(e->buttons(), e->modifiers()), e->angleDelta().y());
  msg.lParam = MAKELPARAM(screen.x, screen.y);
  msg.pt = screen;
  DispatchQueued(msg);
}

// A press gives a key message and then one character message for each code point of the typed
// text; a release gives the key message alone. The pressed keys are noted before the dispatch, so
// a handler that asks for the key state sees this key already changed.
void WindowCore::OnKey(uint32_t id, QKeyEvent* e, bool down) {
  HWND target = Handle(id);
  if (!Find(target) || !EnabledForInput(target)) return;
  UINT vk = KeyToVk(e->key());
  if (down) g_keysDown.insert(static_cast<int>(vk));
  else g_keysDown.erase(static_cast<int>(vk));
  bool alt = (e->modifiers() & Qt::AltModifier) != 0;
  // The low word is a repeat count of 1, bits 16 to 23 hold the scan code, bit 29 marks Alt, bit
  // 30 a key that was already down, and bit 31 a release. For scan code 0x1E, the press gives
  // 0x001E0001 and the release 0xC01E0001.
  LPARAM lp = 1 | (static_cast<LPARAM>(e->nativeScanCode() & 0xFF) << 16);
  if (e->isAutoRepeat()) lp |= (1 << 30);
  if (!down) lp |= static_cast<LPARAM>(0xC0000000u);
  if (alt) lp |= (1 << 29);
  MSG msg;
  msg.hwnd = target;
  msg.message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  msg.wParam = vk;
  msg.lParam = lp;
  if (vk) DispatchQueued(msg);
  if (!down || !Find(target)) return;
  QString text = e->text();
  for (uint cp : text.toUcs4()) {
    // 0x7F is the text Qt may give for Delete; it is a key and not a character, so an edit field
    // must not insert it.
    if (cp == 0x7F) continue;
    MSG ch = msg;
    ch.message = alt ? WM_SYSCHAR : WM_CHAR;
    ch.wParam = cp;
    // A character may close the window, such as one that triggers a button, so the rest of the
    // text is dropped once the target is gone.
    if (!Find(target)) return;
    DispatchQueued(ch);
  }
}

// The old window hears of its deactivation before the new one hears of its activation, and each
// message names the other window. Null deactivates without a successor.
void WindowCore::SetActive(HWND h) {
  if (h == g_active) return;
  HWND old = g_active;
  // Set before any message is sent, so handlers already see the new active window and a nested
  // call for the same window returns at once.
  g_active = h;
  if (old && Find(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
  }
  // A handler of the old window may have destroyed the new one.
  if (h && Find(h)) {
    NoteActivated(h);
    Send(h, WM_NCACTIVATE, TRUE, 0);
    Send(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    if (WindowRecord* rec = Find(h)) {
      if (rec->widget && rec->widget->isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        RequestActivation(h);
        RaiseOwned(h);
      }
      // g_zOrder runs from bottom to top, so moving the id to the end puts the window on top.
      // Child windows are not in the list and are left alone.
      auto it = std::find(g_zOrder.begin(), g_zOrder.end(), rec->id);
      if (it != g_zOrder.end()) {
        g_zOrder.erase(it);
        g_zOrder.push_back(rec->id);
      }
    }
  }
}

bool WindowCore::WithoutWindowSystem() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Notes the press without starting a move: the loop is active but pending, and OnMouse watches the
// distance. A maximised window (showState 2) is not moved.
void WindowCore::BeginMoveLoop(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec || rec->showState == 2) return;
  // Handing the press to a window manager at once would leave it the release and the next press,
  // and a double-click on the caption would never reach the window.
  g_move = MoveLoop{true, true, h, HTCAPTION, g_cursorPos, rec->rect};
}

// Reached from OnMouse once the drag threshold is passed. If the window manager accepts the move,
// the layer's loop ends and moveEvent keeps the record up to date; if not, or for a child window,
// the loop goes on and WM_ENTERSIZEMOVE announces it.
void WindowCore::StartMove(HWND h) {
  g_move.pending = false;
  WindowRecord* rec = Find(h);
  if (!rec) {
    g_move.active = false;
    return;
  }
  if (!rec->child && rec->widget && rec->widget->windowHandle()) {
    if (!WithoutWindowSystem() && rec->widget->windowHandle()->startSystemMove()) {
      g_move.active = false;
      return;
    }
  }
  Send(h, WM_ENTERSIZEMOVE, 0, 0);
}

// Sizing applies to a top-level window in its normal state. Unlike a caption press it has no
// pending phase, so the first movement already changes the size.
void WindowCore::BeginSizeLoop(HWND h, int hit) {
  WindowRecord* rec = Find(h);
  if (!rec || rec->child || rec->showState != 0) return;
  if (rec->widget && rec->widget->windowHandle()) {
    // A window manager that sizes windows itself does it (its outline, its limits); the layer
    // follows the sizes it sets.
    static const struct { int hit; Qt::Edges edges; } kEdges[] = {
        {HTLEFT, Qt::LeftEdge}, {HTRIGHT, Qt::RightEdge}, {HTTOP, Qt::TopEdge}, {HTBOTTOM, Qt::BottomEdge},
        {HTTOPLEFT, Qt::TopEdge | Qt::LeftEdge}, {HTTOPRIGHT, Qt::TopEdge | Qt::RightEdge},
        {HTBOTTOMLEFT, Qt::BottomEdge | Qt::LeftEdge}, {HTBOTTOMRIGHT, Qt::BottomEdge | Qt::RightEdge}};
    if (!WithoutWindowSystem())
      for (const auto& e : kEdges)
        if (e.hit == hit && rec->widget->windowHandle()->startSystemResize(e.edges)) return;
  }
  Send(h, WM_ENTERSIZEMOVE, 0, 0);
  g_move = MoveLoop{true, false, h, hit, g_cursorPos, rec->rect};
}

// The structure is filled with defaults before WM_GETMINMAXINFO is sent, so a handler changes just
// the values it cares about. A child is maximised into its parent's client area, a top-level
// window into the work area. Callers must look the window up again afterwards, as the handler may
// have destroyed it.
MINMAXINFO WindowCore::MinMaxInfo(HWND h) {
  MINMAXINFO mmi{};
  WindowRecord* rec = Find(h);
  CRect work;
  if (rec && rec->child && Find(rec->parent)) {
    CWnd::FromHandle(rec->parent)->GetClientRect(&work);
  } else {
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  }
  mmi.ptMaxSize = CPoint(work.Width(), work.Height());
  mmi.ptMaxPosition = CPoint(work.left, work.top);
  mmi.ptMinTrackSize = CPoint(GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK));
  mmi.ptMaxTrackSize = CPoint(GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK));
  if (rec) Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi;
}

// The change is passed on through SetWindowPos, so it takes the same path as one made by the
// program. With a least width of 120, a resizable window set to 50 from outside is put back to
// 120.
void WindowCore::FollowOutsideRect(HWND h, CRect rect) {
  WindowRecord* rec = Find(h);
  if (!rec || rec->child) return;
  // A resizable window smaller than it can be (a manager that ignores the hint, a tool): back to
  // its least size, the top-left corner kept. Other windows (pop-ups, tips) keep what they get.
  if (rec->style & WS_THICKFRAME) {
    const MINMAXINFO mmi = MinMaxInfo(h);
    if (!(rec = Find(h))) return;
    rect.right = rect.left + std::max<LONG>(rect.Width(), mmi.ptMinTrackSize.x);
    rect.bottom = rect.top + std::max<LONG>(rect.Height(), mmi.ptMinTrackSize.y);
  }
  rec->object->SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Compares the reported state with the record and acts on a difference, so the echo of the layer's
// own ShowWindow is ignored. States are 0 for normal, 1 for minimised and 2 for maximised.
void WindowCore::FollowOutsideState(HWND h, Qt::WindowStates state) {
  WindowRecord* rec = Find(h);
  if (!rec || rec->child || !rec->widget || !(rec->style & WS_VISIBLE)) return;
  if (WithoutWindowSystem()) return;
  int outside = (state & Qt::WindowMinimized) ? 1 : (state & Qt::WindowMaximized) ? 2 : 0;
  // Back from a minimise: to the state the window had before it (the layer's maximise is a place
  // and size of its own, which a window manager does not know of).
  if (outside == 0 && rec->showState == 1) outside = rec->stateBeforeMinimise;
  if (outside == rec->showState) return;
  // Saved on leaving the normal state and in no other case, so going from maximised to minimised
  // does not overwrite the place to restore to.
  if (rec->showState == 0) rec->normalRect = rec->rect;
  if (outside == 1) {
    rec->stateBeforeMinimise = rec->showState;
    rec->showState = 1;
    Send(h, WM_SIZE, SIZE_MINIMIZED, 0);
    if (g_active == h) g_active = nullptr;
    HideOwnedWithOwner(h);
    return;
  }
  // Maximised by the manager, or back from its minimise or maximise: the size it gives follows
  // (resizeEvent); the window hears the new state at once.
  const bool fromMinimised = rec->showState == 1;
  rec->showState = outside;
  Send(h, WM_SIZE, outside == 2 ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(rec->client.Width(), rec->client.Height()));
  if (!(rec = Find(h))) return;
  Send(h, WM_NCPAINT, 1, 0);
  if (!(rec = Find(h))) return;
  rec->object->Invalidate(TRUE);
  if (fromMinimised) ShowOwnedWithOwner(h);
}

// Concerns visible limits for the window manager and so is skipped for children, for windows
// without a sizing border and on platforms without a window manager.
void WindowCore::HintMinimumSize(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec || rec->child || !rec->widget || !(rec->style & WS_THICKFRAME)) return;
  if (WithoutWindowSystem()) return;
  const MINMAXINFO mmi = MinMaxInfo(h);
  if (!(rec = Find(h)) || !rec->widget) return;
  rec->widget->winId();  // the native window, so that the hint is there before it is mapped
  // On the native window only: the widget itself keeps any size the program gives it.
  if (QWindow* window = rec->widget->windowHandle())
    window->setMinimumSize(QSize(std::max<LONG>(1, mmi.ptMinTrackSize.x), std::max<LONG>(1, mmi.ptMinTrackSize.y)));
}

// Gives the width of the frame on each side, not a rectangle in coordinates. With a sizing border
// of 4, a caption of 19 and a client edge of 2, left, right and bottom are 6 and the top is 4 + 19
// + 2 = 25. WM_NCCALCSIZE, hit-testing and frame drawing share it, so they agree on where the
// frame lies.
CRect WindowCore::Insets(DWORD style, DWORD exStyle) {
  int b = 0;
  if (style & WS_THICKFRAME) b = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) b = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER) b = GetSystemMetrics(SM_CXBORDER);
  CRect in(b, b, b, b);
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a
  // test for non-zero would give every bordered window a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) in.top += GetSystemMetrics(SM_CYCAPTION);
  int edge = (exStyle & WS_EX_CLIENTEDGE) ? 2 : (exStyle & WS_EX_STATICEDGE) ? 1 : 0;
  in.left += edge;
  in.top += edge;
  in.right += edge;
  in.bottom += edge;
  if (style & WS_VSCROLL) in.right += GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) in.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return in;
}

void WindowCore::DrawDefaultFrame(CWnd* wnd) {
  WindowRecord* rec = Find(wnd->m_hWnd);
  if (!rec) return;
  CRect in = Insets(rec->style, rec->exStyle);
  if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
  CWindowDC dc(wnd);
  CRect r(0, 0, rec->rect.Width(), rec->rect.Height());
  CRect clientInWindow = rec->client;
  // The client area is cut out of the clip first, so that filling the whole window rectangle below
  // paints the frame and leaves the client's pixels alone.
  dc.ExcludeClipRect(&clientInWindow);
  dc.FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
  if (rec->style & (WS_THICKFRAME | WS_DLGFRAME)) {
    CRect e = r;
    dc.DrawEdge(&e, EDGE_RAISED, BF_RECT);
  } else if (rec->style & WS_BORDER) {
    CBrush frame(GetSysColor(COLOR_WINDOWFRAME));
    dc.FrameRect(&r, &frame);
  }
  if ((rec->style & WS_CAPTION) == WS_CAPTION) {
    int b = in.left;
    // The band ends one pixel short of the caption height, which leaves a line in the face colour
    // between caption and client area.
    CRect cap(b, b, r.right - b, b + GetSystemMetrics(SM_CYCAPTION) - 1);
    bool active = g_active == wnd->m_hWnd;
    dc.FillSolidRect(&cap, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    dc.SetTextColor(GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    dc.SetBkMode(TRANSPARENT);
    CRect text = cap;
    text.left += 4;
    dc.DrawText(CString(rec->text), &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  if (rec->exStyle & WS_EX_CLIENTEDGE) {
    CRect e = clientInWindow;
    e.InflateRect(2, 2);
    dc.SelectClipRgn(nullptr);
    dc.DrawEdge(&e, EDGE_SUNKEN, BF_RECT);
  }
}

// The default answer to each message, used when no handler took it. The record is looked up once
// at the start, so the cases that send messages or destroy the window do not read it afterwards.
LRESULT WindowCore::GenericDefault(CWnd* wnd, UINT m, WPARAM w, LPARAM l) {
  HWND h = wnd->m_hWnd;
  WindowRecord* rec = Find(h);
  if (!rec) return 0;
  switch (m) {
    case WM_NCCREATE: return TRUE;
    case WM_NCCALCSIZE: {
      auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(l);
      if (!p) return 0;
      CRect in = Insets(rec->style, rec->exStyle);
      CRect& r = *reinterpret_cast<CRect*>(&p->rgrc[0]);
      r.DeflateRect(in.left, in.top, in.right, in.bottom);
      // A window smaller than its own frame gets an empty client area instead of an inverted one.
      if (r.right < r.left) r.right = r.left;
      if (r.bottom < r.top) r.bottom = r.top;
      return 0;
    }
    case WM_NCHITTEST: {
      CPoint p(GET_X_LPARAM(l), GET_Y_LPARAM(l));
      CPoint o = ScreenOrigin(rec);
      CPoint wp(p.x - o.x, p.y - o.y);
      CRect wr(0, 0, rec->rect.Width(), rec->rect.Height());
      // The tests run from the most to the least specific, in window coordinates: outside the
      // rectangle or the window region, client area, scroll bars, sizing border, caption, and what
      // remains of the frame.
      if (!wr.PtInRect(wp)) return HTNOWHERE;
      if (rec->region && GdiIsValid(rec->region) && !rec->region->region.contains(QPoint(wp.x, wp.y))) return HTNOWHERE;
      if (rec->client.PtInRect(wp)) return HTCLIENT;
      CRect in = Insets(rec->style, rec->exStyle);
      if (rec->style & WS_VSCROLL) {
        CRect vs(rec->client.right, rec->client.top, rec->client.right + GetSystemMetrics(SM_CXVSCROLL), rec->client.bottom);
        if (vs.PtInRect(wp)) return HTVSCROLL;
      }
      if (rec->style & WS_HSCROLL) {
        CRect hs(rec->client.left, rec->client.bottom, rec->client.right, rec->client.bottom + GetSystemMetrics(SM_CYHSCROLL));
        if (hs.PtInRect(wp)) return HTHSCROLL;
      }
      if (rec->style & WS_THICKFRAME) {
        int f = GetSystemMetrics(SM_CXFRAME);
        bool left = wp.x < f, right = wp.x >= wr.right - f, top = wp.y < f, bottom = wp.y >= wr.bottom - f;
        // Corners are tested before edges, since a corner point satisfies both edge tests. With a
        // border of 4, (2, 2) is the top-left corner and (2, 100) the left edge.
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
      }
      if ((rec->style & WS_CAPTION) == WS_CAPTION && wp.y < in.top) {
        int b = in.left;
        if (wp.y >= b) return HTCAPTION;
      }
      return (rec->style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) ? HTBORDER : HTNOWHERE;
    }
    case WM_NCPAINT:
      DrawDefaultFrame(wnd);
      return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_ERASEBKGND: {
      HBRUSH brush = rec->classBrush;
      // Without a usable class brush nothing is drawn, and 0 tells the sender that the background
      // was not erased.
      if (!brush || !GdiIsValid(brush)) return 0;
      CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(w));
      if (!dc) return 0;
      CRect r(0, 0, rec->client.Width(), rec->client.Height());
      dc->FillRect(&r, CBrush::FromHandle(brush));
      return 1;
    }
    case WM_PAINT: {
      // Constructing and destroying the paint DC is the whole default paint; nothing is drawn.
      CPaintDC dc(wnd);
      return 0;
    }
    case WM_CLOSE:
      wnd->DestroyWindow();
      return 0;
    case WM_SETTEXT: {
      // A null pointer sets an empty text.
      rec->text = l ? reinterpret_cast<const char*>(l) : "";
      if (!rec->child && rec->widget) rec->widget->setWindowTitle(QString::fromUtf8(rec->text.c_str()));
      if ((rec->style & WS_CAPTION) == WS_CAPTION && rec->widget && rec->widget->isVisible())
        Send(h, WM_NCPAINT, 1, 0);
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buf = reinterpret_cast<char*>(l);
      if (!buf || w == 0) return 0;
      CopyTextBounded(buf, w, rec->text);
      return static_cast<LRESULT>(std::strlen(buf));
    }
    // Counts the bytes of the UTF-8 text without a terminating zero, so a buffer for WM_GETTEXT
    // needs one more.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(rec->text.size());
    case WM_SETFONT:
      rec->font = reinterpret_cast<HFONT>(w);
      if (LOWORD(static_cast<DWORD>(l))) wnd->Invalidate();
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(rec->font);
    case WM_SETICON: {
      int which = w == ICON_BIG ? 1 : 0;
      HICON old = rec->icons[which];
      rec->icons[which] = reinterpret_cast<HICON>(l);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(rec->icons[w == ICON_BIG ? 1 : 0]);
    case WM_SETCURSOR: {
      if (rec->child && Find(rec->parent)) {
        // The parents are asked first, from the outermost inwards, and one that returns TRUE has
        // set the cursor itself. A parent reached this way finds another window's handle in w and,
        // by default, returns FALSE without touching the cursor.
        if (Send(rec->parent, WM_SETCURSOR, w, l)) return TRUE;
      }
      if (reinterpret_cast<HWND>(w) != h) return FALSE;
      // Read as a signed 16-bit number because some hit-test codes are negative.
      int hit = static_cast<SHORT>(LOWORD(static_cast<DWORD>(l)));
      int cursor = IDC_ARROW;
      switch (hit) {
        case HTLEFT: case HTRIGHT: cursor = IDC_SIZEWE; break;
        case HTTOP: case HTBOTTOM: cursor = IDC_SIZENS; break;
        case HTTOPLEFT: case HTBOTTOMRIGHT: cursor = IDC_SIZENWSE; break;
        case HTTOPRIGHT: case HTBOTTOMLEFT: cursor = IDC_SIZENESW; break;
        default: break;
      }
      if (hit == HTCLIENT && rec->classCursor) SetCursor(rec->classCursor);
      else SetCursor(LoadCursor(nullptr, cursor));
      return FALSE;
    }
    case WM_RBUTTONUP: {
      // The right button's release asks the window for its context menu, at the pointer's screen
      // position (a child without a menu passes the request to its parent).
      const CPoint o = ClientScreenOrigin(rec);
      // The release is in client coordinates and WM_CONTEXTMENU wants screen ones, so the client
      // origin is added.
      Send(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h),
           MAKELPARAM(GET_X_LPARAM(l) + o.x, GET_Y_LPARAM(l) + o.y));
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
      // An unhandled wheel turn or menu request climbs one parent at a time until a window handles
      // it, and ends at the top-level window. The parameters are passed on unchanged, which works
      // because both messages carry screen coordinates.
      if (rec->child && Find(rec->parent)) return Send(rec->parent, m, w, l);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (static_cast<int>(w) == HTCAPTION) BeginMoveLoop(h);
      else if (static_cast<int>(w) >= HTLEFT && static_cast<int>(w) <= HTBOTTOMRIGHT && (rec->style & WS_THICKFRAME))
        BeginSizeLoop(h, static_cast<int>(w));
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<int>(w) == HTCAPTION && (rec->style & WS_MAXIMIZEBOX))
        wnd->ShowWindow(rec->showState == 2 ? SW_RESTORE : SW_MAXIMIZE);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system and have to be masked
      // off before the comparison.
      switch (w & 0xFFF0) {
        case SC_CLOSE: Send(h, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: wnd->ShowWindow(SW_MINIMIZE); break;
        case SC_MAXIMIZE: wnd->ShowWindow(SW_MAXIMIZE); break;
        case SC_RESTORE: wnd->ShowWindow(SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_ACTIVATE:
      // The high word is non-zero for a minimised window, which should not take the keyboard.
      if (LOWORD(static_cast<DWORD>(w)) != WA_INACTIVE && !HIWORD(static_cast<DWORD>(w))) {
        bool inside = false;
        // Climbs from the focused window to its top-level window. If that passes through this one,
        // the focus is already inside and stays on its control; taking it would move the keyboard
        // from a field to the window around it.
        for (WindowRecord* f = Find(g_focus); f; f = f->child ? Find(f->parent) : nullptr) {
          if (f->id == rec->id) { inside = true; break; }
          if (!f->child) break;
        }
        if (!inside) ::SetFocus(h);
      }
      return 0;
    case WM_MOUSEACTIVATE:
      // The parent decides first; a parent that does not care leaves it to the child.
      if (rec->child && Find(rec->parent)) {
        if (LRESULT r = Send(rec->parent, m, w, l)) return r;
      }
      return MA_ACTIVATE;
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: {
      CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(w));
      // Edit fields and list boxes use the window colour and the other controls the button face.
      // The text background in the DC and the returned brush must match, or the text would stand
      // on a patch of another colour.
      bool window = m == WM_CTLCOLOREDIT || m == WM_CTLCOLORLISTBOX;
      if (dc) {
        dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        dc->SetBkColor(GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
      }
      return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    default:
      return 0;
  }
}

// The last step of destroying a window: it removes every shared entry that names the handle,
// detaches the widget and the C++ object, and then lets the object go at once or puts it on hold.
// What is still needed is copied out first, because erasing the record frees it.
void WindowCore::Finalize(CWnd* wnd) {
  HWND h = wnd->m_hWnd;
  WindowRecord* rec = Find(h);
  if (!rec) return;
  bool owns = rec->ownsObject;
  const size_t hold = rec->holdBelow;
  QPointer<CWndWidget> widget = rec->widget;
  for (HICON icon : rec->icons) (void)icon;
  if (rec->region) DeleteObject(rec->region);
  {
    // IsWindow may look into g_windows from another thread, so the erase happens under the lock.
    std::lock_guard<std::mutex> lock(g_registryLock);
    g_zOrder.erase(std::remove(g_zOrder.begin(), g_zOrder.end(), rec->id), g_zOrder.end());
    g_windows.erase(rec->id);
  }
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [h](const TimerRecord& t) { return t.hwnd == h; }),
                 g_timers.end());
  g_hotKeys.erase(std::remove_if(g_hotKeys.begin(), g_hotKeys.end(), [h](const HotKey& k) { return k.hwnd == h; }),
                  g_hotKeys.end());
  if (g_focus == h) g_focus = nullptr;
  if (g_active == h) g_active = nullptr;
  if (g_hoverWindow == h) g_hoverWindow = nullptr;
  if (g_move.hwnd == h) g_move.active = false;
  if (widget) {
    // With id 0, which Find answers with null, events that Qt still delivers to the widget find no
    // window. The widget is deleted later and not here, because this code may be running inside
    // one of its own event handlers.
    widget->m_id = 0;
    widget->hide();
    widget->deleteLater();
  }
  wnd->m_hWnd = nullptr;
  // A handler of this window, or of one inside it, waits in a nested loop (a box or a modal dialog
  // it opened, a menu) and goes on with the object once that loop returns: the object is let go
  // when that handler has returned.
  if (hold != WindowRecord::kNoHold && hold < g_msgStack.size()) {
    g_heldFinals.push_back(HeldFinal{wnd, owns, hold});
    return;
  }
  // The delete comes last and applies just to objects owned by the layer; for the others
  // PostNcDestroy is the point at which the object may release itself, so it is not touched after
  // that.
  wnd->PostNcDestroy();
  if (owns) delete wnd;
}

// Makes the layer delete the object once its window is gone, so the object must have been created
// with new and must not be deleted by anyone else. An unknown handle is ignored.
void AfxSetOwnedByLayer(HWND hwnd) {
  if (WindowRecord* rec = Find(hwnd)) rec->ownsObject = true;
}

// Runs pre-translation alone, for a caller that delivers the message itself. A missing time or
// position is filled into the caller's message, and changes made by the handlers stay in it. TRUE
// means the message was consumed and must not be delivered.
BOOL AfxPreTranslateInput(MSG* msg) {
  if (!msg || !Find(msg->hwnd)) return FALSE;
  if (!msg->time) msg->time = Clock()->NowMs();
  if (msg->pt.x == 0 && msg->pt.y == 0) msg->pt = g_cursorPos;
  WindowCore::PushMessage(*msg);
  BOOL eaten = WindowCore::WalkPreTranslate(msg);
  WindowCore::PopMessage();
  return eaten;
}
