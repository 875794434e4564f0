// CWnd: a window with a handle, over a Qt widget. Messages are the contract: SendMessage calls the
// window procedure at once (re-entrant), PostMessage queues (from any thread). The window procedure
// cracks the common messages into virtual handlers (the message map of this layer); every handler's
// base version passes the message on to DefWindowProc, which holds the default behaviour of the
// window's class. The non-client area (caption, borders, scroll bars) is part of the window and
// drawn by it; client coordinates start at the client area's top-left corner.
#pragma once
#include <memory>
#include <string>

#include "afx.h"

class CCmdUI;
class CDC;
class CFrameWnd;
class CWnd;
class CScrollBar;
class CMenu;
class CFont;
class CRgn;
class QWidget;
struct TOOLINFO;

// The behaviour of a window class (edit, button, ...): the procedure DefWindowProc ends in.
// One instance per window, created when the window is created.
class CWindowClassProc {
 public:
  virtual ~CWindowClassProc() = default;
  // Handles the message or returns false so that the generic default runs.
  virtual bool Proc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  // Called after the window's widget exists, to add Qt children (line edit, combo box).
  virtual void Attach(CWnd* wnd, QWidget* widget) {}
};

struct WindowClassInfo {
  std::string name;
  UINT style = CS_DBLCLKS;
  HCURSOR cursor = nullptr;  // null: the arrow
  HBRUSH background = nullptr;
  std::unique_ptr<CWindowClassProc> (*factory)() = nullptr;
};

// Registers a class (replacing one of the same name, matched case-insensitively).
void RegisterWindowClass(const WindowClassInfo& info);
// The one way the layer's classes are registered: name, class style, the factory of the procedure
// that gives the class its behaviour (null: none), background brush (null: none) and cursor (null:
// the arrow).
void RegisterWindowClass(const char* name, UINT style, std::unique_ptr<CWindowClassProc> (*factory)() = nullptr,
                         HBRUSH background = nullptr, HCURSOR cursor = nullptr);
