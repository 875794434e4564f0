/*
 * Runs frame windows: a view, control bars around it and a menu bar that the frame draws itself.
 * Create loads the menu and passes on a context, from which OnCreate builds the view;
 * InitialUpdateFrame later sends the first update and activates it. Size changes lead to
 * RecalcLayout, and commands go to the active view, then the frame, then the application.
 * OnNcCalcSize cuts the menu strip from the client area, and drawing, hit testing and keys rely on
 * the rectangle it stores. Handlers may destroy the frame, so several methods keep its handle in a
 * local and test IsWindow before using members again.
 */
#include "ui_frame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <cctype>
#include <functional>

#include "ui_app.h"
#include "ui_dc.h"
#include "ui_gdi.h"
#include "ui_icon.h"
#include "ui_resources.h"
#include "ui_view.h"

namespace {

constexpr int kMenuItemPadding = 7;  // left and right of a menu bar item's text

// The access key of a menu text ('&' before it; "&&" is a plain '&'), upper-cased, or 0.
UINT AccessKey(const std::string& text) {
  // The bound leaves out a lone '&' at the end, which has no character to mark. "A && &B" skips
  // the pair and gives 'B'.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i + 1]);
    // A byte of 0x80 or more is part of a longer UTF-8 character and gives no key.
    return c < 0x80 ? static_cast<UINT>(std::toupper(c)) : 0;
  }
  return 0;
}

// While a popup of the menu bar is open: pointing at another item of the bar, or Left/Right in the
// popup itself (Right only where the highlighted item opens no submenu), closes it and names the
// item to open next.
class CMenuBarSwitcher : public QObject {
 public:
  CMenuBarSwitcher(int current, std::function<int(CPoint)> itemAt, std::function<int(int, int)> nextItem)
      : m_current(current), m_itemAt(std::move(itemAt)), m_nextItem(std::move(nextItem)) {}
  // Stays -1 until a switch is decided. After that the filter ignores further events, so the first
  // choice stands while the popup is closing.
  int next = -1;

  bool eventFilter(QObject* obj, QEvent* e) override {
    auto* menu = qobject_cast<QMenu*>(obj);
    if (!menu || next >= 0) return false;
    if (e->type() == QEvent::MouseMove) {
      QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
      int i = m_itemAt(CPoint(g.x(), g.y()));
      // Searching forward from i - 1 gives i only if item i itself can open. With item 2 greyed
      // and 3 enabled, the search from 1 gives 3, and pointing at 2 changes nothing.
      if (i >= 0 && i != m_current && m_nextItem(i - 1, 1) == i) SwitchTo(i);
      return false;
    }
    // A submenu has a QMenu as its parent. Its keys are left to Qt, so that Left there goes back
    // one level instead of moving along the bar.
    if (e->type() == QEvent::KeyPress && !qobject_cast<QMenu*>(menu->parent())) {
      int key = static_cast<QKeyEvent*>(e)->key();
      QAction* active = menu->activeAction();
      int direction = key == Qt::Key_Left ? -1 : (key == Qt::Key_Right && !(active && active->menu())) ? 1 : 0;
      if (!direction) return false;
      int i = m_nextItem(m_current, direction);
      // No other item can open, so the key is left to the popup.
      if (i < 0 || i == m_current) return false;
      SwitchTo(i);
      return true;
    }
    return false;
  }

 private:
  void SwitchTo(int index) {
    // Set before the close is queued, which also blocks a second switch. The queued function
    // captures nothing, so it does not depend on this object still existing when it runs.
    next = index;
    // Closed once this event is over, which ends the popup's loop.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        },
        Qt::QueuedConnection);
  }
  int m_current;
  std::function<int(CPoint)> m_itemAt;
  std::function<int(int, int)> m_nextItem;
};

}  // namespace

// CW_USEDEFAULT as the left edge is the mark Create looks for; it then uses a 640 by 480 window at
// (40, 40).
const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

