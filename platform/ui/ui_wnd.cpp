#include "ui_wnd.h"

#include <strings.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "ui_app.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_icon.h"
#include "ui_internal.h"
#include "ui_menu.h"
#include "ui_video_layer.h"

#if defined(__SANITIZE_THREAD__)
#define CONFDESK_UI_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CONFDESK_UI_TSAN 1
#endif
#endif
#if defined(CONFDESK_UI_TSAN)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

class CWndWidget;

// ================================================================================================
// Window records and the handle registry
// ================================================================================================

struct WindowRecord {
  uint32_t id = 0;
  CWnd* object = nullptr;
  bool ownsObject = false;
  QPointer<CWndWidget> widget;
  HWND parent = nullptr;  // parent of a child window, owner of a pop-up
  bool child = false;
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT ctrlId = 0;
  UINT classStyle = CS_DBLCLKS;
  HCURSOR classCursor = nullptr;
  HBRUSH classBrush = nullptr;
  std::unique_ptr<CWindowClassProc> proc;
  std::string text;
  std::string className;  // as given at creation ("" for none)
  HFONT font = nullptr;
  HICON icons[2] = {nullptr, nullptr};
  CRect rect;    // parent's client coordinates (child) or screen coordinates (top-level)
  CRect client;  // client area relative to the window's top-left corner
  CSize clientCopy;  // client size for other threads, under g_registryLock
  std::shared_ptr<QImage> store;
  QRegion update;  // client coordinates
  bool erase = false;
  bool paintQueued = false;
  int showState = 0;  // 0 normal, 1 minimised, 2 maximised
  CRect normalRect;
  HRGN region = nullptr;
  bool trackLeave = false;
  bool trackHover = false;
  DWORD hoverDue = 0;
  DWORD hoverTime = 400;
  CPoint hoverPoint;
  QEventLoop* modalLoop = nullptr;
  int modalResult = 0;
  bool destroying = false;
};

struct TimerRecord {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period = 0;
  DWORD due = 0;
  bool queued = false;
  uint64_t generation = 0;
};

struct HotKey {
  HWND hwnd;
  int id;
  UINT modifiers;
  UINT vk;
};

// Defined with the tooltip control: feeds the application's tooltip for windows that enabled it.
void FilterToolTipMessage(const MSG* msg);

namespace {

std::mutex g_registryLock;  // guards g_windows for IsWindow from other threads
// Never destroyed: windows destroyed during exit still find the registry.
auto& g_windows = *new std::map<uint32_t, std::unique_ptr<WindowRecord>>;
uint32_t g_nextId = 0x100;
auto& g_zOrder = *new std::vector<uint32_t>;  // top-level windows, bottom first
auto& g_msgStack = *new std::vector<MSG>;
auto& g_timers = *new std::vector<TimerRecord>;
uint64_t g_timerGeneration = 0;
auto& g_hotKeys = *new std::vector<HotKey>;
HWND g_capture = nullptr;
HWND g_focus = nullptr;
HWND g_active = nullptr;
HWND g_hoverWindow = nullptr;  // window that received the last uncaptured pointer message
CPoint g_cursorPos;
std::set<int> g_keysDown;
// The buttons held at the last mouse event the layer delivered (GetKeyState follows them as it
// follows the message stream).
Qt::MouseButtons g_mouseButtons = Qt::NoButton;
IClock* g_clock = nullptr;
QObject* g_dispatcher = nullptr;
QTimer* g_realTimer = nullptr;
QThread* g_uiThread = nullptr;
// The idle pass: due once a queued message was handled, run when the queue has emptied.
bool g_idleDue = true;
bool g_inIdle = false;
LONG g_idleCount = 0;

struct MoveLoop {
  bool active = false;
  HWND hwnd = nullptr;
  CPoint startCursor;
  CRect startRect;
} g_move;

uint32_t Id(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
HWND Handle(uint32_t id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id)); }

WindowRecord* Find(HWND h) {
  if (!h) return nullptr;
  auto it = g_windows.find(Id(h));
  return it == g_windows.end() ? nullptr : it->second.get();
}

IClock* Clock() { return g_clock ? g_clock : &CSystemClock::Instance(); }
bool OnUiThread() { return !g_uiThread || QThread::currentThread() == g_uiThread; }

enum EventTypes {
  kPostedMessage = QEvent::User + 101,
  kPaintRequest,
  kTimerFire,
};

// An event handed to the UI thread through Qt's posted-event queue. Qt's queue lock is not
// visible to ThreadSanitizer, so under it the hand-over is marked by hand: the poster releases
// the event once built, and the UI thread acquires it before it first reads or deletes it.
void MarkEventPosted([[maybe_unused]] QEvent* e) {
#if defined(CONFDESK_UI_TSAN)
  __tsan_release(e);
#endif
}
void MarkEventReceived([[maybe_unused]] QEvent* e) {
#if defined(CONFDESK_UI_TSAN)
  __tsan_acquire(e);
#endif
}

struct PostedMessageEvent : QEvent {
  explicit PostedMessageEvent(const MSG& m) : QEvent(static_cast<QEvent::Type>(kPostedMessage)), msg(m) {}
  // Also reached when Qt drops an event it never delivered (its receiver went first).
  ~PostedMessageEvent() override { MarkEventReceived(this); }
  MSG msg;
};
struct PaintRequestEvent : QEvent {
  explicit PaintRequestEvent(uint32_t i) : QEvent(static_cast<QEvent::Type>(kPaintRequest)), id(i) {}
  uint32_t id;
};
struct TimerFireEvent : QEvent {
  TimerFireEvent(HWND h, UINT_PTR t, uint64_t g)
      : QEvent(static_cast<QEvent::Type>(kTimerFire)), hwnd(h), timer(t), generation(g) {}
  HWND hwnd;
  UINT_PTR timer;
  uint64_t generation;
};

}  // namespace

// ================================================================================================
// Window classes
// ================================================================================================

namespace {
std::vector<WindowClassInfo>& Classes() {
  static auto* classes = new std::vector<WindowClassInfo>;
  return *classes;
}
}  // namespace

void RegisterWindowClass(const WindowClassInfo& info) {
  auto& c = Classes();
  for (auto& existing : c) {
    if (strcasecmp(existing.name.c_str(), info.name.c_str()) == 0) {
      existing = info;
      return;
    }
  }
  c.push_back(info);
}

const WindowClassInfo* FindWindowClass(const char* name) {
  if (!name) return nullptr;
  for (auto& existing : Classes()) {
    if (strcasecmp(existing.name.c_str(), name) == 0) return &existing;
  }
  return nullptr;
}

