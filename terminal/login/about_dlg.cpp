/*
 * Shows a picture as a window that a click closes. Initialisation fits the window to the bitmap,
 * and each background erase loads the file again and copies it to the client area, so no bitmap
 * handle is kept between messages.
 */
#include "about_dlg.h"

#include "login_resources.h"
#include "ui_bmp.h"

namespace {

// The about picture, or a null handle when it cannot be loaded; the caller owns what it gets.
HBITMAP LoadAboutBitmap() { return LoadImage(nullptr, kAboutBitmapPath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE); }

}  // namespace

CAboutDlg::CAboutDlg() : CNamedDialog(IDD_ABOUTBOX, "CAboutDlg", nullptr) { RegisterLoginResources(); }

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CBitmap bitmap;
  if (HBITMAP loaded = LoadAboutBitmap()) {
    // Attach hands the handle to the CBitmap, whose destructor deletes it on return.
    bitmap.Attach(loaded);
    BITMAP info{};
    bitmap.GetBitmap(&info);
    CRect window;
    GetWindowRect(&window);
    if (window.Width() != info.bmWidth || window.Height() != info.bmHeight)
      SetWindowPos(nullptr, window.left, window.top, info.bmWidth, info.bmHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

BOOL CAboutDlg::OnEraseBkgnd(CDC* dc) {
  CBitmap bitmap;
  HBITMAP loaded = LoadAboutBitmap();
  if (loaded == nullptr) return TRUE;
  bitmap.Attach(loaded);
  BITMAP info{};
  bitmap.GetBitmap(&info);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(&bitmap);
  dc->BitBlt(0, 0, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
  // Puts the DC's own bitmap back, so the picture is no longer selected when its CBitmap deletes
  // it.
  memory.SelectObject(old);
  return TRUE;
}

void CAboutDlg::OnLButtonUp(UINT flags, CPoint point) { PostMessage(WM_CLOSE); }

HBRUSH CAboutDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (ctlColor == CTLCOLOR_STATIC) {
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(TRANSPARENT);
    // The hollow brush paints nothing, so the picture stays visible behind static text.
    return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
  }
  return CNamedDialog::OnCtlColor(dc, wnd, ctlColor);
}
