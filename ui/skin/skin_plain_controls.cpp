/*
 * Three small controls that take over parts of their own drawing. The edit reserves a margin when
 * its client area is computed, paints two one-pixel frames into it, and answers its parent's
 * colour request with one of two brushes it owns. The group box borrows its parent's background,
 * then draws its caption and a frame broken around it. The static skips erasing and fills its
 * whole client area itself.
 */
#include "skin_plain_controls.h"

#include "skin_colors.h"

// ---- CSkinEdit --------------------------------------------------------------------------------

CSkinEdit::CSkinEdit() : m_crBorder(SKIN_COLOR_FRAME) {
  m_brReadOnly.CreateSolidBrush(SKIN_COLOR_READONLY);
  m_brNormal.CreateSolidBrush(0xFFFFFF);
}

// The margin must match what OnNcPaint draws: a wider one would leave unpainted pixels, a narrower
// one would let the frame run into the text area.
void CSkinEdit::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS* params) {
  // A 2-pixel frame of our own on every side; the system's border is not added.
  if (!params) return;
  RECT& r = params->rgrc[0];
  r.left += 2;
  r.top += 2;
  r.right -= 2;
  r.bottom -= 2;
}

void CSkinEdit::OnNcPaint() {
  CWindowDC dc(this);
  CRect r;
  GetWindowRect(&r);
  // A window DC has its origin at the window's top left corner, so the screen rectangle is moved
  // to 0,0.
  r.OffsetRect(-r.left, -r.top);
  CBrush outer(m_crBorder), inner(0xFFFFFF);
  dc.FrameRect(&r, &outer);
  r.DeflateRect(1, 1);
  dc.FrameRect(&r, &inner);
}

// Windows sends WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT for a read-only or disabled edit, so
// both are answered here. The brushes are members because the returned handle must stay valid
// after the call.
BOOL CSkinEdit::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_CTLCOLOREDIT && message != WM_CTLCOLORSTATIC)
    return CEdit::OnChildNotify(message, wParam, lParam, result);
  if (CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam))) dc->SetBkMode(TRANSPARENT);
  bool writable = IsWindowEnabled() && !(GetStyle() & ES_READONLY);
  if (result) *result = reinterpret_cast<LRESULT>(static_cast<HBRUSH>(writable ? m_brNormal : m_brReadOnly));
  return TRUE;
}

LRESULT CSkinEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT r = CEdit::WindowProc(message, wParam, lParam);
  // The background follows the read-only state at once.
  if (message == EM_SETREADONLY && m_hWnd) Invalidate(TRUE);
  return r;
}

// ---- CSkinGroupBox ----------------------------------------------------------------------------

void CSkinGroupBox::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // A child window here is opaque: it shows the parent's background (its static-control colour)
  // where the frame and caption leave it.
  if (CWnd* parent = GetParent()) {
    HBRUSH back = reinterpret_cast<HBRUSH>(parent->SendMessage(
        WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), reinterpret_cast<LPARAM>(m_hWnd)));
    dc.FillRect(&client, CBrush::FromHandle(GdiIsValid(back) ? back : GetSysColorBrush(COLOR_BTNFACE)));
  }
  CString caption = GetWindowText();
  CFont* font = GetFont();
  CFont* oldFont = font ? dc.SelectObject(font) : nullptr;
  int oldMode = dc.SetBkMode(TRANSPARENT);
  COLORREF oldText = dc.SetTextColor(SKIN_GROUP_CAPTION);
  CSize size = dc.GetTextExtent(caption);
  CRect text(client.left + 20, client.top + 5, client.left + 20 + size.cx, client.top + 5 + size.cy);
  dc.DrawText(caption, &text, DT_CENTER);
  dc.SetTextColor(oldText);
  dc.SetBkMode(oldMode);
  if (oldFont) dc.SelectObject(oldFont);
  // The frame runs behind the caption's middle and is interrupted where the caption is.
  dc.ExcludeClipRect(&text);
  CPen pen(PS_SOLID, 1, SKIN_COLOR_FRAME);
  CPen* oldPen = dc.SelectObject(&pen);
  CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
  // With a caption 12 pixels high, the text spans y 5 to 17 and the top line lies at 12 / 2 + 5 =
  // 11, its middle.
  dc.RoundRect(client.left, client.top + size.cy / 2 + 5, client.right, client.bottom, 10, 10);
  dc.SelectObject(oldPen);
  if (oldBrush) dc.SelectObject(oldBrush);
}

// ---- CColorStatic -----------------------------------------------------------------------------

BOOL CColorStatic::OnEraseBkgnd(CDC*) { return TRUE; }

void CColorStatic::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // OnEraseBkgnd clears nothing, so this fill has to cover the whole client area.
  dc.FillSolidRect(&client, SKIN_COLOR_STATIC_FILL);
  CGdiObject* oldFont = dc.SelectStockObject(DEFAULT_GUI_FONT);
  dc.SetTextColor(0xFFFFFF);
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(m_strText, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont) dc.SelectObject(oldFont);
}