const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON) {
  static std::vector<std::unique_ptr<std::string>> names;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Afx:%x:%p:%p", classStyle, static_cast<void*>(cursor), static_cast<void*>(background));
  if (const WindowClassInfo* existing = FindWindowClass(buf)) return existing->name.c_str();
  WindowClassInfo info;
  info.name = buf;
  info.style = classStyle;
  info.cursor = cursor;
  info.background = background;
  RegisterWindowClass(info);
  return FindWindowClass(buf)->name.c_str();
}

// ================================================================================================
// Core operations shared by the widget, the dispatcher and CWnd
// ================================================================================================

struct WindowCore {
  static LRESULT Send(HWND h, UINT m, WPARAM w, LPARAM l);
  static void DispatchQueued(MSG msg);
  static BOOL WalkPreTranslate(MSG* msg);
  static CPoint ScreenOrigin(const WindowRecord* rec);
  static CPoint ClientScreenOrigin(const WindowRecord* rec);
  static void ApplyGeometry(WindowRecord* rec, const CRect& rect);
  static void RecalcClient(WindowRecord* rec, const CRect& proposed, bool calcValid);
  static void PlaceWidget(WindowRecord* rec);
  static void SchedulePaint(WindowRecord* rec);
  static void RunPaintCycle(HWND h);
  static void FlushPaints(HWND h);
  static std::vector<HWND> Children(HWND h);
  static void OnMouse(uint32_t id, QMouseEvent* e, int kind);
  static void OnWheel(uint32_t id, QWheelEvent* e);
  static void OnKey(uint32_t id, QKeyEvent* e, bool down);
  static void OnLeave(uint32_t id);
  static void FireLeave(HWND h);
  static void Finalize(CWnd* wnd);
  static bool EnabledForInput(HWND h);
  static LRESULT GenericDefault(CWnd* wnd, UINT m, WPARAM w, LPARAM l);
  static void DrawDefaultFrame(CWnd* wnd);
  static CRect Insets(DWORD style, DWORD exStyle);
  static void ScheduleRealTimer();
  static void BeginMoveLoop(HWND h);
  static void SetActive(HWND h);
  static void SetCursorWindow(HWND h);
  static void RunIdle(bool force);
};

// The widget of one window: presents the backing store and turns Qt input into messages.
class CWndWidget : public QWidget {
 public:
  CWndWidget(uint32_t id, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_id(id) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
  }
  uint32_t m_id;

 protected:
  void paintEvent(QPaintEvent* e) override {
    WindowRecord* rec = Find(Handle(m_id));
    if (!rec) return;
    if (!rec->update.isEmpty()) WindowCore::RunPaintCycle(Handle(m_id));
    rec = Find(Handle(m_id));
    if (!rec || !rec->store) return;
    QPainter p(this);
    // The window's own paint where no video picture covers it, then the video layers over it;
    // child widgets are painted over both.
    const QRegion own = e->region() - ui_internal::VideoLayersCover(Handle(m_id), QPoint(rec->client.left, rec->client.top));
    for (const QRect& r : own) p.drawImage(r, *rec->store, r);
    ui_internal::PaintVideoLayers(Handle(m_id), p, QPoint(rec->client.left, rec->client.top));
  }
  void mousePressEvent(QMouseEvent* e) override { WindowCore::OnMouse(m_id, e, 0); e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { WindowCore::OnMouse(m_id, e, 1); e->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { WindowCore::OnMouse(m_id, e, 2); e->accept(); }
  void mouseMoveEvent(QMouseEvent* e) override { WindowCore::OnMouse(m_id, e, 3); e->accept(); }
  void wheelEvent(QWheelEvent* e) override { WindowCore::OnWheel(m_id, e); e->accept(); }
  void keyPressEvent(QKeyEvent* e) override { WindowCore::OnKey(m_id, e, true); e->accept(); }
  void keyReleaseEvent(QKeyEvent* e) override { WindowCore::OnKey(m_id, e, false); e->accept(); }
  void leaveEvent(QEvent*) override { WindowCore::OnLeave(m_id); }
  void focusInEvent(QFocusEvent*) override {
    HWND h = Handle(m_id);
    if (g_focus != h && Find(h)) ::SetFocus(h);
  }
  void moveEvent(QMoveEvent*) override {
    // A window manager moved a top-level window: keep the record and tell the window.
    WindowRecord* rec = Find(Handle(m_id));
    if (!rec || rec->child || !isWindow() || !isVisible()) return;
    QPoint p = pos();
    if (p.x() == rec->rect.left && p.y() == rec->rect.top) return;
    rec->rect.MoveToXY(p.x(), p.y());
    CPoint c = WindowCore::ClientScreenOrigin(rec);
    WindowCore::Send(Handle(m_id), WM_MOVE, 0, MAKELPARAM(c.x, c.y));
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (Find(Handle(m_id))) ::PostMessage(Handle(m_id), WM_SYSCOMMAND, SC_CLOSE, 0);
  }
};

// WM_QUIT ends the program's main loop only. The main loop is the outermost one; while a modal
// loop runs inside it (a dialog, a message box, a menu) the quit waits for it to end, so a message
// box shown as the main window goes still shows. With no main loop running (no loop at all, or a
// RunModalLoop outermost) there is nothing to end.
static constexpr int kQuitRetryMs = 50;
static int g_modalLoops = 0;  // RunModalLoop calls running now

static void DeliverQuit(int exitCode) {
  const int level = QThread::currentThread()->loopLevel();
  if (level == 0 || (level == 1 && g_modalLoops > 0)) return;
  if (level == 1) {
    QCoreApplication::exit(exitCode);
    return;
  }
  QTimer::singleShot(kQuitRetryMs, [exitCode] { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); });
}

// Receives posted messages, paint requests and timer firings on the UI thread.
class CMessageDispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    MarkEventReceived(e);
    switch (static_cast<int>(e->type())) {
      case kPostedMessage: {
        MSG msg = static_cast<PostedMessageEvent*>(e)->msg;
        if (msg.message == WM_QUIT) {
          DeliverQuit(static_cast<int>(msg.wParam));
          return true;
        }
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
          rec->paintQueued = false;
          if (rec->widget && rec->widget->isVisible()) WindowCore::RunPaintCycle(h);
        }
        return true;
      }
      case kTimerFire: {
        auto* t = static_cast<TimerFireEvent*>(e);
        for (auto& timer : g_timers) {
          if (timer.hwnd == t->hwnd && timer.id == t->timer && timer.generation == t->generation) {
            timer.queued = false;
            // Arms the real timer again for this timer's next period (the run that queued it
            // left it out).
            WindowCore::ScheduleRealTimer();
            MSG msg;
            msg.hwnd = t->hwnd;
            msg.message = WM_TIMER;
            msg.wParam = t->timer;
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
};

// Application-wide shortcuts registered with RegisterHotKey: seen before any widget gets the key.
class CHotKeyFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* e) override;
};

namespace {

}  // namespace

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

UINT ModsOf(Qt::KeyboardModifiers m) {
  UINT r = 0;
  if (m & Qt::AltModifier) r |= MOD_ALT;
  if (m & Qt::ControlModifier) r |= MOD_CONTROL;
  if (m & Qt::ShiftModifier) r |= MOD_SHIFT;
  if (m & Qt::MetaModifier) r |= MOD_WIN;
  return r;
}

UINT MkFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  UINT r = 0;
  if (b & Qt::LeftButton) r |= MK_LBUTTON;
  if (b & Qt::RightButton) r |= MK_RBUTTON;
  if (b & Qt::MiddleButton) r |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) r |= MK_SHIFT;
  if (m & Qt::ControlModifier) r |= MK_CONTROL;
  return r;
}

}  // namespace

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

