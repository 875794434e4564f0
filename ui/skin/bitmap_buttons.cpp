/*
 * Paints owner-drawn buttons in layers: first the background, then the face picture with black
 * left out, then the focus mark. The loading methods only swap the bitmaps, and DrawItem picks
 * among them from the item state at each paint. CFileBitmapButton also runs a small mouse cycle in
 * WindowProc: a move requests tracking, the hover takes the focus, and the leave allows the next
 * request. The background bitmap is borrowed, while the face pictures belong to the button.
 */
#include "bitmap_buttons.h"

#include "focus_mark.h"
#include "skin_colors.h"
#include "skin_resources.h"

namespace {

HBITMAP LoadPicture(const char* path) {
  // A null path gives a null handle, which leaves the CBitmap empty; the drawing code tests for
  // that.
  return path ? LoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE) : nullptr;
}

// Draws the picture over the whole item, black transparent, from the source size given.
void DrawTransparent(CDC* dc, const CRect& item, CBitmap& picture, CSize source) {
  // An empty picture draws nothing, so what was painted under it stays visible.
  if (!picture.m_hObject || source.cx < 1 || source.cy < 1) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&picture);
  dc->TransparentBlt(item.left, item.top, item.Width(), item.Height(), &mem, 0, 0, source.cx, source.cy, RGB(0, 0, 0));
  mem.SelectObject(old);
}

}  // namespace

// Without the Detach, the CBitmap destructor would delete the caller's bitmap.
CFileBitmapButton::~CFileBitmapButton() { m_bmpBack.Detach(); }

BOOL CFileBitmapButton::LoadBitmaps(const char* normal, const char* pressed, const char* focus, const char* disabled) {
  // The old handles are freed first, because attaching over them would leak them.
  m_bmpNormal.DeleteObject();
  m_bmpPressed.DeleteObject();
  m_bmpFocus.DeleteObject();
  m_bmpDisabled.DeleteObject();
  m_bmpNormal.Attach(LoadPicture(normal));
  m_bmpPressed.Attach(LoadPicture(pressed));
  m_bmpFocus.Attach(LoadPicture(focus));
  m_bmpDisabled.Attach(LoadPicture(disabled));
  return 1;
}

BOOL CFileBitmapButton::SetBackground(HBITMAP background, int x, int y) {
  // Lets go of the previous background without deleting it, as it is the caller's.
  m_bmpBack.Detach();
  m_ptBack = CPoint(x, y);
  return m_bmpBack.Attach(background);
}

void DrawButtonBackground(CDC* dc, const CRect& item, CBitmap& background, CPoint origin) {
  if (!background.m_hObject) return;
  // Only the part of the background the picture holds is copied.
  const CSize back = background.GetBitmapDimension();
  // For a picture 100 wide, origin x 80 and a button 30 wide, min(30, 20) copies 20 columns. An
  // origin beyond the edge gives zero or less and is dropped below.
  const int w = std::min(item.Width(), static_cast<int>(back.cx - origin.x));
  const int h = std::min(item.Height(), static_cast<int>(back.cy - origin.y));
  if (origin.x < 0 || origin.y < 0 || w <= 0 || h <= 0) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&background);
  dc->BitBlt(item.left, item.top, w, h, &mem, origin.x, origin.y, SRCCOPY);
  mem.SelectObject(old);
}

void CFileBitmapButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  // Both the normal and the pressed picture are required; without either, not even the background
  // is painted.
  if (!dc || !m_bmpNormal.m_hObject || !m_bmpPressed.m_hObject) return;
  CRect item(dis->rcItem);
  DrawButtonBackground(dc, item, m_bmpBack, m_ptBack);
  CBitmap* picture = &m_bmpNormal;
  // Disabled wins over pressed, and pressed over focus. A missing focus picture falls back to the
  // normal one.
  if (dis->itemState & ODS_DISABLED) picture = &m_bmpDisabled;
  else if (dis->itemState & ODS_SELECTED) picture = &m_bmpPressed;
  else if ((dis->itemState & ODS_FOCUS) && m_bmpFocus.m_hObject) picture = &m_bmpFocus;
  // The source size is the normal picture's for every state, so the other pictures should have the
  // same size.
  DrawTransparent(dc, item, *picture, m_bmpNormal.GetBitmapDimension());
  // The focus picture may be the normal one (the layout chooser's are): the mark shows it anyway.
  if (dis->itemState & ODS_FOCUS) DrawFocusMark(dc, item);
}

LRESULT CFileBitmapButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      // One request yields one hover and one leave, so it is made once per visit. A failed request
      // leaves the flag FALSE and is tried again at the next move.
      if (!m_bTracking) {
        TRACKMOUSEEVENT tme;
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = 1;
        m_bTracking = TrackMouseEvent(&tme);
      }
      break;
    case WM_MOUSEHOVER:
      // The repaint then finds ODS_FOCUS set and chooses the focus picture.
      SetFocus();
      Invalidate(FALSE);
      return 0;
    case WM_MOUSELEAVE:
      // Leaving does not give the focus back, so the focus picture stays until another window
      // takes the focus.
      m_bTracking = FALSE;
      Invalidate(FALSE);
      return 0;
    default:
      break;
  }
  return CButton::WindowProc(message, wParam, lParam);
}

CHoverBitmapButton::CHoverBitmapButton() : m_crBack(SKIN_COLOR_DIALOG) {
  RegisterSkinResources();
  m_hCursor = LoadCursor(nullptr, static_cast<int>(IDC_HAND_CURSOR));
}

BOOL CHoverBitmapButton::LoadBitmap(const char* path) {
  m_bmpFace.DeleteObject();
  m_bmpFace.Attach(LoadPicture(path));
  return 1;
}

void CHoverBitmapButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc) return;
  CRect item(dis->rcItem);
  dc->FillSolidRect(&item, m_crBack);
  // An empty face passes a zero size, and only the back colour is shown.
  DrawTransparent(dc, item, m_bmpFace, m_bmpFace.m_hObject ? m_bmpFace.GetBitmapDimension() : CSize());
  if (dis->itemState & ODS_FOCUS) DrawFocusMark(dc, item, 1);
}

LRESULT CHoverBitmapButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Returning TRUE ends the cursor handling; the default would put the class cursor back.
  if (message == WM_SETCURSOR && m_hCursor) {
    ::SetCursor(m_hCursor);
    return TRUE;
  }
  return CButton::WindowProc(message, wParam, lParam);
}
