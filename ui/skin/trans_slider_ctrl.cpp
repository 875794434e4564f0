/*
 * Answers the slider's own custom-draw notifications, reflected back by the parent. The first
 * stage asks for item stages, and the channel stage then paints the parent's pixels into the
 * slider before the default drawing goes on top.
 */
#include "trans_slider_ctrl.h"

BOOL CTransSliderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_NOTIFY || !lParam) return CSliderCtrl::OnChildNotify(message, wParam, lParam, result);
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr->code != NM_CUSTOMDRAW || hdr->hwndFrom != m_hWnd)
    return CSliderCtrl::OnChildNotify(message, wParam, lParam, result);
  auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
  LRESULT answer = CDRF_DODEFAULT;
  if (cd->dwDrawStage == CDDS_PREPAINT) {
    // Without this answer the control sends no item stages, and the background would not be
    // copied.
    answer = CDRF_NOTIFYITEMDRAW;
  } else if (cd->dwDrawStage == CDDS_ITEMPREPAINT && cd->dwItemSpec == TBCD_CHANNEL) {
    CopyParentBackground(CDC::FromHandle(cd->hdc));
  }
  if (result) *result = answer;
  return TRUE;
}

void CTransSliderCtrl::CopyParentBackground(CDC* target) {
  CWnd* parent = GetParent();
  if (!target || !parent) return;
  CRect client, window;
  GetClientRect(&client);
  GetWindowRect(&window);
  parent->ScreenToClient(&window);
  if (client.IsRectEmpty()) return;
  CClientDC parentDC(parent);
  CDC mem;
  mem.CreateCompatibleDC(&parentDC);
  // The bitmap is kept between paints and remade when the client size changes; its pixels are
  // still refreshed below each time.
  if (!m_bmpBack.m_hObject || m_backSize != client.Size()) {
    m_bmpBack.DeleteObject();
    m_bmpBack.CreateCompatibleBitmap(&parentDC, client.Width(), client.Height());
    m_backSize = client.Size();
  }
  CBitmap* old = mem.SelectObject(&m_bmpBack);
  // The client area's offset inside the window (a border, when there is one).
  CPoint origin(0, 0);
  ClientToScreen(&origin);
  parent->ScreenToClient(&origin);
  mem.BitBlt(0, 0, client.Width(), client.Height(), &parentDC, origin.x, origin.y, SRCCOPY);
  target->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
  // The member bitmap outlives this DC and must be deselected, since a bitmap can be selected into
  // just one DC at a time.
  mem.SelectObject(old);
}

BOOL CTransSliderCtrl::OnEraseBkgnd(CDC*) { return FALSE; }