LRESULT WindowCore::Send(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (!OnUiThread()) {
    // A window's procedure runs on the UI thread only: a send from another thread waits for it.
    LRESULT result = 0;
    if (!g_dispatcher) return 0;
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
  g_msgStack.push_back(msg);
  LRESULT r = obj->WindowProc(m, w, l);
  g_msgStack.pop_back();
  return r;
}

BOOL WindowCore::WalkPreTranslate(MSG* msg) {
  HWND h = msg->hwnd;
  while (h) {
    WindowRecord* rec = Find(h);
    if (!rec) break;
    if (rec->object && rec->object->PreTranslateMessage(msg)) return TRUE;
    rec = Find(h);
    if (!rec || !rec->child) break;
    h = rec->parent;
  }
  if (CWinApp* app = AfxGetApp()) {
    if (app->PreTranslateMessage(msg)) return TRUE;
  }
  return FALSE;
}

void WindowCore::DispatchQueued(MSG msg) {
  g_idleDue = true;
  if (!msg.time) msg.time = Clock()->NowMs();
  if (msg.pt.x == 0 && msg.pt.y == 0) msg.pt = g_cursorPos;
  FilterToolTipMessage(&msg);
  if (!Find(msg.hwnd)) return;
  g_msgStack.push_back(msg);
  BOOL eaten = WalkPreTranslate(&msg);
  g_msgStack.pop_back();
  if (eaten || !Find(msg.hwnd)) return;
  WindowRecord* rec = Find(msg.hwnd);
  CWnd* obj = rec->object;
  g_msgStack.push_back(msg);
  obj->WindowProc(msg.message, msg.wParam, msg.lParam);
  g_msgStack.pop_back();
}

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

std::vector<HWND> WindowCore::Children(HWND h) {
  std::vector<HWND> out;
  for (auto& [id, rec] : g_windows)
    if (rec->child && rec->parent == h) out.push_back(Handle(id));
  return out;
}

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

void WindowCore::RecalcClient(WindowRecord* rec, const CRect& proposed, bool calcValid) {
  NCCALCSIZE_PARAMS params;
  params.rgrc[0] = proposed;
  params.rgrc[1] = rec->rect;
  CRect oldClient = rec->client;
  oldClient.OffsetRect(rec->rect.left, rec->rect.top);
  params.rgrc[2] = oldClient;
  Send(Handle(rec->id), WM_NCCALCSIZE, calcValid ? TRUE : FALSE, reinterpret_cast<LPARAM>(&params));
  rec = Find(Handle(rec->id));
  if (!rec) return;
  CRect c(params.rgrc[0]);
  c.OffsetRect(-proposed.left, -proposed.top);
  // The client area stays inside the window.
  c.left = std::clamp<LONG>(c.left, 0, proposed.Width());
  c.top = std::clamp<LONG>(c.top, 0, proposed.Height());
  c.right = std::clamp<LONG>(c.right, c.left, proposed.Width());
  c.bottom = std::clamp<LONG>(c.bottom, c.top, proposed.Height());
  bool originMoved = c.TopLeft() != rec->client.TopLeft();
  rec->client = c;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    rec->clientCopy = c.Size();
  }
  if (originMoved) {
    for (HWND ch : Children(Handle(rec->id)))
      if (WindowRecord* cr = Find(ch)) PlaceWidget(cr);
  }
}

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

void WindowCore::SchedulePaint(WindowRecord* rec) {
  if (!rec->paintQueued && g_dispatcher) {
    rec->paintQueued = true;
    QCoreApplication::postEvent(g_dispatcher, new PaintRequestEvent(rec->id), Qt::LowEventPriority);
  }
}

void WindowCore::RunPaintCycle(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec || rec->update.isEmpty()) return;
  if (rec->erase) {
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
  if (rec->widget) rec->widget->update();
}

void WindowCore::FlushPaints(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec) return;
  if (!rec->update.isEmpty()) RunPaintCycle(h);
  for (HWND c : Children(h)) FlushPaints(c);
}

bool WindowCore::EnabledForInput(HWND h) {
  for (WindowRecord* rec = Find(h); rec; rec = rec->child ? Find(rec->parent) : nullptr) {
    if (rec->style & WS_DISABLED) return false;
    if (!rec->child) break;
  }
  return true;
}

void WindowCore::SetCursorWindow(HWND h) { g_hoverWindow = h; }

void ApplyCursorShape(HCURSOR cursor) {
  WindowRecord* rec = Find(g_hoverWindow);
  if (!rec || !rec->widget) return;
  if (cursor && !cursor->image.isNull()) {
    // A picture cursor of the program's own: set again only when another one was shown.
    const QVariant shown = rec->widget->property("confdeskCursorId");
    if (rec->widget->cursor().shape() != Qt::BitmapCursor || !shown.isValid() || shown.toInt() != cursor->id) {
      rec->widget->setCursor(QCursor(QPixmap::fromImage(cursor->image), cursor->hotX, cursor->hotY));
      rec->widget->setProperty("confdeskCursorId", cursor->id);
    }
    return;
  }
  Qt::CursorShape shape = cursor ? static_cast<Qt::CursorShape>(cursor->shape) : Qt::BlankCursor;
  if (rec->widget->cursor().shape() != shape) rec->widget->setCursor(shape);
}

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
  if (Find(h) && (rec = Find(h))->trackLeave) FireLeave(h);
  if (g_hoverWindow == h) g_hoverWindow = nullptr;
}

