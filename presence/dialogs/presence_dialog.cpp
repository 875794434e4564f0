/*
 * Paints the shared dialog background and supplies the caption buttons with a copy of it.
 * PaintBackground draws both the window itself, from OnEraseBkgnd, and the off-screen bitmap of
 * RefreshButtonBackground, so the two match. That bitmap is remade after initialisation, a title
 * change or a resize; the buttons borrow its handle while the dialog owns it.
 */
#include "presence_dialog.h"

#include "presence_skin.h"
#include "presence_templates.h"

CPresenceDialog::CPresenceDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {
  m_lpDialogTemplate = FindPresenceTemplate(templateId);
  m_brBack.CreateSolidBrush(kPresenceBackColour);
}

CPresenceDialog::~CPresenceDialog() {
  m_btnMinimize.SetBackground(nullptr, 0, 0);
  m_btnClose.SetBackground(nullptr, 0, 0);
}

BOOL CPresenceDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bmpCaption.Attach(LoadPresenceBitmap(kSkinCaption));
  // A template may lack this control; the button object then has no window and
  // RefreshButtonBackground skips it.
  if (GetDlgItem(IDC_PRESENCE_MINIMIZE)) {
    m_btnMinimize.LoadBitmaps(kSkinMinNormal, kSkinMinDown, kSkinMinHover);
    m_btnMinimize.SubclassDlgItem(IDC_PRESENCE_MINIMIZE, this);
  }
  if (GetDlgItem(IDC_PRESENCE_CLOSE)) {
    m_btnClose.LoadBitmaps(kSkinCloseNormal, kSkinCloseDown, kSkinCloseHover);
    m_btnClose.SubclassDlgItem(IDC_PRESENCE_CLOSE, this);
  }
  if (GetDlgItem(IDOK)) m_btnOK.SubclassDlgItem(IDOK, this);
  if (GetDlgItem(IDCANCEL)) m_btnCancel.SubclassDlgItem(IDCANCEL, this);
  RefreshButtonBackground();
  return TRUE;
}

void CPresenceDialog::SetTitle(const char* title) {
  // The text is set first because PaintBackground reads it back; refreshing earlier would copy the
  // old title.
  SetWindowText(title);
  CRect strip;
  GetClientRect(&strip);
  strip.bottom = kPresenceCaptionHeight;
  RefreshButtonBackground();
  InvalidateRect(&strip, TRUE);
}

void CPresenceDialog::PaintBackground(CDC* dc, const CRect& client) {
  dc->FillSolidRect(&client, kPresenceBackColour);
  if (m_bmpCaption.m_hObject) {
    CSize size = m_bmpCaption.GetBitmapDimension();
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(&m_bmpCaption);
    dc->SetStretchBltMode(COLORONCOLOR);
    dc->StretchBlt(0, 0, client.Width(), kPresenceCaptionHeight, &mem, 0, 0, size.cx, size.cy, SRCCOPY);
    mem.SelectObject(old);
  }
  CString title = GetWindowText();
  CFont* font = GetFont();
  CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(255, 255, 255));
  CRect text(kPresenceTitleX, 0, client.right, kPresenceCaptionHeight);
  dc->DrawText(title, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (oldFont) dc->SelectObject(oldFont);
}

BOOL CPresenceDialog::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  PaintBackground(dc, client);
  return TRUE;
}

// The caption buttons copy their part of the painted background under their pictures, so the
// black parts of a picture show the caption strip.
void CPresenceDialog::RefreshButtonBackground() {
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  if (client.Width() < 1 || client.Height() < 1) return;
  CClientDC screen(this);
  CDC mem;
  mem.CreateCompatibleDC(&screen);
  CBitmap fresh;
  fresh.CreateCompatibleBitmap(&screen, client.Width(), client.Height());
  CBitmap* old = mem.SelectObject(&fresh);
  PaintBackground(&mem, client);
  // A bitmap can be selected into only one device context at a time, so it is released before the
  // buttons use it.
  mem.SelectObject(old);
  for (CHoverFileButton* b : {&m_btnMinimize, &m_btnClose}) {
    if (!b->m_hWnd) continue;
    CRect r;
    b->GetWindowRect(&r);
    // The bitmap starts at the client area's corner, so client coordinates are also the button's
    // place in it.
    ScreenToClient(&r);
    b->SetBackground(static_cast<HBITMAP>(fresh), r.left, r.top);
    b->Invalidate(FALSE);
  }
  // The old bitmap goes only now, when the buttons already hold the new handle. Detach keeps the
  // destructor of fresh from freeing what m_bmpBackground takes over.
  m_bmpBackground.DeleteObject();
  m_bmpBackground.Attach(fresh.Detach());
}

void CPresenceDialog::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  RefreshButtonBackground();
}

HBRUSH CPresenceDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (ctlColor == CTLCOLOR_STATIC || ctlColor == CTLCOLOR_DLG) {
    dc->SetBkColor(kPresenceBackColour);
    return static_cast<HBRUSH>(m_brBack);
  }
  return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

LRESULT CPresenceDialog::OnNcHitTest(CPoint screenPoint) {
  LRESULT hit = CDialog::OnNcHitTest(screenPoint);
  return hit == HTCLIENT ? HTCAPTION : hit;
}

BOOL CPresenceDialog::OnCmdMsg(UINT id, int code) {
  if (code == static_cast<int>(BN_CLICKED)) {
    if (id == IDC_PRESENCE_MINIMIZE) {
      PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return TRUE;
    }
    if (id == IDC_PRESENCE_CLOSE) {
      // The call is virtual, so the settings dialog restores its flag and a conversation asks its
      // owner to remove it. The object may be gone when it returns, so no member is used after it.
      OnCancel();
      return TRUE;
    }
  }
  return CDialog::OnCmdMsg(id, code);
}

LRESULT CPresenceDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return CDialog::WindowProc(message, wParam, lParam);
}