const char* CFrameWnd::DefaultClassName() {
  // The static initializer registers the class on the first call only; later calls just return the
  // name.
  static const char* name = [] {
    RegisterWindowClass("AfxFrameOrView", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr, GetSysColorBrush(COLOR_WINDOW),
                        LoadCursor(nullptr, IDC_ARROW));
    return "AfxFrameOrView";
  }();
  return name;
}

// The search begins at the parent, so a frame asking for its parent frame does not get itself.
CFrameWnd* CWnd::GetParentFrame() const {
  for (CWnd* p = GetParent(); p; p = p->GetParent()) {
    if (!p->IsFrameWnd()) continue;
    if (auto* frame = dynamic_cast<CFrameWnd*>(p)) return frame;
  }
  return nullptr;
}

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  // Destroy the window while this object is still a frame, and without deleting it again.
  m_bAutoDelete = FALSE;
  // The handle must still map to this object, otherwise the destructor would destroy a window that
  // belongs to another one.
  if (m_hWnd && CWnd::FromHandle(m_hWnd) == this) DestroyWindow();
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = DefaultClassName();
  return CWnd::PreCreateWindow(cs);
}

BOOL CFrameWnd::Create(const char* className, const char* title, DWORD style, const RECT& rect, CWnd* parent,
                       const char* menuName, DWORD exStyle, CCreateContext* context) {
  if (m_hWnd) return FALSE;
  // Only menus given by resource id are loaded. This comes before the window is made, so the bar
  // is already known when the client area is first computed.
  if (menuName && IS_INTRESOURCE(menuName)) {
    UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(menuName));
    m_menuDefault.DestroyMenu();
    m_menuDefault.LoadMenu(id);  // an unknown menu leaves the frame without one
    m_hMenuBar = m_menuDefault.m_hMenu;
  }
  CRect r(rect);
  if (r.left == CW_USEDEFAULT) r = CRect(40, 40, 40 + 640, 40 + 480);
  // OnCreate runs inside CreateEx and reads the context from here. It is cleared straight
  // afterwards because the caller owns it and may drop it.
  m_pContext = context;
  BOOL ok = CreateEx(exStyle, className, title, style, r, parent, 0, context);
  m_pContext = nullptr;
  if (!ok) {
    m_hMenuBar = nullptr;
    m_menuDefault.DestroyMenu();
  }
  return ok;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  // Only the part of the string before the first line break becomes the title: "Editor\nText"
  // gives "Editor".
  std::string title = LoadStringResource(resourceId).GetString();
  if (size_t nl = title.find('\n'); nl != std::string::npos) title.resize(nl);
  const char* menu = FindMenuResource(resourceId) ? MAKEINTRESOURCE(resourceId) : nullptr;
  return Create(nullptr, title.c_str(), style, rectDefault, parent, menu, 0, context);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Create passes the context as the creation parameter too; a frame made with CreateEx gives it there.
  CCreateContext* context = m_pContext;
  if (!context && cs) context = static_cast<CCreateContext*>(cs->lpCreateParams);
  if (!OnCreateClient(cs, context)) return -1;
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // A frame without a view class is valid, so this counts as success; returning FALSE would make
  // OnCreate fail the whole window.
  if (!context || !context->m_pNewViewClass) return TRUE;
  CView* view = CreateView(context, AFX_IDW_PANE_FIRST);
  if (!view) return FALSE;
  // The view is not notified yet: InitialUpdateFrame makes the activation call after the first
  // update.
  SetActiveView(view, FALSE);
  return TRUE;
}

CView* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass || !m_hWnd) return nullptr;
  CView* view = context->m_pNewViewClass();
  if (!view) return nullptr;
  // Set before Create so that the view's own creation code can find its frame through the context.
  context->m_pCurrentFrame = this;
  // Held until the window exists: a view whose creation fails is deleted here, once.
  view->m_bAutoDelete = FALSE;
  if (!view->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 0, 0), this, id, context)) {
    delete view;
    return nullptr;
  }
  view->m_bAutoDelete = TRUE;
  context->m_pLastView = view;
  return view;
}