void WindowCore::OnMouse(uint32_t id, QMouseEvent* e, int kind) {
  HWND target = Handle(id);
  WindowRecord* rec = Find(target);
  if (!rec) return;
  QPoint local = e->position().toPoint();
  CPoint screen = ScreenOrigin(rec) + CSize(local.x(), local.y());
  g_cursorPos = screen;
  g_mouseButtons = e->buttons();
  UINT mk = MkFlags(e->buttons(), e->modifiers());

  if (g_move.active) {
    WindowRecord* moving = Find(g_move.hwnd);
    if (!moving || kind == 1 || !(e->buttons() & Qt::LeftButton)) {
      g_move.active = false;
      if (moving) Send(g_move.hwnd, WM_EXITSIZEMOVE, 0, 0);
      return;
    }
    if (kind == 3) {
      CRect r = g_move.startRect;
      r.OffsetRect(screen.x - g_move.startCursor.x, screen.y - g_move.startCursor.y);
      CWnd* w = moving->object;
      w->SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return;
  }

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
  if (g_capture && Find(g_capture)) {
    WindowRecord* cap = Find(g_capture);
    CPoint origin = ClientScreenOrigin(cap);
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
    msg.wParam = static_cast<WPARAM>(hit);
    msg.lParam = MAKELPARAM(screen.x, screen.y);
  }
  DispatchQueued(msg);
}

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

void WindowCore::OnKey(uint32_t id, QKeyEvent* e, bool down) {
  HWND target = Handle(id);
  if (!Find(target) || !EnabledForInput(target)) return;
  UINT vk = KeyToVk(e->key());
  if (down) g_keysDown.insert(static_cast<int>(vk));
  else g_keysDown.erase(static_cast<int>(vk));
  bool alt = (e->modifiers() & Qt::AltModifier) != 0;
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
    if (cp == 0x7F) continue;
    MSG ch = msg;
    ch.message = alt ? WM_SYSCHAR : WM_CHAR;
    ch.wParam = cp;
    if (!Find(target)) return;
    DispatchQueued(ch);
  }
}

void WindowCore::SetActive(HWND h) {
  if (h == g_active) return;
  HWND old = g_active;
  g_active = h;
  if (old && Find(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
  }
  if (h && Find(h)) {
    Send(h, WM_NCACTIVATE, TRUE, 0);
    Send(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    if (WindowRecord* rec = Find(h)) {
      if (rec->widget && rec->widget->isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        rec->widget->raise();
        rec->widget->activateWindow();
      }
      auto it = std::find(g_zOrder.begin(), g_zOrder.end(), rec->id);
      if (it != g_zOrder.end()) {
        g_zOrder.erase(it);
        g_zOrder.push_back(rec->id);
      }
    }
  }
}

void WindowCore::BeginMoveLoop(HWND h) {
  WindowRecord* rec = Find(h);
  if (!rec || rec->showState == 2) return;
  if (!rec->child && rec->widget && rec->widget->windowHandle()) {
    QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
        rec->widget->windowHandle()->startSystemMove())
      return;
  }
  Send(h, WM_ENTERSIZEMOVE, 0, 0);
  g_move.active = true;
  g_move.hwnd = h;
  g_move.startCursor = g_cursorPos;
  g_move.startRect = rec->rect;
}

CRect WindowCore::Insets(DWORD style, DWORD exStyle) {
  int b = 0;
  if (style & WS_THICKFRAME) b = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) b = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER) b = GetSystemMetrics(SM_CXBORDER);
  CRect in(b, b, b, b);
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
      if (r.right < r.left) r.right = r.left;
      if (r.bottom < r.top) r.bottom = r.top;
      return 0;
    }
    case WM_NCHITTEST: {
      CPoint p(GET_X_LPARAM(l), GET_Y_LPARAM(l));
      CPoint o = ScreenOrigin(rec);
      CPoint wp(p.x - o.x, p.y - o.y);
      CRect wr(0, 0, rec->rect.Width(), rec->rect.Height());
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
      if (!brush || !GdiIsValid(brush)) return 0;
      CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(w));
      if (!dc) return 0;
      CRect r(0, 0, rec->client.Width(), rec->client.Height());
      dc->FillRect(&r, CBrush::FromHandle(brush));
      return 1;
    }
    case WM_PAINT: {
      CPaintDC dc(wnd);
      return 0;
    }
    case WM_CLOSE:
      wnd->DestroyWindow();
      return 0;
    case WM_SETTEXT: {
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
        if (Send(rec->parent, WM_SETCURSOR, w, l)) return TRUE;
      }
      if (reinterpret_cast<HWND>(w) != h) return FALSE;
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
      Send(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h),
           MAKELPARAM(GET_X_LPARAM(l) + o.x, GET_Y_LPARAM(l) + o.y));
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
      if (rec->child && Find(rec->parent)) return Send(rec->parent, m, w, l);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (static_cast<int>(w) == HTCAPTION) BeginMoveLoop(h);
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<int>(w) == HTCAPTION && (rec->style & WS_MAXIMIZEBOX))
        wnd->ShowWindow(rec->showState == 2 ? SW_RESTORE : SW_MAXIMIZE);
      return 0;
    case WM_SYSCOMMAND:
      switch (w & 0xFFF0) {
        case SC_CLOSE: Send(h, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: wnd->ShowWindow(SW_MINIMIZE); break;
        case SC_MAXIMIZE: wnd->ShowWindow(SW_MAXIMIZE); break;
        case SC_RESTORE: wnd->ShowWindow(SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(static_cast<DWORD>(w)) != WA_INACTIVE && !HIWORD(static_cast<DWORD>(w))) {
        bool inside = false;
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

void WindowCore::Finalize(CWnd* wnd) {
  HWND h = wnd->m_hWnd;
  WindowRecord* rec = Find(h);
  if (!rec) return;
  bool owns = rec->ownsObject;
  QPointer<CWndWidget> widget = rec->widget;
  for (HICON icon : rec->icons) (void)icon;
  if (rec->region) DeleteObject(rec->region);
  {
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
    widget->m_id = 0;
    widget->hide();
    widget->deleteLater();
  }
  wnd->m_hWnd = nullptr;
  wnd->PostNcDestroy();
  if (owns) delete wnd;
}

void AfxSetOwnedByLayer(HWND hwnd) {
  if (WindowRecord* rec = Find(hwnd)) rec->ownsObject = true;
}

BOOL AfxPreTranslateInput(MSG* msg) {
  if (!msg || !Find(msg->hwnd)) return FALSE;
  if (!msg->time) msg->time = Clock()->NowMs();
  if (msg->pt.x == 0 && msg->pt.y == 0) msg->pt = g_cursorPos;
  g_msgStack.push_back(*msg);
  BOOL eaten = WindowCore::WalkPreTranslate(msg);
  g_msgStack.pop_back();
  return eaten;
}

// ================================================================================================
// Handle functions
// ================================================================================================

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  std::lock_guard<std::mutex> lock(g_registryLock);
  return g_windows.count(Id(hwnd)) ? TRUE : FALSE;
}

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

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!g_dispatcher) return FALSE;
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  auto* event = new PostedMessageEvent(msg);
  MarkEventPosted(event);
  QCoreApplication::postEvent(g_dispatcher, event);
  return TRUE;
}

extern "C" BOOL Ui_PostMessage(uint32_t hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessage(NumberToHandle(hwnd), message, wParam, lParam);
}

