/*
 * Sizes and paints a row of tabs that share the control's width, with one skin bitmap for the
 * selected tab and one for the others. The height of the normal bitmap ties the parts together:
 * UpdateTabSize gives it to the tabs, and GetPageRect takes it off the page area. OnEraseBkgnd
 * lays down the ground and the page frame, and OnPaint draws the tabs over them. DrawSkinTab and
 * SetTabCursor work from their arguments alone.
 */
#include "left_tab_ctrl.h"

#include "skin_colors.h"
#include "skin_path_table.h"
#include "skin_resources.h"

namespace {
constexpr COLORREF kGround = 0xEFEFEF;
constexpr COLORREF kPageFrame = 0xB39A98;
constexpr COLORREF kSelectedCaption = 0xFFFFFF;
}  // namespace

void DrawSkinTab(CDC* dc, CSkinBitmap& skin, const CRect& r, const CString& caption, HICON icon) {
  skin.Draw(dc, r.left, r.top, r.Width(), r.Height());
  int oldMode = dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = dc->SelectObject(GetUIFont());
  int iw = icon ? icon->image.width() : 0;
  int ih = icon ? icon->image.height() : 0;
  int cx = dc->GetTextExtent(caption).cx;
  // Centres icon, gap of half an icon and caption as one block. For a 100-pixel tab, a 16-pixel
  // icon and a 40-pixel caption the block is 64 wide, so it starts 18 pixels in and the caption
  // starts at 42.
  int x = r.left + (r.Width() - cx - iw / 2 - iw) / 2;
  if (icon) DrawIconEx(dc->GetSafeHdc(), x, r.top + (r.Height() - ih) / 2, icon, iw, ih, 0, nullptr, DI_NORMAL);
  CRect text(x + iw / 2 + iw, r.top, r.right, r.bottom);
  dc->DrawText(caption, &text, DT_SINGLELINE | DT_VCENTER);
  dc->SelectObject(oldFont);
  dc->SetBkMode(oldMode);
}

BOOL SetTabCursor(CTabCtrl* tabs, HCURSOR hand, HCURSOR other) {
  TCHITTESTINFO info;
  CPoint p;
  GetCursorPos(&p);
  tabs->ScreenToClient(&p);
  info.pt = p;
  tabs->HitTest(&info);
  bool onTab = (info.flags & TCHT_ONITEM) != 0;  // the icon, the label or both
  SetCursor(onTab && hand ? hand : other);
  return TRUE;
}

CLeftTabCtrl::CLeftTabCtrl() {
  RegisterSkinResources();
  m_hHandCursor = LoadCursor(nullptr, static_cast<int>(IDC_HAND_CURSOR));
  m_tabNormal.Load(SkinPathTable[32], 5, 30, TRUE);
  m_tabSelected.Load(SkinPathTable[33], 5, 30, TRUE);
}

CLeftTabCtrl::~CLeftTabCtrl() = default;

int CLeftTabCtrl::OnCreate(LPCREATESTRUCT cs) {
  int result = CPageTabCtrl::OnCreate(cs);
  if (result != -1) UpdateTabSize();
  return result;
}

void CLeftTabCtrl::UpdateTabSize() {
  int count = GetItemCount();
  if (count <= 0) return;
  CRect client;
  GetClientRect(&client);
  // The check above also prevents a division by zero. Three tabs in 300 pixels get 98 each.
  SetItemSize(CSize(client.Width() / count - 2, m_tabNormal.GetHeight()));
}

void CLeftTabCtrl::OnSize(UINT type, int cx, int cy) {
  UpdateTabSize();
  CPageTabCtrl::OnSize(type, cx, cy);
}

void CLeftTabCtrl::GetPageRect(RECT* r) {
  if (!r) return;
  CRect rc;
  GetClientRect(&rc);
  if (GetStyle() & TCS_BOTTOM) rc.bottom -= m_tabNormal.GetHeight();
  else rc.top += m_tabNormal.GetHeight();
  rc.DeflateRect(1, 1);
  *r = rc;
}

BOOL CLeftTabCtrl::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, kGround);
  CRect page;
  GetPageRect(&page);
  // Undoes the one-pixel inset of GetPageRect, so the frame runs just outside the page.
  page.InflateRect(1, 1);
  dc->Draw3dRect(&page, kPageFrame, kPageFrame);
  return TRUE;
}

void CLeftTabCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  int count = GetItemCount();
  int selected = GetCurSel();
  CImageList* images = GetImageList();
  auto drawTab = [&](int i) {
    CRect r;
    if (!GetItemRect(i, &r)) return;
    // The first and last tabs are stretched to the control's edges, because the widths from
    // UpdateTabSize need not add up to the full client width.
    if (i == 0) r.left = 0;
    if (i == count - 1) r.right = client.right;
    r.top -= 1;
    TCITEM item;
    item.mask = TCIF_IMAGE;
    GetItem(i, &item);
    HICON icon = images && item.iImage >= 0 ? images->ExtractIcon(item.iImage) : nullptr;
    dc.SetTextColor(i == selected ? kSelectedCaption : SKIN_COLOR_HIGHLIGHT_TEXT);
    DrawSkinTab(&dc, i == selected ? m_tabSelected : m_tabNormal, r, GetItemCaption(i), icon);
    if (icon) DestroyIcon(icon);
  };
  for (int i = 0; i < count; ++i)
    if (i != selected) drawTab(i);
  // The selected tab is drawn last so that it lies over its neighbours where they overlap; with no
  // selection it is skipped.
  if (selected >= 0 && selected < count) drawTab(selected);
}

BOOL CLeftTabCtrl::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (wnd != this) return CPageTabCtrl::OnSetCursor(wnd, hitTest, message);
  return SetTabCursor(this, m_hHandCursor, LoadCursor(nullptr, IDC_ARROW));
}

LRESULT CLeftTabCtrl::OnNcHitTest(CPoint screenPoint) {
  LRESULT hit = CPageTabCtrl::OnNcHitTest(screenPoint);
  return hit == HTTRANSPARENT ? HTCLIENT : hit;  // the control takes the mouse over its empty parts
}
