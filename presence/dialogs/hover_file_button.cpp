/*
 * Paints a caption button from bitmaps, choosing the picture by the button's state at each
 * DrawItem. The dialog behind it supplies its painted background through SetBackground, and
 * WindowProc turns mouse tracking messages into the hover flag and repaints.
 */
#include "hover_file_button.h"

#include <algorithm>

#include "bitmap_buttons.h"
#include "presence_skin.h"

// CBitmap's destructor would free the handle, which belongs to the caller of SetBackground.
CHoverFileButton::~CHoverFileButton() { m_bmpBack.Detach(); }

BOOL CHoverFileButton::LoadBitmaps(const char* normal, const char* pressed, const char* hover, const char* disabled) {
  CBitmap* pictures[] = {&m_bmpNormal, &m_bmpPressed, &m_bmpHover, &m_bmpDisabled};
  const char* paths[] = {normal, pressed, hover, disabled};
  for (int i = 0; i < 4; ++i) {
    pictures[i]->DeleteObject();
    if (paths[i]) pictures[i]->Attach(LoadPresenceBitmap(paths[i]));
  }
  return TRUE;
}

void CHoverFileButton::SetBackground(HBITMAP background, int x, int y) {
  m_bmpBack.Detach();
  if (background) m_bmpBack.Attach(background);
  m_ptBack = CPoint(x, y);
}

void CHoverFileButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc || !m_bmpNormal.m_hObject || !m_bmpPressed.m_hObject) return;
  CRect item(dis->rcItem);
  DrawButtonBackground(dc, item, m_bmpBack, m_ptBack);
  CBitmap* picture = &m_bmpNormal;
  // Disabled wins over pressed, and pressed over hover; a missing disabled or hover picture lets
  // the choice fall through to the next test.
  if ((dis->itemState & ODS_DISABLED) && m_bmpDisabled.m_hObject) picture = &m_bmpDisabled;
  else if (dis->itemState & ODS_SELECTED) picture = &m_bmpPressed;
  else if (m_bHover && m_bmpHover.m_hObject) picture = &m_bmpHover;
  CSize size = picture->GetBitmapDimension();
  if (size.cx < 1 || size.cy < 1) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(picture);
  dc->TransparentBlt(item.left, item.top, item.Width(), item.Height(), &mem, 0, 0, size.cx, size.cy, RGB(0, 0, 0));
  mem.SelectObject(old);
}

LRESULT CHoverFileButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      // The flag keeps further moves from asking for tracking again until the mouse leaves. If the
      // request fails, it stays FALSE and the next move tries again.
      if (!m_bHover) {
        TRACKMOUSEEVENT tme;
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = 1;
        m_bHover = TrackMouseEvent(&tme);
      }
      break;
    case WM_MOUSEHOVER:
      Invalidate(FALSE);
      return 0;
    case WM_MOUSELEAVE:
      m_bHover = FALSE;
      Invalidate(FALSE);
      return 0;
    default:
      break;
  }
  return CButton::WindowProc(message, wParam, lParam);
}