void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  auto invalidate = [hwnd, erase](const RECT* r) {
    if (CWnd* wnd = Find(hwnd) ? CWnd::FromHandle(hwnd) : nullptr) wnd->InvalidateRect(r, erase);
  };
  if (OnUiThread()) {
    invalidate(rect);
    return TRUE;
  }
  if (!g_dispatcher) return FALSE;
  const bool whole = rect == nullptr;
  const RECT copy = rect ? *rect : RECT{0, 0, 0, 0};
  QMetaObject::invokeMethod(g_dispatcher, [invalidate, whole, copy] { invalidate(whole ? nullptr : &copy); },
                            Qt::QueuedConnection);
  return TRUE;
}

HWND SetCapture(HWND hwnd) {
  HWND old = g_capture;
  if (hwnd && !Find(hwnd)) return old;
  g_capture = hwnd;
  if (old && old != hwnd && Find(old)) WindowCore::Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old = g_capture;
  g_capture = nullptr;
  if (old && Find(old)) WindowCore::Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return Find(g_capture) ? g_capture : nullptr; }

HWND SetFocus(HWND hwnd) {
  HWND old = Find(g_focus) ? g_focus : nullptr;
  if (hwnd == old) return old;
  if (hwnd && (!Find(hwnd) || !WindowCore::EnabledForInput(hwnd))) return nullptr;
  g_focus = hwnd;
  if (old) WindowCore::Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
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

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowRecord* rec = Find(hwnd);
  if (!rec) return FALSE;
  BOOL wasDisabled = (rec->style & WS_DISABLED) ? TRUE : FALSE;
  if (static_cast<bool>(enable) == !wasDisabled) return wasDisabled;
  if (enable) rec->style &= ~WS_DISABLED;
  else rec->style |= WS_DISABLED;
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
  for (uint32_t id : order) {
    if (Find(Handle(id)) && !proc(Handle(id), param)) return FALSE;
  }
  return TRUE;
}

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
  const int n = std::min<int>(size - 1, int(rec->className.size()));
  std::memcpy(buffer, rec->className.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

HWND WindowFromPoint(POINT p) {
  for (auto it = g_zOrder.rbegin(); it != g_zOrder.rend(); ++it) {
    WindowRecord* rec = Find(Handle(*it));
    if (!rec || !(rec->style & WS_VISIBLE) || rec->showState == 1) continue;
    CRect r(WindowCore::ScreenOrigin(rec), rec->rect.Size());
    if (!r.PtInRect(p)) continue;
    if (rec->region && GdiIsValid(rec->region) && !rec->region->region.contains(QPoint(p.x - r.left, p.y - r.top)))
      continue;
    HWND found = Handle(*it);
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
  if ((rec = Find(tme->hwndTrack)) && (tme->dwFlags & TME_HOVER)) {
    rec->trackHover = true;
    rec->hoverTime = tme->dwHoverTime == HOVER_DEFAULT || tme->dwHoverTime == 0 ? 400 : tme->dwHoverTime;
    rec->hoverDue = Clock()->NowMs() + rec->hoverTime;
    CPoint origin = WindowCore::ClientScreenOrigin(rec);
    rec->hoverPoint = CPoint(g_cursorPos.x - origin.x, g_cursorPos.y - origin.y);
    WindowCore::ScheduleRealTimer();
  }
  return TRUE;
}

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  for (const HotKey& k : g_hotKeys)
    if (k.modifiers == modifiers && k.vk == vk) return FALSE;
  g_hotKeys.push_back(HotKey{hwnd, id, modifiers, vk});
  return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
  auto before = g_hotKeys.size();
  g_hotKeys.erase(std::remove_if(g_hotKeys.begin(), g_hotKeys.end(),
                                 [&](const HotKey& k) { return k.hwnd == hwnd && k.id == id; }),
                  g_hotKeys.end());
  return before != g_hotKeys.size();
}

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
  return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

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

DWORD GetMessagePos() {
  POINT p = g_msgStack.empty() ? g_cursorPos : g_msgStack.back().pt;
  return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

LONG GetMessageTime() { return static_cast<LONG>(g_msgStack.empty() ? Clock()->NowMs() : g_msgStack.back().time); }

BOOL MessageBeep(UINT) {
  QApplication::beep();
  return TRUE;
}

// ================================================================================================
// Timers and the clock
// ================================================================================================

void WindowCore::ScheduleRealTimer() {
  if (!g_realTimer || g_clock != &CSystemClock::Instance()) return;
  DWORD now = Clock()->NowMs();
  int64_t next = -1;
  auto consider = [&](DWORD due) {
    int64_t d = static_cast<int32_t>(due - now);
    if (d < 0) d = 0;
    if (next < 0 || d < next) next = d;
  };
  for (const auto& t : g_timers)
    if (!t.queued) consider(t.due);
  for (auto& [id, rec] : g_windows)
    if (rec->trackHover) consider(rec->hoverDue);
  if (next < 0) g_realTimer->stop();
  else g_realTimer->start(static_cast<int>(next));
}

void UiRunDueTimers() {
  DWORD now = Clock()->NowMs();
  for (auto& t : g_timers) {
    if (t.queued || static_cast<int32_t>(now - t.due) < 0) continue;
    // One WM_TIMER however many periods went by; the next one is a period from now.
    t.queued = true;
    t.due = now + t.period;
    if (g_dispatcher) QCoreApplication::postEvent(g_dispatcher, new TimerFireEvent(t.hwnd, t.id, t.generation), Qt::LowEventPriority);
  }
  for (auto& [id, rec] : g_windows) {
    if (rec->trackHover && static_cast<int32_t>(now - rec->hoverDue) >= 0) {
      rec->trackHover = false;
      UINT mk = MkFlags(QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers());
      PostMessage(Handle(id), WM_MOUSEHOVER, mk, MAKELPARAM(rec->hoverPoint.x, rec->hoverPoint.y));
    }
  }
  WindowCore::ScheduleRealTimer();
}

void UiSetClock(IClock* clock) {
  g_clock = clock ? clock : &CSystemClock::Instance();
  DWORD now = g_clock->NowMs();
  for (auto& t : g_timers) t.due = now + t.period;
  if (g_realTimer) g_realTimer->stop();
  WindowCore::ScheduleRealTimer();
}

IClock* UiGetClock() { return Clock(); }

// ================================================================================================
// Layer start-up, pumping, rendering
// ================================================================================================

void UiInitialize() {
  if (g_dispatcher || !QCoreApplication::instance()) return;
  g_uiThread = QThread::currentThread();
  g_dispatcher = new CMessageDispatcher;
  g_dispatcher->setParent(QCoreApplication::instance());
  auto* hotKeys = new CHotKeyFilter;
  hotKeys->setParent(QCoreApplication::instance());  // goes with the application
  QCoreApplication::instance()->installEventFilter(hotKeys);
  g_realTimer = new QTimer(g_dispatcher);
  g_realTimer->setSingleShot(true);
  g_realTimer->callOnTimeout([] { UiRunDueTimers(); });
  // The idle pass runs when the event loop (any nesting level) is about to wait for events.
  if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(g_uiThread))
    QObject::connect(events, &QAbstractEventDispatcher::aboutToBlock, g_dispatcher, [] { WindowCore::RunIdle(false); });
  if (!g_clock) g_clock = &CSystemClock::Instance();
  WindowCore::ScheduleRealTimer();
  // Popups that end when the user switches to another program hear it as WM_ACTIVATEAPP.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QObject::connect(gui, &QGuiApplication::applicationStateChanged, g_dispatcher,
                     [](Qt::ApplicationState state) { UiSendActivateApp(state == Qt::ApplicationActive); });
}