void CFrameWnd::OnDestroy() {
  // Dropped first, so that commands and focus arriving during the rest of the teardown find no
  // active view.
  m_pViewActive = nullptr;
  m_hWndViewActive = nullptr;
  CWnd::OnDestroy();
}

void CFrameWnd::OnNcDestroy() {
  // Closing the main window ends the program.
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  // The bar may be showing m_menuDefault, so the handle is cleared before that menu is destroyed.
  // The base call stays last because the end of the window's life can delete this object through
  // PostNcDestroy.
  m_hMenuBar = nullptr;
  m_menuDefault.DestroyMenu();
  CWnd::OnNcDestroy();
}

void CFrameWnd::PostNcDestroy() {
  // A frame with m_bAutoDelete set must come from new, and its pointer is dead once the window has
  // been destroyed.
  if (m_bAutoDelete) delete this;
}

void CFrameWnd::OnClose() { DestroyWindow(); }

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* oldWnd) {
  // The frame passes the keyboard on to its view.
  if (CView* view = GetActiveView()) {
    view->SetFocus();
    return;
  }
  CWnd::OnSetFocus(oldWnd);
}

LRESULT CFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_IDLEUPDATECMDUI) {
    OnIdleUpdateCmdUI();
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CFrameWnd::OnIdleUpdateCmdUI() {
  // Delayed requests only set flags, so several bars shown or hidden in a row cost one layout at
  // idle time.
  if (m_nIdleFlags & idleLayout) RecalcLayout((m_nIdleFlags & idleNotify) ? TRUE : FALSE);
  m_nIdleFlags = 0;
}

// ------------------------------------------------------------------------------------------------
// Layout and control bars
// ------------------------------------------------------------------------------------------------

void CFrameWnd::RecalcLayout(BOOL) {
  // Moving the children can bring another layout request while this one is running; the flag turns
  // it away instead of recursing.
  if (m_inRecalcLayout || !m_hWnd) return;
  m_inRecalcLayout = true;
  // An immediate layout also settles a delayed one that is still waiting.
  m_nIdleFlags &= ~(idleLayout | idleNotify);
  // Every child may be a bar, whatever its id; the view takes what they leave.
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposExtra, &m_rectBorder);
  m_inRecalcLayout = false;
}

