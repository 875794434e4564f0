// The window core's shared state, for the files of platform/ui that implement windows (ui_wnd,
// ui_wnd_class, ui_wnd_dispatch, ui_timers, ui_app): the window records and the handle registry, the
// queued-event types, the core operations and the widget of a window. Not for callers outside
// platform/ui; everything here runs on the UI thread unless it says otherwise.
#pragma once
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ui_app.h"
#include "ui_internal.h"
#include "ui_wnd.h"

class QTimer;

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
  int stateBeforeMinimise = 0;  // what a window manager's restore of a minimised window returns to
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
  // An owned window hidden because its owner was minimised, shown again when the owner comes back.
  bool hiddenWithOwner = false;
  // Of a window that owns no other (the root of an owner chain): the window of its chain that was
  // active last, itself or one it owns; activation from outside the program goes there.
  HWND lastActivePopup = nullptr;
  // Set when the window is destroyed while a handler of it (or of a window inside it) waits in a
  // nested loop: the message-stack depth below which its object is let go (see Finalize).
  static constexpr size_t kNoHold = static_cast<size_t>(-1);
  size_t holdBelow = kNoHold;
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

namespace ui_wnd_core {

inline std::mutex g_registryLock;  // guards g_windows for IsWindow from other threads
// Never destroyed: windows destroyed during exit still find the registry.
inline auto& g_windows = *new std::map<uint32_t, std::unique_ptr<WindowRecord>>;
inline uint32_t g_nextId = 0x100;
inline auto& g_zOrder = *new std::vector<uint32_t>;  // top-level windows, bottom first
inline auto& g_msgStack = *new std::vector<MSG>;
// The event-loop level each message of g_msgStack is handled at: a handler whose level is below the
// current one waits in a nested loop it started (a modal dialog, a box, a popup menu).
inline auto& g_msgLevels = *new std::vector<int>;
// The final step (PostNcDestroy, and the delete of a layer-owned object) of windows destroyed while
// a handler of theirs waited in a nested loop: run once the message stack is back below `hold`.
struct HeldFinal {
  CWnd* object;
  bool owns;
  size_t hold;
};
inline auto& g_heldFinals = *new std::vector<HeldFinal>;
// Nested loops run for a window (a standard dialog, a popup menu): ended when their owner is
// destroyed, before it goes.
struct ModalRun {
  uint64_t id;
  HWND owner;
  std::function<void()> end;
};
inline auto& g_modalRuns = *new std::vector<ModalRun>;
inline uint64_t g_nextModalRun = 1;
inline auto& g_timers = *new std::vector<TimerRecord>;
inline uint64_t g_timerGeneration = 0;
inline auto& g_hotKeys = *new std::vector<HotKey>;
inline HWND g_capture = nullptr;
inline HWND g_focus = nullptr;
inline HWND g_active = nullptr;
inline HWND g_hoverWindow = nullptr;  // window that received the last uncaptured pointer message
inline CPoint g_cursorPos;
inline std::set<int> g_keysDown;
// The buttons held at the last mouse event the layer delivered (GetKeyState follows them as it
// follows the message stream).
inline Qt::MouseButtons g_mouseButtons = Qt::NoButton;
inline IClock* g_clock = nullptr;
inline QObject* g_dispatcher = nullptr;
inline QTimer* g_realTimer = nullptr;
inline QThread* g_uiThread = nullptr;
// The idle pass: due once a queued message was handled, run when the queue has emptied.
inline bool g_idleDue = true;
inline bool g_inIdle = false;
inline LONG g_idleCount = 0;

// The move or size loop a press on a window's caption or sizing border starts where no window
// manager takes it over: HTCAPTION moves the window, a sizing hit (HTLEFT .. HTBOTTOMRIGHT) moves
// the edges it names.
struct MoveLoop {
  bool active = false;
  // A press on the caption that has not yet moved past the drag threshold (SM_CXDRAG, SM_CYDRAG):
  // released there it was a click (the first of a double-click); moved past it, the move starts.
  bool pending = false;
  HWND hwnd = nullptr;
  int hit = 0;
  CPoint startCursor;
  CRect startRect;
};
inline MoveLoop g_move;

inline uint32_t Id(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
inline HWND Handle(uint32_t id) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(id)); }