void UiSendActivateApp(BOOL active) {
  std::vector<HWND> tops;
  for (auto& [id, rec] : g_windows)
    if (!rec->child) tops.push_back(Handle(id));
  for (HWND h : tops)
    if (IsWindow(h)) ::SendMessage(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

bool UiIsInitialized() { return g_dispatcher != nullptr; }

void UiPump() {
  auto deliver = [] {
    for (int round = 0; round < 20; ++round) {
      UiRunDueTimers();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  };
  deliver();
  WindowCore::RunIdle(true);
  deliver();
}

void WindowCore::RunIdle(bool force) {
  if (g_inIdle || !g_dispatcher || (!force && !g_idleDue)) return;
  g_inIdle = true;
  g_idleDue = false;
  BOOL more = FALSE;
  if (CWinApp* app = AfxGetApp()) more = app->OnIdle(g_idleCount++);
  else UiSendIdleUpdates();
  if (more) {
    // Asked to be called again: once more when the loop next waits.
    g_idleDue = true;
    if (QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(g_uiThread)) events->wakeUp();
  } else {
    g_idleCount = 0;
  }
  g_inIdle = false;
}

void UiSendIdleUpdates() {
  // One snapshot of the tree; windows destroyed during the pass are skipped.
  std::map<HWND, std::vector<HWND>> children;
  std::vector<HWND> tops;
  CWnd* mainWnd = AfxGetMainWnd();
  for (auto& [id, rec] : g_windows) {
    if (rec->child) {
      children[rec->parent].push_back(Handle(id));
    } else if ((rec->style & WS_VISIBLE) && rec->object &&
               (rec->object == mainWnd || rec->object->IsFrameWnd())) {
      tops.push_back(Handle(id));
    }
  }
  std::vector<HWND> pending;
  for (HWND top : tops) {
    pending.assign(1, top);
    while (!pending.empty()) {
      HWND h = pending.back();
      pending.pop_back();
      if (!Find(h)) continue;
      WindowCore::Send(h, WM_IDLEUPDATECMDUI, TRUE, 0);
      auto it = children.find(h);
      if (it != children.end()) pending.insert(pending.end(), it->second.rbegin(), it->second.rend());
    }
  }
}

QImage GetBackingStore(CWnd* wnd) {
  if (!wnd || !Find(wnd->m_hWnd)) return QImage();
  WindowCore::FlushPaints(wnd->m_hWnd);
  WindowRecord* rec = Find(wnd->m_hWnd);
  return rec && rec->store ? rec->store->copy() : QImage();
}

QImage RenderToImage(CWnd* wnd) {
  if (!wnd || !Find(wnd->m_hWnd)) return QImage();
  WindowCore::FlushPaints(wnd->m_hWnd);
  WindowRecord* rec = Find(wnd->m_hWnd);
  if (!rec || !rec->widget) return QImage();
  QImage img = rec->widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  if (rec->region && GdiIsValid(rec->region)) {
    const QRegion& keep = rec->region->region;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (!keep.contains(QPoint(x, y))) img.setPixel(x, y, 0);
  }
  return img;
}

namespace ui_internal {

bool GetWindowSurface(HWND hwnd, WindowSurface* out) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || !rec->store) return false;
  out->image = rec->store;
  out->clientOrigin = QPoint(rec->client.left, rec->client.top);
  out->clientSize = QSize(rec->client.Width(), rec->client.Height());
  return true;
}

void PresentWindow(HWND hwnd, const QRect& windowRect) {
  WindowRecord* rec = Find(hwnd);
  if (rec && rec->widget) rec->widget->update(windowRect);
}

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
  if (m_hWnd && Find(m_hWnd) && Find(m_hWnd)->object == this) DestroyWindow();
}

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

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int cx,
                    int cy, HWND parent, UINT id, void* param) {
  return CreateEx(exStyle, className, windowName, style, CRect(x, y, x + cx, y + cy), FromHandle(parent), id, param);
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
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
  rec->style = style & ~WS_VISIBLE;
  rec->exStyle = cs.dwExStyle;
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
  WindowRecord* r = rec.get();
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    g_windows[rec->id] = std::move(rec);
    if (!child) g_zOrder.push_back(r->id);
  }
  m_hWnd = h;

  QWidget* parentWidget = parentRec ? parentRec->widget.data() : nullptr;
  Qt::WindowFlags flags = Qt::Widget;
  if (!child) {
    flags = Qt::Window | Qt::FramelessWindowHint;
    if (cs.dwExStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool | Qt::FramelessWindowHint;
    if (cs.dwExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
  }
  r->widget = new CWndWidget(r->id, parentWidget, flags);
  r->widget->hide();
  if (!child) r->widget->setWindowTitle(QString::fromUtf8(r->text.c_str()));
  if (r->proc) r->proc->Attach(this, r->widget);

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
  if (WindowCore::Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow();
    return FALSE;
  }
  if (!(r = Find(h))) return FALSE;
  WindowCore::Send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r->client.Width(), r->client.Height()));
  if (!(r = Find(h))) return FALSE;
  CPoint c = r->child ? CPoint(r->rect.left + r->client.left, r->rect.top + r->client.top)
                      : WindowCore::ClientScreenOrigin(r);
  WindowCore::Send(h, WM_MOVE, 0, MAKELPARAM(c.x, c.y));
  if (!Find(h)) return FALSE;
  if (style & WS_VISIBLE) ShowWindow(child ? SW_SHOWNA : SW_SHOW);
  return Find(h) ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
  HWND h = m_hWnd;
  WindowRecord* rec = Find(h);
  if (!rec || rec->destroying) return FALSE;
  rec->destroying = true;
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

