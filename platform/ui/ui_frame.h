// Frame windows: a top-level window holding a menu bar (drawn in its non-client area), control bars
// docked along its sides and one view filling what the bars leave (the child AFX_IDW_PANE_FIRST).
// The frame routes commands to its active view before its own handlers, updates menu items and
// bar items through CCmdUI when a popup opens or the application goes idle, and lays its bars out
// again whenever its size or a bar's visibility or side changes.
//
// Frames are created with new and delete themselves when their window is gone (PostNcDestroy);
// a frame owned elsewhere (on the stack, in a unique_ptr) sets m_bAutoDelete to FALSE first.
#pragma once
#include <functional>
#include <string>

#include "ui_cmdui.h"
#include "ui_controlbar.h"
#include "ui_menu.h"

class CView;
class CDocument;

// What a frame needs to create its view. There is no run-time class information here: the view
// "class" is a function that makes a new view object (AfxViewFactory<T>() gives one for T).
struct CCreateContext {
  std::function<CView*()> m_pNewViewClass;
  const char* m_lpszViewClassName = nullptr;  // for diagnostics only
  CDocument* m_pCurrentDoc = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

template <class T>
std::function<CView*()> AfxViewFactory() {
  return [] { return static_cast<CView*>(new T); };
}

class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  static const CRect rectDefault;  // CW_USEDEFAULT: the frame picks its place and size
  // The window class frames and views use when none is given.
  static const char* DefaultClassName();

  BOOL IsFrameWnd() const override { return TRUE; }

  // Creates the frame window. menuName is a menu resource id given as MAKEINTRESOURCE(id) (or
  // null for none). The context, when it names a view factory, makes the view.
  virtual BOOL Create(const char* className, const char* title, DWORD style = WS_OVERLAPPEDWINDOW,
                      const RECT& rect = rectDefault, CWnd* parent = nullptr, const char* menuName = nullptr,
                      DWORD exStyle = 0, CCreateContext* context = nullptr);
  // Creates the frame from the resources of one id: the menu of that id and the title from the
  // string of that id (up to its first '\n').
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, CCreateContext* context = nullptr);

  // The menu bar. The frame frees the menu it loaded itself when it is destroyed; a menu given to
  // SetMenu stays the caller's. SetMenu(nullptr) removes the bar and gives its room to the client.
  CMenu* GetMenu() const;
  BOOL SetMenu(CMenu* menu);
  void DrawMenuBar();
  int GetMenuBarItemCount() const;
  // An item of the menu bar in screen coordinates (empty when there is no such item).
  CRect GetMenuBarItemRect(int index) const;
  // What clicking the menu bar item does: its popup opens below it (its command is posted when it
  // has none). While it is open, pointing at another item of the bar or pressing Left/Right opens
  // that item's popup instead. TRUE when a command was chosen.
  BOOL TrackMenuBarItem(int index);
  // The menu bar from the keyboard: Alt with an item's access key ("&File": Alt+F) opens that item,
  // F10 the first one. A derived frame that overrides PreTranslateMessage calls the base.
  BOOL PreTranslateMessage(MSG* msg) override;

  // Layout.
  virtual void RecalcLayout(BOOL notify = TRUE);
  void DelayRecalcLayout(BOOL notify = TRUE) { m_nIdleFlags |= idleLayout | (notify ? static_cast<UINT>(idleNotify) : 0u); }
  void EnableDocking(DWORD dockStyle);
  // Docks the bar on a side (AFX_IDW_DOCKBAR_TOP/LEFT/RIGHT/BOTTOM; 0 for the first side both the
  // bar and the frame allow, in the order top, bottom, left, right) and lays out again.
  void DockControlBar(CControlBar* bar, UINT dockBarId = 0, const RECT* rect = nullptr);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
  CControlBar* GetControlBar(UINT id);

  // Views.
  CView* GetActiveView() const;
  virtual void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CFrameWnd* GetActiveFrame() { return this; }
  virtual void ActivateFrame(int cmdShow = -1);
  // Sends WM_INITIALUPDATE to the views (and every other child) and shows the frame.
  void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  CView* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);

  // Command routing: a command first goes to the control that sent it (reflection), then to the
  // active view's OnCmdMsg, then to the frame's OnCmdMsg (its own handlers), then to the
  // application. Update requests go to the active view first; a derived frame that has update
  // handlers of its own overrides OnUpdateCommandUI/HasCommandHandler and asks the base first.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnUpdateCommandUI(CCmdUI* cmdUI) override;
  BOOL HasCommandHandler(UINT id) override;

  BOOL m_bAutoMenuEnable = TRUE;  // menu items without a command handler are greyed
  BOOL m_bAutoDelete = TRUE;
  CRect m_rectBorder;             // extra room kept around the view (reposExtra)
  DWORD m_dwDockStyle = 0;        // the sides bars may dock on (EnableDocking)
  enum IdleFlags : UINT { idleLayout = 1, idleNotify = 2 };
  UINT m_nIdleFlags = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  void OnDestroy() override;
  void OnNcDestroy() override;
  void PostNcDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnClose() override;
  void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) override;
  void OnNcPaint() override;
  LRESULT OnNcHitTest(CPoint screenPoint) override;
  void OnNcLButtonDown(UINT hitTest, CPoint screenPoint) override;
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;
  void OnSetFocus(CWnd* oldWnd) override;
  // WM_IDLEUPDATECMDUI: a layout that was put off.
  virtual void OnIdleUpdateCmdUI();

  CView* m_pViewActive = nullptr;
  HWND m_hWndViewActive = nullptr;  // checks m_pViewActive is still alive before it is used
  HMENU m_hMenuBar = nullptr;       // the menu shown in the bar
  CMenu m_menuDefault;              // the menu the frame loaded itself
  CCreateContext* m_pContext = nullptr;  // during creation only

 private:
  // The menu bar's row and its items, in window coordinates.
  CRect m_rectMenuBar;
  std::vector<CRect> MenuItemRects() const;
  // The bar's item under a screen point, or -1.
  int MenuBarItemAt(CPoint screenPoint) const;
  // The next item from index in direction (+1, -1) that opens a popup, going round; -1 for none.
  int NextPopupItem(int index, int direction) const;
  // Opens one popup; *next receives the item the user moved on to while it was open, or -1.
  BOOL TrackOneMenuBarItem(int index, int* next);
  int m_nMenuHot = -1;
  bool m_inRecalcLayout = false;
};