inline WindowRecord* Find(HWND h) {
  if (!h) return nullptr;
  auto it = g_windows.find(Id(h));
  return it == g_windows.end() ? nullptr : it->second.get();
}

inline IClock* Clock() { return g_clock ? g_clock : &CSystemClock::Instance(); }
inline bool OnUiThread() { return !g_uiThread || QThread::currentThread() == g_uiThread; }

enum EventTypes {
  kPostedMessage = QEvent::User + 101,
  kPaintRequest,
  kTimerFire,
};

// An event handed to the UI thread through Qt's posted-event queue. Qt's queue lock is not
// visible to ThreadSanitizer, so under it the hand-over is marked by hand: the poster releases
// the event once built, and the UI thread acquires it before it first reads or deletes it.
inline void MarkEventPosted([[maybe_unused]] QEvent* e) {
#if defined(CONFDESK_UI_TSAN)
  __tsan_release(e);
#endif
}
inline void MarkEventReceived([[maybe_unused]] QEvent* e) {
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

}  // namespace ui_wnd_core

// The files of the window core use these names unqualified.
using namespace ui_wnd_core;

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
  // The message stack: a message handled is pushed with the loop level it is handled at; popping
  // it runs the final steps held until then.
  static void PushMessage(const MSG& msg);
  static void PopMessage();
  // Whether `w` is `h` or lies inside it (a child, an owned pop-up, or one of theirs).
  static bool IsSelfOrInside(HWND w, HWND h);
  // The lowest message-stack depth at which a handler of `h`, or of a window inside it (of any
  // window when `h` is null), waits in a nested loop; WindowRecord::kNoHold when none does.
  static size_t WaitingHandlerDepth(HWND h);
  // Ends the nested loops run for `h` or for a window inside it.
  static void EndModalRunsOf(HWND h);
  static bool EnabledForInput(HWND h);
  static LRESULT GenericDefault(CWnd* wnd, UINT m, WPARAM w, LPARAM l);
  static void DrawDefaultFrame(CWnd* wnd);
  static CRect Insets(DWORD style, DWORD exStyle);
  static void ScheduleRealTimer();
  // Qt's offscreen or minimal platform: no window system or window manager to hand a move, a resize,
  // an activation or a window state to; the layer does them alone.
  static bool WithoutWindowSystem();
  // A press on the caption: the move waits for the pointer to pass the drag threshold.
  static void BeginMoveLoop(HWND h);
  // The pointer passed it: a window manager that moves windows itself takes the move, or the
  // layer's own loop does.
  static void StartMove(HWND h);
  static void BeginSizeLoop(HWND h, int hit);
  // The window's tracking sizes and maximised place: the defaults, then its WM_GETMINMAXINFO.
  static MINMAXINFO MinMaxInfo(HWND h);
  // A top-level window's rectangle as a window manager or a tool sets it (a resizable one kept at
  // least at its minimum tracking size): the record, WM_MOVE and WM_SIZE, and a repaint.
  static void FollowOutsideRect(HWND h, CRect rect);
  // A window manager minimised, maximised or restored a top-level window.
  static void FollowOutsideState(HWND h, Qt::WindowStates state);
  // The window manager's hint of the least size a resizable top-level window takes.
  static void HintMinimumSize(HWND h);
  // Owned windows (ui_owned_windows.cpp). The Qt flags of a top-level window with this owner
  // (null for none) and extended style.
  static Qt::WindowFlags TopLevelFlags(HWND owner, DWORD exStyle);
  // The top-level window that owns a top-level window (an owner given as a child stands for its
  // top-level window); null for a child or a window without owner.
  static HWND OwnerOf(HWND h);
  // Owned top-level windows stay above their owner: raised after it, in their z-order.
  static void RaiseOwned(HWND h);
  // A window became the active one: remembered as its owner chain's last active window.
  static void NoteActivated(HWND h);
  // The owned window that takes activation in place of `h` when `h` is activated from outside the
  // program (a window manager, a task bar): its chain's last active window when `h` owns it, else,
  // while `h` is disabled, its topmost enabled owned window; null when `h` keeps it.
  static HWND PopupTakingActivation(HWND h);
  // The layer activates `h` in the window system (raised, and given the keyboard): remembered
  // until its report comes back, so that the report is not taken for an activation from outside.
  static void RequestActivation(HWND h);
  // A window manager activated `h`: the owned window that takes it is activated instead (so the
  // box it waits for has the keyboard), or `h` keeps it and its owned windows go above it.
  static void ActivatedFromOutside(HWND h);
  // A window manager asked to close `h`: with an owned window taking its activation (a box it
  // waits for) that window comes forward instead; otherwise the window hears SC_CLOSE.
  static void CloseFromOutside(HWND h);
  // The owner was minimised: the windows it owns (and theirs) hide with it, and show again, above
  // it, when it is restored.
  static void HideOwnedWithOwner(HWND h);
  static void ShowOwnedWithOwner(HWND h);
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
    // The video layers, and the window's own paint where no video picture covers it; child
    // widgets are painted over both.
    const QRegion cover = ui_internal::PaintVideoLayers(Handle(m_id), p, QPoint(rec->client.left, rec->client.top));
    const QRegion own = e->region() - cover;
    for (const QRect& r : own) p.drawImage(r, *rec->store, r);
  }
  void mousePressEvent(QMouseEvent* e) override { WindowCore::OnMouse(m_id, e, 0); e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { WindowCore::OnMouse(m_id, e, 1); e->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { WindowCore::OnMouse(m_id, e, 2); e->accept(); }
  void mouseMoveEvent(QMouseEvent* e) override { WindowCore::OnMouse(m_id, e, 3); e->accept(); }
  void wheelEvent(QWheelEvent* e) override { WindowCore::OnWheel(m_id, e); e->accept(); }
  void keyPressEvent(QKeyEvent* e) override { WindowCore::OnKey(m_id, e, true); e->accept(); }
  void keyReleaseEvent(QKeyEvent* e) override { WindowCore::OnKey(m_id, e, false); e->accept(); }
  bool event(QEvent* e) override {
    // Tab is a key like the others for a window that has the keyboard itself (a button, a list):
    // its dialog moves the keyboard on (IsDialogMessage), not Qt's chain of focusable widgets.
    if (e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
      }
    }
    return QWidget::event(e);
  }
  void leaveEvent(QEvent*) override { WindowCore::OnLeave(m_id); }
  void focusInEvent(QFocusEvent*) override {
    HWND h = Handle(m_id);
    if (g_focus != h && Find(h)) ::SetFocus(h);
  }
  void resizeEvent(QResizeEvent*) override {
    // A window manager, or a tool such as xdotool, sized a top-level window.
    WindowRecord* rec = Find(Handle(m_id));
    if (!rec || rec->child || !isWindow() || !isVisible() || rec->showState == 1) return;
    if (width() == std::max(1, (int)rec->rect.Width()) && height() == std::max(1, (int)rec->rect.Height())) return;
    WindowCore::FollowOutsideRect(Handle(m_id), CRect(CPoint(pos().x(), pos().y()), CSize(width(), height())));
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isWindow() && isActiveWindow()) {
      // Activated, and so raised, by a window manager: an owned box takes the activation, or the
      // owned windows go back above it. Decided once the layer's own activation has returned.
      QMetaObject::invokeMethod(
          this, [this] { if (isActiveWindow()) WindowCore::ActivatedFromOutside(Handle(m_id)); }, Qt::QueuedConnection);
      return;
    }
    if (e->type() != QEvent::WindowStateChange || !isWindow()) return;
    // Handled once the layer's own ShowWindow, which changes the state too, has returned: only a
    // state that still differs from the record's came from outside.
    const uint32_t id = m_id;
    QMetaObject::invokeMethod(
        this, [this, id] { WindowCore::FollowOutsideState(Handle(id), windowState()); }, Qt::QueuedConnection);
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
    WindowCore::CloseFromOutside(Handle(m_id));
  }
};

namespace ui_wnd_core {

inline int g_modalLoops = 0;  // RunModalLoop calls running now

// Input flags of a mouse message (MK_) from Qt's buttons and modifiers.
UINT MkFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m);

}  // namespace ui_wnd_core

// Receives posted messages, paint requests and timer firings on the UI thread.
class CMessageDispatcher : public QObject {
 public:
  bool event(QEvent* e) override;
};

// Application-wide shortcuts registered with RegisterHotKey: seen before any widget gets the key.
class CHotKeyFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* e) override;
};
