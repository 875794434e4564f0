/*
 * Paints a bottom tab strip from skin pictures and hosts two buttons on it. The normal tab
 * picture's height decides the layout: GetPageRect keeps room for it, GetHeaderRect returns the
 * strip left below the page, and OnSize and OnPaint both work from that strip. Button clicks
 * arrive in OnCommand, which passes them to the parent frame when CanOperate agrees.
 */
#include "middle_tab_ctrl.h"

#include "left_tab_ctrl.h"
#include "memory_dc.h"
#include "operate_rules.h"
#include "skin_path_table.h"
#include "skin_resources.h"

namespace {
constexpr COLORREF kGround = 0xEFEFEF;
}  // namespace

CMiddleTabCtrl::CMiddleTabCtrl() {
  RegisterSkinResources();
  m_btnFullScreen.LoadStrip(SkinPathTable[0], TRUE);
  m_btnRestore.LoadStrip(SkinPathTable[0], TRUE);
  m_bmpHeader.Load(SkinPathTable[42], 5, 20, TRUE);
  m_hArrowCursor = LoadCursor(nullptr, IDC_ARROW);
  m_hHandCursor = LoadCursor(nullptr, static_cast<int>(IDC_HAND_CURSOR));
  m_tabNormal.Load(SkinPathTable[38], 5, 20, TRUE);
  m_tabSelected.Load(SkinPathTable[39], 5, 20, TRUE);
}

CMiddleTabCtrl::~CMiddleTabCtrl() = default;

int CMiddleTabCtrl::OnCreate(LPCREATESTRUCT cs) {
  int result = CPageTabCtrl::OnCreate(cs);
  if (result == -1) return result;
  SetItemSize(CSize(m_tabNormal.GetWidth(), m_tabNormal.GetHeight()));
  CRect r(0, 0, 42, 19);
  m_btnFullScreen.Create(LoadStringResource(IDS_FULL_SCREEN), WS_CHILD | WS_VISIBLE, r, this, IDC_DATA_FULL_SCREEN);
  // Created hidden, unlike the full-screen button: OnSize puts both in the same spot, so showing
  // both would make them overlap.
  m_btnRestore.Create(LoadStringResource(IDS_RESTORE), WS_CHILD, r, this, IDC_DATA_RESTORE);
  return result;
}

void CMiddleTabCtrl::GetPageRect(RECT* r) {
  if (!r) return;
  CRect rc;
  GetClientRect(&rc);
  // With a client area 300 high and a tab picture 24 high, the page ends at 271 and the header
  // gets the remaining 29.
  rc.bottom -= m_tabNormal.GetHeight() + 5;
  *r = rc;
}

CRect CMiddleTabCtrl::GetHeaderRect() {
  CRect client, page;
  GetClientRect(&client);
  GetPageRect(&page);
  if (GetStyle() & TCS_BOTTOM) return CRect(0, page.bottom, client.right, client.bottom);
  return CRect(0, client.top, client.right, std::max(client.top, page.top));
}

void CMiddleTabCtrl::OnSize(UINT type, int cx, int cy) {
  CPageTabCtrl::OnSize(type, cx, cy);
  CRect header = GetHeaderRect();
  for (CSkinButton* b : {&m_btnFullScreen, &m_btnRestore}) {
    if (!b->GetSafeHwnd()) continue;
    CRect r;
    b->GetWindowRect(&r);
    // Right-aligned with a margin of 5 and centred in height: in a header 400 wide and 29 high, a
    // 42 by 19 button starts at x 353, 5 below the header's top.
    b->MoveWindow(header.right - 5 - r.Width(), header.top + (header.Height() - r.Height()) / 2, r.Width(),
                  r.Height());
  }
}

BOOL CMiddleTabCtrl::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, kGround);
  return TRUE;
}

void CMiddleTabCtrl::OnPaint() {
  // Constructed before the early returns because it validates the update region; otherwise
  // WM_PAINT would keep coming.
  CPaintDC dc(this);
  CRect header = GetHeaderRect();
  if (header.IsRectEmpty()) return;
  CMemoryDC mem(header.Width(), header.Height());
  if (!mem.IsValid()) return;
  // Drawn in the memory context at the header's offset; the caption keeps its default black.
  auto local = [&](CRect r) {
    // Item rectangles are in client coordinates: with the header's top at 271, a tab at y 273 is
    // drawn at y 2 of the bitmap.
    r.OffsetRect(-header.left, -header.top);
    return r;
  };
  m_bmpHeader.Draw(&mem, 0, 0, header.Width(), header.Height());
  int count = GetItemCount();
  int selected = GetCurSel();
  CImageList* images = GetImageList();
  auto drawTab = [&](int i) {
    CRect r;
    if (!GetItemRect(i, &r)) return;
    TCITEM item;
    item.mask = TCIF_IMAGE;
    GetItem(i, &item);
    // ExtractIcon creates a new icon, which is destroyed once the tab is drawn; otherwise each
    // repaint would leak one per tab.
    HICON icon = images && item.iImage >= 0 ? images->ExtractIcon(item.iImage) : nullptr;
    DrawSkinTab(&mem, i == selected ? m_tabSelected : m_tabNormal, local(r), GetItemCaption(i), icon);
    if (icon) DestroyIcon(icon);
  };
  for (int i = 0; i < count; ++i)
    if (i != selected) drawTab(i);
  // Drawn last so that it lies on top wherever it overlaps a neighbour.
  if (selected >= 0 && selected < count) drawTab(selected);
  dc.BitBlt(header.left, header.top, header.Width(), header.Height(), &mem, 0, 0, SRCCOPY);
}

BOOL CMiddleTabCtrl::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (wnd != this) return CPageTabCtrl::OnSetCursor(wnd, hitTest, message);
  return SetTabCursor(this, m_hHandCursor, m_hArrowCursor);
}

LRESULT CMiddleTabCtrl::OnNcHitTest(CPoint screenPoint) {
  LRESULT hit = CPageTabCtrl::OnNcHitTest(screenPoint);
  // HTTRANSPARENT would hand the mouse to the window behind; as HTCLIENT the strip beside the tabs
  // stays with this control.
  return hit == HTTRANSPARENT ? HTCLIENT : hit;
}

BOOL CMiddleTabCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(static_cast<DWORD>(wParam));
  if (id != IDC_DATA_FULL_SCREEN && id != IDC_DATA_RESTORE) return CPageTabCtrl::OnCommand(wParam, lParam);
  if (CanOperate())
    if (CFrameWnd* frame = GetParentFrame()) frame->SendMessage(WM_COMMAND, id, lParam);
  // A click that CanOperate refuses also counts as handled, so the base class does not see it.
  return TRUE;
}