BOOL CWnd::SubclassWindow(HWND hwnd) {
  WindowRecord* rec = Find(hwnd);
  if (!rec || m_hWnd) return FALSE;
  CWnd* old = rec->object;
  bool owned = rec->ownsObject;
  rec->object = this;
  rec->ownsObject = false;
  m_hWnd = hwnd;
  if (old && old != this) {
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

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DispatchHandlers(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return 0;
  if (rec->proc) {
    LRESULT result = 0;
    if (rec->proc->Proc(this, message, wParam, lParam, &result)) return result;
  }
  return WindowCore::GenericDefault(this, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::Default() {
  for (auto it = g_msgStack.rbegin(); it != g_msgStack.rend(); ++it) {
    if (it->hwnd == m_hWnd) return DefWindowProc(it->message, it->wParam, it->lParam);
  }
  return 0;
}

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

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  for (HWND c : WindowCore::Children(m_hWnd)) {
    ::SendMessage(c, message, wParam, lParam);
    if (deep)
      if (CWnd* w = FromHandle(c)) w->SendMessageToDescendants(message, wParam, lParam, TRUE);
  }
}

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

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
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
  if (wnd && wnd != this && m && ReflectChildNotify(wnd->m_hWnd, m->message, m->wParam, m->lParam, &r))
    return reinterpret_cast<HBRUSH>(r);
  return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
  const MSG* m = GetCurrentMessage();
  if (dis && dis->CtlType != ODT_MENU && m && ReflectChildNotify(dis->hwndItem, WM_DRAWITEM, m->wParam, m->lParam, nullptr))
    return;
  Default();
}
void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
  const MSG* m = GetCurrentMessage();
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
  WindowRecord* rec = Find(wnd->m_hWnd);
  if (!rec) return FALSE;
  DWORD old = rec->*word;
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

CWnd* CWnd::SetParent(CWnd* parent) {
  WindowRecord* rec = Find(m_hWnd);
  WindowRecord* prec = parent ? Find(parent->m_hWnd) : nullptr;
  if (!rec || (parent && !prec)) return nullptr;
  CWnd* old = FromHandle(rec->parent);
  rec->parent = parent ? parent->m_hWnd : nullptr;
  if (rec->widget) {
    Qt::WindowFlags flags = rec->child ? Qt::Widget : rec->widget->windowFlags();
    bool visible = rec->widget->isVisible();
    rec->widget->setParent(prec ? prec->widget.data() : nullptr, flags);
    WindowCore::PlaceWidget(rec);
    if (visible) rec->widget->show();
  }
  return old;
}

CWnd* CWnd::GetOwner() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec ? FromHandle(rec->parent) : nullptr;
}

CWnd* CWnd::GetTopLevelParent() const {
  WindowRecord* rec = Find(m_hWnd);
  HWND h = m_hWnd;
  while (rec && rec->child) {
    h = rec->parent;
    rec = Find(h);
  }
  return FromHandle(h);
}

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

CWnd* CWnd::GetDlgItem(int id) const {
  for (HWND c : WindowCore::Children(m_hWnd)) {
    WindowRecord* rec = Find(c);
    if (rec && static_cast<int>(static_cast<WORD>(rec->ctrlId)) == static_cast<int>(static_cast<WORD>(id)))
      return rec->object;
  }
  return nullptr;
}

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
  for (size_t n = 1; n <= count; ++n) {
    HWND h = items[previous ? (pos + count - n) % count : (pos + n) % count];
    if (isStop(h)) return FromHandle(h);
  }
  return nullptr;
}

CWnd* CWnd::GetNextDlgGroupItem(CWnd* control, BOOL previous) const {
  auto items = WindowCore::Children(m_hWnd);
  auto it = std::find(items.begin(), items.end(), control ? control->m_hWnd : nullptr);
  if (it == items.end()) return nullptr;
  // The group runs from the item with WS_GROUP up to the next one that has WS_GROUP.
  auto start = it;
  while (start != items.begin() && !(Find(*start)->style & WS_GROUP)) --start;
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
  for (WindowRecord* rec = Find(wnd->m_hWnd); rec && rec->child; rec = Find(rec->parent))
    if (rec->parent == m_hWnd) return TRUE;
  return FALSE;
}

void CWnd::SetWindowText(const char* text) { SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")); }

void CWnd::GetWindowText(CString& text) const {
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

void CWnd::ClientToScreen(POINT* p) const {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec || !p) return;
  CPoint o = WindowCore::ClientScreenOrigin(rec);
  p->x += o.x;
  p->y += o.y;
}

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
  CRect oldClient = rec->client;
  if (sized || frame) {
    WindowCore::RecalcClient(rec, newRect, true);
    if (!(rec = Find(h))) return FALSE;
  }
  WindowCore::ApplyGeometry(rec, newRect);
  bool clientMoved = rec->client.TopLeft() != oldClient.TopLeft();
  bool clientSized = rec->client.Size() != oldClient.Size();
  if (!(flags & SWP_NOZORDER) && rec->widget && QGuiApplication::platformName() != QLatin1String("offscreen")) {
    if (insertAfter == reinterpret_cast<const CWnd*>(1)) rec->widget->lower();
    else rec->widget->raise();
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
  if (!(flags & SWP_NOREDRAW) && (rec->style & WS_VISIBLE) && (sized || frame || clientSized)) {
    WindowCore::Send(h, WM_NCPAINT, 1, 0);
    if (Find(h) && (sized || clientSized)) Invalidate(TRUE);
  }
  if (!(flags & SWP_NOACTIVATE) && !rec->child && (rec->style & WS_VISIBLE)) WindowCore::SetActive(h);
  return TRUE;
}

BOOL CWnd::ShowWindow(int command) {
  HWND h = m_hWnd;
  WindowRecord* rec = Find(h);
  if (!rec) return FALSE;
  BOOL wasVisible = (rec->style & WS_VISIBLE) ? TRUE : FALSE;
  auto show = [&](bool activate) {
    if (!(rec->style & WS_VISIBLE)) {
      WindowCore::Send(h, WM_SHOWWINDOW, TRUE, 0);
      if (!(rec = Find(h))) return;
      rec->style |= WS_VISIBLE;
      if (rec->widget) rec->widget->show();
      WindowCore::Send(h, WM_NCPAINT, 1, 0);
      if (!(rec = Find(h))) return;
      Invalidate(TRUE);
    }
    if (activate && !rec->child) WindowCore::SetActive(h);
  };
  auto setState = [&](int state, const CRect& r) {
    rec->showState = state;
    CRect old = rec->rect;
    WindowCore::RecalcClient(rec, r, true);
    if (!(rec = Find(h))) return;
    WindowCore::ApplyGeometry(rec, r);
    UINT type = state == 2 ? SIZE_MAXIMIZED : state == 1 ? SIZE_MINIMIZED : SIZE_RESTORED;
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
        CRect normal = rec->normalRect;
        setState(0, normal);
        if (!(rec = Find(h))) return wasVisible;
      }
      show(true);
      break;
    case SW_MAXIMIZE: {
      if (rec->showState == 2) { show(true); break; }
      if (rec->showState == 0) rec->normalRect = rec->rect;
      MINMAXINFO mmi;
      CRect work;
      if (rec->child && Find(rec->parent)) {
        CRect pc;
        FromHandle(rec->parent)->GetClientRect(&pc);
        work = pc;
      } else {
        SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
      }
      mmi.ptMaxSize = CPoint(work.Width(), work.Height());
      mmi.ptMaxPosition = CPoint(work.left, work.top);
      mmi.ptMinTrackSize = CPoint(GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK));
      mmi.ptMaxTrackSize = CPoint(GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK));
      WindowCore::Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      if (!(rec = Find(h))) return wasVisible;
      setState(2, CRect(CPoint(mmi.ptMaxPosition), CSize(mmi.ptMaxSize.x, mmi.ptMaxSize.y)));
      if (!(rec = Find(h))) return wasVisible;
      show(true);
      break;
    }
    case SW_MINIMIZE: case SW_SHOWMINIMIZED: case SW_SHOWMINNOACTIVE: {
      if (rec->showState == 1) break;
      if (rec->showState == 0) rec->normalRect = rec->rect;
      setState(1, rec->rect);
      if (!(rec = Find(h))) return wasVisible;
      if (!(rec->style & WS_VISIBLE)) show(false);
      if ((rec = Find(h)) && rec->widget && !rec->child && QGuiApplication::platformName() != QLatin1String("offscreen"))
        rec->widget->showMinimized();
      if (g_active == h && command != SW_SHOWMINIMIZED) g_active = nullptr;
      break;
    }
    default:
      show(true);
      break;
  }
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
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::BringWindowToTop() { SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

int CWnd::SetWindowRgn(HRGN region, BOOL redraw) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return 0;
  // The window owns the region from now on and frees the one it replaces.
  if (rec->region && rec->region != region) DeleteObject(rec->region);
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

int CWnd::GetWindowRgn(HRGN region) const {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec || !rec->region || !GdiIsValid(region)) return ERROR;
  region->region = rec->region->region;
  return RegionComplexity(region->region);
}