// The factory of a class whose behaviour lives in the procedure class Proc.
template <typename Proc>
std::unique_ptr<CWindowClassProc> MakeClassProc() {
  return std::make_unique<Proc>();
}
const WindowClassInfo* FindWindowClass(const char* name);
// A class with the given style, cursor and background; returns its generated name.
const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                HICON icon = nullptr);

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  operator HWND() const { return this ? m_hWnd : nullptr; }
  HWND GetSafeHwnd() const { return this ? m_hWnd : nullptr; }
  // The object of a live window, or null (never a dangling pointer).
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd) { return FromHandle(hwnd); }

  // Creation and destruction.
  virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id, void* context = nullptr);
  virtual BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, void* param = nullptr);
  BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int cx,
                int cy, HWND parent, UINT id, void* param = nullptr);
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL DestroyWindow();
  virtual void PostNcDestroy();
  // Rebinds an existing window to this object (the old object lets go of it).
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  BOOL Attach(HWND hwnd) { return SubclassWindow(hwnd); }
  HWND Detach() { return UnsubclassWindow(); }
  // Called when the object attaches to a window: after SubclassWindow, and during creation once
  // the window has its rectangle, before WM_CREATE.
  virtual void PreSubclassWindow();

  // Messages.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A command or control notification addressed to this window after reflection: TRUE if handled.
  virtual BOOL OnCmdMsg(UINT id, int code);
  // A message from this control to its parent, offered back to the control (reflection). TRUE
  // stops the parent's own handling; *result is what the parent's window procedure returns.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Sets the state of a command's menu item, button or pane (cmdUI->m_nID): TRUE when this
  // window has an update handler for it. A frame asks its active view first.
  virtual BOOL OnUpdateCommandUI(CCmdUI* cmdUI);
  // TRUE when a WM_COMMAND with this id would be handled here; items whose command nobody handles
  // can then be shown disabled.
  virtual BOOL HasCommandHandler(UINT id);
  // TRUE for frame windows (their layout places control bars and a view).
  virtual BOOL IsFrameWnd() const { return FALSE; }
  // The scroll-bar control that stands in for the window's own bar (SB_HORZ, SB_VERT); windows of
  // this layer have none, so null.
  virtual CScrollBar* GetScrollBarCtrl(int bar) const { return nullptr; }
  LRESULT Default();
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  static const MSG* GetCurrentMessage();
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);

  // Identity and relations.
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  int GetDlgCtrlID() const;
  int SetDlgCtrlID(int id);
  CWnd* GetParent() const;
  CWnd* SetParent(CWnd* parent);
  CWnd* GetOwner() const;
  CWnd* GetTopLevelParent() const;
  // The nearest frame window among the parents (owners, for a top-level window), or null.
  CFrameWnd* GetParentFrame() const;
  CWnd* GetWindow(UINT relation) const;
  CWnd* GetDlgItem(int id) const;
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
  CWnd* GetNextDlgGroupItem(CWnd* control, BOOL previous = FALSE) const;
  BOOL IsChild(const CWnd* wnd) const;
  void SetWindowText(const char* text);
  void GetWindowText(CString& text) const;
  CString GetWindowText() const;
  int GetWindowTextLength() const;
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  HICON SetIcon(HICON icon, BOOL big);
  QWidget* GetWidget() const;

  // Geometry: window rectangles in screen coordinates; client rectangles from (0, 0).
  void GetWindowRect(RECT* r) const;
  void GetClientRect(RECT* r) const;
  void ClientToScreen(POINT* p) const;
  void ClientToScreen(RECT* r) const;
  void ScreenToClient(POINT* p) const;
  void ScreenToClient(RECT* r) const;
  void MapWindowPoints(CWnd* to, POINT* points, UINT count) const;
  void MapWindowPoints(CWnd* to, RECT* r) const;
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
  void MoveWindow(const RECT* r, BOOL repaint = TRUE);
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  BOOL IsZoomed() const;
  void CenterWindow(CWnd* alternate = nullptr);
  void BringWindowToTop();
  int SetWindowRgn(HRGN region, BOOL redraw);
  int GetWindowRgn(HRGN region) const;

  // Painting.
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* r, BOOL erase = TRUE);
  void InvalidateRgn(CRgn* region, BOOL erase = TRUE);
  void ValidateRect(const RECT* r);
  void UpdateWindow();
  BOOL RedrawWindow(const RECT* r = nullptr, CRgn* region = nullptr, UINT flags = RDW_INVALIDATE | RDW_ERASE);
  BOOL GetUpdateRect(RECT* r, BOOL erase = FALSE);
  void ScrollWindow(int dx, int dy, const RECT* scroll = nullptr, const RECT* clip = nullptr);
  CDC* GetDC();
  CDC* GetWindowDC();
  int ReleaseDC(CDC* dc);

  // Timers, input state.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* callback = nullptr);
  BOOL KillTimer(UINT_PTR id);
  CWnd* SetCapture();
  static CWnd* GetCapture();
  CWnd* SetFocus();
  static CWnd* GetFocus();
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  CWnd* SetActiveWindow();
  static CWnd* GetActiveWindow();
  BOOL SetForegroundWindow();
  static CWnd* GetForegroundWindow() { return GetActiveWindow(); }
  static CWnd* WindowFromPoint(POINT p);
  CWnd* ChildWindowFromPoint(POINT clientPoint) const;

  // Lays out the control bars among the children (ids first..last, each answering WM_SIZEPARENT)
  // from the client rectangle inwards, then gives what is left to the child idLeftOver. With
  // reposQuery nothing moves and rectParam receives what would be left; with reposExtra rectParam
  // holds extra borders (left, top, right, bottom) kept around the left-over window.
  void RepositionBars(UINT first, UINT last, UINT idLeftOver, UINT flags = reposDefault, RECT* rectParam = nullptr,
                      const RECT* rectClient = nullptr, BOOL stretch = TRUE);

  // Tooltips the window answers itself: once enabled, the application's one tooltip asks
  // OnToolHitTest at every mouse message over the window (or its children) and shows the tool's
  // text after its initial delay. OnToolHitTest fills *ti (window, id, rectangle in that window's
  // client coordinates, text allocated with malloc, which the tooltip frees) and returns the tool's
  // id, or -1 for no tool there; the base has no tools.
  BOOL EnableToolTips(BOOL enable = TRUE);
  virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const;

  // Modal loops (the dialog layer builds DoModal on these).
  // The standard message box (ui_std_dialogs) owned by this window; a null caption gives the
  // application's name.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

  int RunModalLoop(DWORD flags = 0);
  void EndModalLoop(int result);
  BOOL ContinueModal() const;

 protected:
  // Handlers: each base version passes the current message to DefWindowProc.
  virtual int OnCreate(LPCREATESTRUCT cs);
  virtual void OnDestroy();
  virtual void OnNcDestroy();
  virtual void OnPaint();
  virtual BOOL OnEraseBkgnd(CDC* dc);
  virtual void OnNcPaint();
  virtual void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
  virtual LRESULT OnNcHitTest(CPoint screenPoint);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnMove(int x, int y);
  virtual void OnGetMinMaxInfo(MINMAXINFO* info);
  virtual void OnShowWindow(BOOL show, UINT status);
  virtual void OnActivate(UINT state, CWnd* other, BOOL minimized);
  virtual void OnClose();
  virtual void OnTimer(UINT_PTR id);
  virtual void OnMouseMove(UINT flags, CPoint point);
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonUp(UINT flags, CPoint point);
  virtual void OnLButtonDblClk(UINT flags, CPoint point);
  virtual void OnRButtonDown(UINT flags, CPoint point);
  virtual void OnRButtonUp(UINT flags, CPoint point);
  virtual void OnMButtonDown(UINT flags, CPoint point);
  virtual void OnMButtonUp(UINT flags, CPoint point);
  virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint);
  virtual void OnMouseLeave();
  virtual void OnMouseHover(UINT flags, CPoint point);
  virtual void OnNcMouseMove(UINT hitTest, CPoint screenPoint);
  virtual void OnNcLButtonDown(UINT hitTest, CPoint screenPoint);
  virtual void OnNcLButtonUp(UINT hitTest, CPoint screenPoint);
  virtual void OnNcLButtonDblClk(UINT hitTest, CPoint screenPoint);
  virtual BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  virtual void OnCaptureChanged(CWnd* wnd);
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void OnChar(UINT ch, UINT repeat, UINT flags);
  virtual void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnSetFocus(CWnd* oldWnd);
  virtual void OnKillFocus(CWnd* newWnd);
  virtual void OnEnable(BOOL enable);
  virtual void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  virtual void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  virtual HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  virtual void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  virtual void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  virtual UINT OnGetDlgCode();
  virtual void OnContextMenu(CWnd* wnd, CPoint screenPoint);
  virtual void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
  virtual void OnSysCommand(UINT id, LPARAM lParam);

  // Offers a message from a child control back to it; true when the child took it.
  BOOL ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  friend struct WindowCore;
  friend class CWndWidget;
  LRESULT DispatchHandlers(UINT message, WPARAM wParam, LPARAM lParam);
};