void CFrameWnd::EnableDocking(DWORD dockStyle) { m_dwDockStyle = dockStyle & CBRS_ALIGN_ANY; }

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, const RECT*) {
  if (!bar || !bar->m_hWnd) return;
  DWORD side = 0;
  switch (dockBarId) {
    case AFX_IDW_DOCKBAR_TOP: side = CBRS_ALIGN_TOP; break;
    case AFX_IDW_DOCKBAR_BOTTOM: side = CBRS_ALIGN_BOTTOM; break;
    case AFX_IDW_DOCKBAR_LEFT: side = CBRS_ALIGN_LEFT; break;
    case AFX_IDW_DOCKBAR_RIGHT: side = CBRS_ALIGN_RIGHT; break;
    default: {
      // With no particular dock bar named, the first side that both bar and frame allow wins, in
      // the order top, bottom, left, right. A bar allowing left and right in a frame allowing
      // everything goes left; with no side in common it is not docked.
      DWORD allowed = bar->m_dwDockStyle & m_dwDockStyle;
      for (DWORD s : {CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT}) {
        if (allowed & s) {
          side = s;
          break;
        }
      }
      break;
    }
  }
  if (!side) return;
  if (bar->GetParent() != this) bar->SetParent(this);
  // The old side is removed first, so the bar carries exactly one alignment bit.
  bar->m_dwStyle = (bar->m_dwStyle & ~CBRS_ALIGN_ANY) | side;
  bar->m_pDockSite = this;
  bar->Invalidate();
  RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL delay) {
  if (!bar || !bar->m_hWnd) return;
  if (delay) {
    bar->DelayShow(show);
    DelayRecalcLayout();
    return;
  }
  // Cancels a delayed show or hide still waiting, which would otherwise undo this one later.
  bar->m_nStateFlags &= ~(CControlBar::delayHide | CControlBar::delayShow);
  bar->SetWindowPos(nullptr, 0, 0, 0, 0,
                    (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RecalcLayout();
}

CControlBar* CFrameWnd::GetControlBar(UINT id) {
  for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
    if (static_cast<UINT>(c->GetDlgCtrlID()) != id) continue;
    // Another kind of child may have the same id; it is passed over and the search goes on.
    if (auto* bar = dynamic_cast<CControlBar*>(c)) return bar;
  }
  return nullptr;
}

// ------------------------------------------------------------------------------------------------
// Views
// ------------------------------------------------------------------------------------------------

CView* CFrameWnd::GetActiveView() const {
  // A view that was destroyed behind the frame's back is not handed out.
  if (!m_pViewActive || CWnd::FromHandle(m_hWndViewActive) != m_pViewActive) return nullptr;
  return m_pViewActive;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = GetActiveView();
  if (view == old) return;
  // The new view is stored before either view is called, so handlers that ask for the active view
  // already see it. The old view is told even when notify is FALSE, and its handler may activate
  // something else, hence the second check before the new view is called.
  m_pViewActive = view;
  m_hWndViewActive = view ? view->m_hWnd : nullptr;
  if (old) old->OnActivateView(FALSE, view, old);
  if (view && notify && GetActiveView() == view) view->OnActivateView(TRUE, view, old);
}

void CFrameWnd::ActivateFrame(int cmdShow) {
  // -1 picks the command from the present state: a minimized frame is restored, a visible one is
  // shown as it is, and a hidden one is shown at normal size.
  if (cmdShow == -1) cmdShow = IsIconic() ? SW_RESTORE : (IsWindowVisible() ? SW_SHOW : SW_SHOWNORMAL);
  HWND self = m_hWnd;
  ShowWindow(cmdShow);
  if (IsWindow(self) && IsWindowVisible() && cmdShow != SW_HIDE && cmdShow != SW_MINIMIZE) BringWindowToTop();
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible) {
  HWND self = m_hWnd;
  if (!self) return;
  CView* view = GetActiveView();
  if (!view) {
    // A view made without SetActiveView is adopted if it has the first pane's id.
    view = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST));
    if (view) SetActiveView(view, FALSE);
  }
  if (!makeVisible) return;
  // The views get their first update before the frame is shown and activated. These steps run
  // handlers, so the window is tested and the active view fetched again between them.
  SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
  if (!IsWindow(self)) return;
  if ((view = GetActiveView())) view->OnActivateFrame(WA_INACTIVE, this);
  if (!IsWindow(self)) return;
  ActivateFrame(-1);
  if (!IsWindow(self)) return;
  if ((view = GetActiveView())) view->OnActivateView(TRUE, view, view);
}

// ------------------------------------------------------------------------------------------------
// Command routing
// ------------------------------------------------------------------------------------------------

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  HWND control = reinterpret_cast<HWND>(lParam);
  // A non-null lParam means the message came from a control, which gets the first chance to handle
  // its own notification; menu commands carry null.
  if (control && ReflectChildNotify(control, WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  UINT id = LOWORD(static_cast<DWORD>(wParam));
  // The code is read as signed 16 bits, so 0xFFF4 in the high word becomes -12 and matches
  // negative notification codes.
  int code = static_cast<SHORT>(HIWORD(static_cast<DWORD>(wParam)));
  HWND self = m_hWnd;
  if (CView* view = GetActiveView(); view && view->OnCmdMsg(id, code)) return TRUE;
  // The handler destroyed the frame. TRUE ends the routing here, since members can no longer be
  // used.
  if (!IsWindow(self)) return TRUE;
  if (OnCmdMsg(id, code)) return TRUE;
  if (!IsWindow(self)) return TRUE;
  if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(id, code)) return TRUE;
  return FALSE;
}

