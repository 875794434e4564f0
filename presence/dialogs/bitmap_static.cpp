/*
 * Paints a bitmap unscaled from the control's top-left corner, or a plain background when none is
 * loaded; erase and paint messages both end in Draw.
 */
#include "bitmap_static.h"

#include "presence_skin.h"

BOOL CBitmapStatic::SetBitmap(const char* path) {
  // Frees the previous bitmap first, so the object is empty when Attach takes the new handle.
  m_bitmap.DeleteObject();
  BOOL loaded = m_bitmap.Attach(LoadPresenceBitmap(path));
  if (m_hWnd) Invalidate();
  return loaded;
}

void CBitmapStatic::Draw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  if (!m_bitmap.m_hObject) {
    dc->FillSolidRect(&client, kPresenceBackColour);
    return;
  }
  CSize size = m_bitmap.GetBitmapDimension();
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&m_bitmap);
  dc->BitBlt(0, 0, std::min<int>(size.cx, client.Width()), std::min<int>(size.cy, client.Height()), &mem, 0, 0, SRCCOPY);
  // Selects the old bitmap back so that m_bitmap is no longer in use when mem is destroyed.
  mem.SelectObject(old);
}

LRESULT CBitmapStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      if (CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam))) Draw(dc);
      return TRUE;
    case WM_PAINT: {
      CPaintDC dc(this);
      Draw(&dc);
      return 0;
    }
    default:
      return CStatic::WindowProc(message, wParam, lParam);
  }
}