// Window functions on handles.
BOOL IsWindow(HWND hwnd);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues a message for the window; callable from any thread. Dropped when the window is gone by
// the time it would be delivered. FALSE when no UI layer is running.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Ends the main message loop (CWinApp::Run); a modal loop running at the time goes on, and the
// main loop ends once it has returned.
void PostQuitMessage(int exitCode);
// Invalidates part of the window (null: the whole client area) from any thread, as Win32 allows:
// at once on the UI thread, through the UI thread's queue from any other. Ignored when the window
// is gone by then; FALSE when no UI layer is running.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
HWND GetParent(HWND hwnd);
BOOL GetCursorPos(POINT* p);
BOOL SetCursorPos(int x, int y);
HWND WindowFromPoint(POINT p);
// Top-level windows from the top of the z-order down, and a window's descendants depth first;
// the callback returns FALSE to stop (and the enumeration then returns FALSE).
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
// The class name the window was created with (copied with its NUL; 0 when none or no window).
int GetClassName(HWND hwnd, char* buffer, int size);
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(HWND hwnd, int id);
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle);
DWORD GetMessagePos();
LONG GetMessageTime();
BOOL MessageBeep(UINT type);

// The Win32 virtual-key code of a Qt key (0 when there is none).
UINT QtKeyToVk(int key);

// The C entry point libraries use to post to a window handle they were given as a number.
extern "C" BOOL Ui_PostMessage(uint32_t hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline uint32_t HandleToNumber(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
inline HWND NumberToHandle(uint32_t n) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(n)); }