void CWnd::Invalidate(BOOL erase) { InvalidateRect(nullptr, erase); }

void CWnd::InvalidateRect(const RECT* r, BOOL erase) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return;
  QRect all(0, 0, rec->client.Width(), rec->client.Height());
  QRect area = all;
  if (r) {
    CRect c(*r);
    c.NormalizeRect();
    area = QRect(c.left, c.top, c.Width(), c.Height()) & all;
  }
  if (area.isEmpty()) return;
  rec->update |= area;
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

void CWnd::ValidateRect(const RECT* r) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return;
  if (!r) {
    rec->update = QRegion();
    return;
  }
  CRect c(*r);
  rec->update -= QRect(c.left, c.top, c.Width(), c.Height());
}

void CWnd::UpdateWindow() {
  WindowRecord* rec = Find(m_hWnd);
  if (rec && (rec->style & WS_VISIBLE) && !rec->update.isEmpty()) WindowCore::RunPaintCycle(m_hWnd);
}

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
  if (r) *r = b.isEmpty() ? CRect() : CRect(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
  if (erase && rec->erase && !rec->update.isEmpty()) {
    rec->erase = false;
    CClientDC dc(this);
    SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()));
  }
  return b.isEmpty() ? FALSE : TRUE;
}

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
  QRect src(area.left + rec->client.left, area.top + rec->client.top, area.Width(), area.Height());
  p.setClipRect(QRect(dest.left + rec->client.left, dest.top + rec->client.top, dest.Width(), dest.Height()));
  p.drawImage(QPoint(src.left() + dx, src.top() + dy), before, src);
  p.end();
  QRegion uncovered = QRegion(area.left, area.top, area.Width(), area.Height()) & QRegion(clipRect.left, clipRect.top, clipRect.Width(), clipRect.Height());
  uncovered -= QRegion(dest.left, dest.top, dest.Width(), dest.Height());
  rec->update.translate(dx, dy);
  if (!uncovered.isEmpty()) {
    rec->update |= uncovered;
    rec->erase = true;
    WindowCore::SchedulePaint(rec);
  }
  if (rec->widget) rec->widget->update();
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

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*) {
  if (!Find(m_hWnd)) return 0;
  DWORD now = Clock()->NowMs();
  UINT period = std::max<UINT>(elapse, 1);
  for (auto& t : g_timers) {
    if (t.hwnd == m_hWnd && t.id == id) {
      // The same id replaces the period and starts counting again.
      t.period = period;
      t.due = now + period;
      t.queued = false;
      t.generation = ++g_timerGeneration;
      WindowCore::ScheduleRealTimer();
      return id;
    }
  }
  g_timers.push_back(TimerRecord{m_hWnd, id, period, now + period, false, ++g_timerGeneration});
  WindowCore::ScheduleRealTimer();
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  auto before = g_timers.size();
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                [&](const TimerRecord& t) { return t.hwnd == m_hWnd && t.id == id; }),
                 g_timers.end());
  return before != g_timers.size();
}

CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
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

CWnd* CWnd::ChildWindowFromPoint(POINT clientPoint) const {
  auto children = WindowCore::Children(m_hWnd);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    WindowRecord* r = Find(*it);
    if (r && r->rect.PtInRect(clientPoint)) return FromHandle(*it);
  }
  return const_cast<CWnd*>(this);
}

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
  rec = Find(h);
  if (!rec) return -1;
  rec->modalLoop = nullptr;
  return rec->modalResult;
}

void CWnd::EndModalLoop(int result) {
  WindowRecord* rec = Find(m_hWnd);
  if (!rec) return;
  rec->modalResult = result;
  if (rec->modalLoop) rec->modalLoop->exit(result);
}

BOOL CWnd::ContinueModal() const {
  WindowRecord* rec = Find(m_hWnd);
  return rec && rec->modalLoop && rec->modalLoop->isRunning() ? TRUE : FALSE;
}

// ================================================================================================
// CWinApp
// ================================================================================================

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) { g_app = this; }
CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
  UiInitialize();
  m_exitCode = QApplication::exec();
  return m_exitCode;
}

BOOL CWinApp::OnIdle(LONG) {
  UiSendIdleUpdates();
  return FALSE;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

QTranslator* UiLoadQtTranslations() {
  auto* app = QCoreApplication::instance();
  if (!app) return nullptr;
  auto* texts = new QTranslator(app);
  if (!texts->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(texts)) {
    delete texts;
    return nullptr;
  }
  return texts;
}

int AfxWinMain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  UiInitialize();
  UiLoadQtTranslations();
  CWinApp* theApp = AfxGetApp();
  if (!theApp) return 1;
  int code = 0;
  if (theApp->InitInstance()) code = theApp->Run();
  theApp->m_exitCode = code;
  return theApp->ExitInstance();
}
