/*
 * Shows a picture as a popup: the constructor registers the template and loads the bitmap, Create
 * makes the window, OnInitDialog sizes, centres and shows it, and OnEraseBkgnd paints it, falling
 * back to the plain background without a bitmap.
 */
#include "dlg_wait_bitmap.h"

#include "ui_bmp.h"
#include "ui_dc.h"

void RegisterWaitBitmapTemplate() {
  if (FindDialogTemplate(IDD_WAIT_BITMAP)) return;
  // An empty popup without caption or border, 187 x 49 dialog units; its size follows the bitmap.
  RegisterDialogTemplate(DialogTemplate{IDD_WAIT_BITMAP, 0, 0, 187, 49, WS_POPUP | DS_SETFONT, WS_EX_TOPMOST,
                                        "", "宋体", 9, {}});
}

CDlgWaitBitmap::CDlgWaitBitmap(const char* bitmapPath, CWnd* parent) : CDialog(IDD_WAIT_BITMAP, parent) {
  RegisterWaitBitmapTemplate();
  if (bitmapPath) m_bitmap.Attach(LoadImage(nullptr, bitmapPath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

BOOL CDlgWaitBitmap::Create() { return CDialog::Create(IDD_WAIT_BITMAP, m_pParentWnd); }

BOOL CDlgWaitBitmap::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!HasBitmap()) return TRUE;
  const CSize size = m_bitmap.GetBitmapDimension();
  const int x = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
  // Pixels of the bitmap replace the template's dialog units: a 400-pixel-wide picture on a
  // 1920-pixel screen starts at x = (1920 - 400) / 2 = 760.
  SetWindowPos(nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CDlgWaitBitmap::OnEraseBkgnd(CDC* dc) {
  if (!HasBitmap()) return CDialog::OnEraseBkgnd(dc);
  if (!m_memDC.CreateCompatibleDC(dc)) return CDialog::OnEraseBkgnd(dc);
  CBitmap* old = m_memDC.SelectObject(&m_bitmap);
  const CSize size = m_bitmap.GetBitmapDimension();
  dc->BitBlt(0, 0, size.cx, size.cy, &m_memDC, 0, 0, SRCCOPY);
  // Puts the former bitmap back, so m_bitmap does not stay selected in m_memDC.
  m_memDC.SelectObject(old);
  return TRUE;
}