BOOL CFrameWnd::OnUpdateCommandUI(CCmdUI* cmdUI) {
  if (!cmdUI) return FALSE;
  if (CView* view = GetActiveView()) {
    // The view settles the item only if it returns TRUE and leaves this flag clear; setting it
    // passes the decision on along the route.
    cmdUI->m_bContinueRouting = FALSE;
    if (view->OnUpdateCommandUI(cmdUI) && !cmdUI->m_bContinueRouting) return TRUE;
    cmdUI->m_bContinueRouting = FALSE;  // the next handler in the route decides now
  }
  return FALSE;
}

BOOL CFrameWnd::HasCommandHandler(UINT id) {
  CView* view = GetActiveView();
  return view && view->HasCommandHandler(id);
}

void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) {
  CWnd::OnInitMenuPopup(popup, index, sysMenu);
  if (sysMenu || !popup || !popup->m_hMenu) return;
  HWND self = m_hWnd;
  CCmdUI state;
  state.m_pMenu = popup;
  // Handlers may add or remove items: the count is read again for every item.
  for (int i = 0; i < popup->GetMenuItemCount() && IsWindow(self); ++i) {
    UINT id = popup->GetMenuItemID(i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separators; popups update when they open
    // One CCmdUI serves the whole popup, so its position, count and id are set again for each
    // item.
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nIndexMax = static_cast<UINT>(popup->GetMenuItemCount());
    state.m_nID = id;
    state.m_pSubMenu = nullptr;
    state.DoUpdate(this, m_bAutoMenuEnable);
  }
}

// ------------------------------------------------------------------------------------------------
// The menu bar
// ------------------------------------------------------------------------------------------------

CMenu* CFrameWnd::GetMenu() const { return CMenu::FromHandle(m_hMenuBar); }

BOOL CFrameWnd::SetMenu(CMenu* cmenu) {
  HMENU menu = cmenu ? cmenu->m_hMenu : nullptr;
  if (menu == m_hMenuBar) return TRUE;
  // The frame does not take ownership: it destroys only m_menuDefault, so a menu set here must
  // stay alive while it is on the bar.
  m_hMenuBar = menu;
  m_nMenuHot = -1;
  if (m_hWnd) {
    // The client area grows or shrinks by the bar: WM_SIZE follows and lays the bars out.
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

void CFrameWnd::OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) {
  // Taken before the base call, because rgrc[0] enters as the window rectangle and comes back as
  // the client area.
  CRect proposed = params ? CRect(params->rgrc[0]) : CRect();
  CWnd::OnNcCalcSize(calcValidRects, params);
  m_rectMenuBar.SetRectEmpty();
  if (!params || !m_hMenuBar || (GetStyle() & WS_CHILD)) return;
  CRect& client = *reinterpret_cast<CRect*>(&params->rgrc[0]);
  // The height is limited to what the client area has left, so a very small frame does not get a
  // negative client height.
  int height = std::min<int>(GetSystemMetrics(SM_CYMENU), std::max<int>(0, client.Height()));
  m_rectMenuBar = CRect(client.left, client.top, client.right, client.top + height);
  // Stored relative to the window's corner. For a window at (100, 50) whose client area starts at
  // (104, 80), a bar 20 high lies from (4, 30) down to 50, and the client area then starts at 100.
  m_rectMenuBar.OffsetRect(-proposed.left, -proposed.top);
  client.top += height;
}

// Gives one rectangle per item, separators included, so an index here is also an index into the
// menu's items. The coordinates are relative to the window, and the result is empty when no bar is
// shown.
std::vector<CRect> CFrameWnd::MenuItemRects() const {
  std::vector<CRect> rects;
  if (!m_hMenuBar || m_rectMenuBar.IsRectEmpty() || !m_hWnd) return rects;
  CWindowDC dc(const_cast<CFrameWnd*>(this));
  int x = m_rectMenuBar.left;
  for (const MenuItemData& item : m_hMenuBar->items) {
    int width = kMenuItemPadding;
    if (!(item.flags & MF_SEPARATOR)) {
      // Measured as DrawMenuBar draws it, access marks and all.
      CRect text(0, 0, 0, 0);
      dc.DrawText(CString(item.text), &text, DT_SINGLELINE | DT_CALCRECT);
      // A text 40 wide makes an item 54 wide, 7 on either side; a separator takes just 7.
      width = text.Width() + 2 * kMenuItemPadding;
    }
    rects.emplace_back(x, m_rectMenuBar.top, x + width, m_rectMenuBar.bottom);
    x += width;
  }
  return rects;
}

int CFrameWnd::GetMenuBarItemCount() const { return m_hMenuBar ? static_cast<int>(m_hMenuBar->items.size()) : 0; }

CRect CFrameWnd::GetMenuBarItemRect(int index) const {
  std::vector<CRect> rects = MenuItemRects();
  if (index < 0 || index >= static_cast<int>(rects.size())) return CRect();
  CRect window;
  GetWindowRect(&window);
  CRect r = rects[static_cast<size_t>(index)];
  // Moves the rectangle to screen coordinates, where the popup is placed.
  r.OffsetRect(window.left, window.top);
  return r;
}

void CFrameWnd::DrawMenuBar() {
  if (!m_hWnd || !IsWindowVisible()) return;
  if (m_rectMenuBar.IsRectEmpty() || !m_hMenuBar) return;
  // The bar lies outside the client area, so it needs a DC for the whole window.
  CWindowDC dc(this);
  dc.FillSolidRect(&m_rectMenuBar, GetSysColor(COLOR_MENU));
  dc.SetBkMode(TRANSPARENT);
  std::vector<CRect> rects = MenuItemRects();
  for (size_t i = 0; i < rects.size(); ++i) {
    const MenuItemData& item = m_hMenuBar->items[i];
    if (item.flags & MF_SEPARATOR) continue;
    CRect r = rects[i];
    if (static_cast<int>(i) == m_nMenuHot) {
      dc.FillSolidRect(&r, GetSysColor(COLOR_HIGHLIGHT));
      dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
      dc.SetTextColor(GetSysColor((item.flags & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    }
    dc.DrawText(CString(item.text), &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
}

void CFrameWnd::OnNcPaint() {
  CWnd::OnNcPaint();
  DrawMenuBar();
}

LRESULT CFrameWnd::OnNcHitTest(CPoint screenPoint) {
  if (m_hMenuBar && !m_rectMenuBar.IsRectEmpty()) {
    CRect window;
    GetWindowRect(&window);
    CPoint p(screenPoint.x - window.left, screenPoint.y - window.top);
    // HTMENU is what brings a mouse press here back to OnNcLButtonDown as a menu click.
    if (m_rectMenuBar.PtInRect(p)) return HTMENU;
  }
  return CWnd::OnNcHitTest(screenPoint);
}

void CFrameWnd::OnNcLButtonDown(UINT hitTest, CPoint screenPoint) {
  if (hitTest != HTMENU) {
    CWnd::OnNcLButtonDown(hitTest, screenPoint);
    return;
  }
  int index = MenuBarItemAt(screenPoint);
  if (index >= 0) TrackMenuBarItem(index);
}

int CFrameWnd::MenuBarItemAt(CPoint screenPoint) const {
  std::vector<CRect> rects = MenuItemRects();
  CRect window;
  GetWindowRect(&window);
  CPoint p(screenPoint.x - window.left, screenPoint.y - window.top);
  for (size_t i = 0; i < rects.size(); ++i)
    if (rects[i].PtInRect(p)) return static_cast<int>(i);
  return -1;
}

int CFrameWnd::NextPopupItem(int index, int direction) const {
  int count = GetMenuBarItemCount();
  for (int step = 1; step <= count; ++step) {
    // Wraps at both ends: with 4 items, going left from 0 gives (-1 % 4 + 4) % 4 = 3. The last
    // step returns to the starting item, so it can be the answer when no other opens. An empty bar
    // skips the loop, which avoids dividing by zero.
    int i = ((index + direction * step) % count + count) % count;
    const MenuItemData& item = m_hMenuBar->items[static_cast<size_t>(i)];
    if ((item.flags & MF_POPUP) && item.popup && !(item.flags & (MF_GRAYED | MF_DISABLED))) return i;
  }
  return -1;
}

BOOL CFrameWnd::TrackMenuBarItem(int index) {
  HWND self = m_hWnd;
  for (int opened = 0; opened < 1000; ++opened) {  // bounded: each round is a user's move
    int next = -1;
    // Each round shows one popup. It ends with a command chosen, with no next item, or with the
    // neighbour to open in the following round.
    BOOL chosen = TrackOneMenuBarItem(index, &next);
    if (chosen || next < 0 || !IsWindow(self)) return chosen;
    index = next;
  }
  return FALSE;
}

BOOL CFrameWnd::TrackOneMenuBarItem(int index, int* next) {
  *next = -1;
  if (!m_hMenuBar || index < 0 || index >= GetMenuBarItemCount()) return FALSE;
  // Copied, because handlers run below may change the menu's item list and leave a reference
  // dangling.
  MenuItemData item = m_hMenuBar->items[static_cast<size_t>(index)];
  if (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) return FALSE;
  if (!(item.flags & MF_POPUP)) {
    // An item without a popup acts as a plain command. It is posted, so its handler runs after
    // this input has been dealt with.
    PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<int>(item.id), 0), 0);
    return TRUE;
  }
  if (!item.popup) return FALSE;
  HWND self = m_hWnd;
  SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(m_hMenuBar));
  // The handler may have changed the menu: take the item again.
  if (!IsWindow(self) || !m_hMenuBar || index >= GetMenuBarItemCount()) return FALSE;
  item = m_hMenuBar->items[static_cast<size_t>(index)];
  if (!(item.flags & MF_POPUP) || !item.popup || (item.flags & (MF_GRAYED | MF_DISABLED))) return FALSE;
  CRect r = GetMenuBarItemRect(index);
  m_nMenuHot = index;
  DrawMenuBar();
  // The frame may go while the popup is open: the switcher asks it only while its window lives.
  CMenuBarSwitcher switcher(
      index, [this, self](CPoint p) { return IsWindow(self) ? MenuBarItemAt(p) : -1; },
      [this, self](int from, int direction) { return IsWindow(self) ? NextPopupItem(from, direction) : -1; });
  // The popup runs its own event loop, so the filter sits on the application to see its events. It
  // must come off right afterwards, as the switcher lives on this stack frame.
  qApp->installEventFilter(&switcher);
  BOOL chosen = CMenu::FromHandle(item.popup)->TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.bottom, this);
  qApp->removeEventFilter(&switcher);
  // The window may be gone once the popup closes (and this object with it).
  if (!IsWindow(self)) return chosen;
  m_nMenuHot = -1;
  DrawMenuBar();
  if (!chosen) *next = switcher.next;
  return chosen;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (msg && m_hMenuBar && !m_rectMenuBar.IsRectEmpty() && IsWindowEnabled() &&
      (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) {
    int index = -1;
    const auto& items = m_hMenuBar->items;
    for (size_t i = 0; i < items.size() && index < 0; ++i) {
      if (items[i].flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) continue;
      // F10 matches whichever enabled item comes first. Letter key codes equal upper-case ASCII,
      // so Alt+F arrives as 'F' and matches "&File".
      if (msg->wParam == VK_F10 || (msg->message == WM_SYSKEYDOWN && AccessKey(items[i].text) == msg->wParam))
        index = static_cast<int>(i);
    }
    if (index >= 0) {
      TrackMenuBarItem(index);  // the frame may be gone afterwards
      return TRUE;
    }
  }
  return CWnd::PreTranslateMessage(msg);
}
