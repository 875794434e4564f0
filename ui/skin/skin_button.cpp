/*
 * Paints a button from four bitmap frames and keeps its hover, pressed and check state beside the
 * Windows button it subclasses. LoadStrip has to fill m_frame first; PreSubclassWindow then notes
 * whether the button is a toggle, makes it owner-drawn and sizes it to the frame. From there
 * WindowProc turns mouse, key, capture and check messages into m_bHover, m_bMouseDown and
 * m_bChecked and invalidates, and DrawItem paints through DrawPushFace or DrawToggleFace.
 * DrawPushFace also records in m_bTextClipped whether the caption was cut, which OnToolHitTest
 * reads to decide on a tooltip.
 */
#include "skin_button.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "focus_mark.h"
#include "memory_dc.h"
#include "skin_path_table.h"

namespace {

constexpr int kSliceFirst = 8;  // every frame keeps its first 8 columns and those from 12 on
constexpr int kSliceSecond = 12;
constexpr int kIconSize = 32;   // BS_ICON: the icon is placed as a 32 x 32 square before the text
constexpr int kTextMargin = 5;

// The button type is a number in the masked low bits, not a set of flags, so it is compared whole:
// BS_AUTO3STATE is 6 and contains the bit of BS_CHECKBOX, 2.
bool IsToggleType(DWORD style) {
  DWORD type = style & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
}

// The style with the button type replaced by BS_OWNERDRAW, other bits kept.
WPARAM OwnerDrawn(WPARAM style) { return (style & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW; }

}  // namespace

CSkinButton::CSkinButton() {
  LOGFONT lf{};
  if (!SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0)) {
    // Start again from zeros, so that nothing of a failed query mixes with the fallback font.
    lf = LOGFONT{};
    lf.lfHeight = -9;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "System");
  }
  m_font.CreateFontIndirect(&lf);
}

CSkinButton::~CSkinButton() { m_font.DeleteObject(); }

void CSkinButton::LoadStrip(const char* path, BOOL keepWidth) {
  m_bKeepWidth = keepWidth;
  CBitmap strip;
  strip.Attach(LoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  BITMAP bm;
  if (!strip.m_hObject || !strip.GetBitmap(&bm)) return;
  // Integer division drops leftover columns: a strip 103 wide gives frames of 25 and its last 3
  // columns go unused. A strip narrower than 4 gives 0, and m_frame stays as it was.
  int frameWidth = bm.bmWidth / 4, height = bm.bmHeight;
  if (frameWidth < 1 || height < 1) return;
  CDC src, dst;
  src.CreateCompatibleDC(nullptr);
  dst.CreateCompatibleDC(nullptr);
  CBitmap* oldSrc = src.SelectObject(&strip);
  for (int n = 0; n < 4; ++n) {
    CBitmap frame;
    frame.CreateCompatibleBitmap(&src, frameWidth, height);
    CBitmap* oldDst = dst.SelectObject(&frame);
    dst.BitBlt(0, 0, frameWidth, height, &src, n * frameWidth, 0, SRCCOPY);
    // A bitmap can be selected into one device context at a time, so the frame is let go before
    // m_frame takes it.
    dst.SelectObject(oldDst);
    m_frame[n].SetBitmap(frame, kSliceFirst, kSliceSecond, TRUE);
  }
  src.SelectObject(oldSrc);
}

COLORREF CSkinButton::SetTextColor(COLORREF color) {
  COLORREF old = m_crText;
  m_crText = color;
  return old;
}

void CSkinButton::PreSubclassWindow() {
  DWORD style = GetStyle();
  // Must be read before BM_SETSTYLE below: that replaces the type bits with BS_OWNERDRAW, after
  // which the style no longer tells a check box from a push button.
  m_bToggle = IsToggleType(style) ? TRUE : FALSE;
  SendMessage(BM_SETSTYLE, OwnerDrawn(style & 0xFFFF), FALSE);
  // A strip that did not load leaves the window at the size it was given.
  if (m_frame[0].GetWidth() > 0 && m_frame[0].GetHeight() > 0) {
    CRect r;
    GetWindowRect(&r);
    int width = m_bKeepWidth ? r.Width() : m_frame[0].GetWidth();
    SetWindowPos(nullptr, 0, 0, width, m_frame[0].GetHeight(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  EnableToolTips(TRUE);
  CButton::PreSubclassWindow();
}

// Changes the state and repaints but tells nobody; the click notification comes from the base
// class handling the same message afterwards.
void CSkinButton::FlipToggle() {
  m_bChecked = !m_bChecked;
  Invalidate(FALSE);
}

LRESULT CSkinButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // m_hWnd is cleared when the window is destroyed, so the checks after a call that may run
  // foreign handlers need the handle as it was on entry.
  HWND self = m_hWnd;
  switch (message) {
    case WM_MOUSEMOVE: {
      CRect rc;
      GetClientRect(&rc);
      if (rc.PtInRect(CPoint(lParam))) {
        // The first move inside starts the hover and takes the capture, because without it the
        // move that leaves the button would go to another window and the hover would stick. While
        // the mouse button is held, leaving changes nothing here.
        if (!m_bHover) {
          m_bHover = TRUE;
          Invalidate(FALSE);
          SetCapture();
        }
      } else if (!m_bMouseDown) {
        m_bHover = FALSE;
        Invalidate(FALSE);
        if (::GetCapture() == self) ReleaseCapture();
      }
      if (!IsWindow(self)) return 0;
      break;
    }
    case WM_LBUTTONDOWN:
      m_bMouseDown = TRUE;
      break;
    case WM_LBUTTONUP: {
      CRect rc;
      GetClientRect(&rc);
      bool inside = rc.PtInRect(CPoint(lParam)) != FALSE;
      // The parent's BN_CLICKED handler reads the new state.
      if (m_bToggle && inside && (GetState() & BST_PUSHED)) FlipToggle();
      LRESULT r = CButton::WindowProc(message, wParam, lParam);
      // The handler may have destroyed the button (an OK handler ending its dialog).
      if (IsWindow(self) && inside) {
        // Captured again so that the move leaving the button still arrives. m_bMouseDown has to be
        // FALSE by then, or the WM_MOUSEMOVE branch would not end the hover.
        if (::GetCapture() != self) SetCapture();
        m_bMouseDown = FALSE;
      }
      return r;
    }
    case WM_KEYUP:
      // Space clicks the pushed button: the toggle flips before the parent hears of it.
      if (wParam == VK_SPACE && m_bToggle && (GetState() & BST_PUSHED)) FlipToggle();
      break;
    case BM_CLICK:
      if (m_bToggle) FlipToggle();
      break;
    case WM_CAPTURECHANGED:
      // lParam is the window gaining the capture. When that is this button itself, nothing was
      // lost and the flags stay.
      if (reinterpret_cast<HWND>(lParam) != self) {
        m_bMouseDown = FALSE;
        m_bHover = FALSE;
        Invalidate(FALSE);
      }
      break;
    case WM_SHOWWINDOW: {
      LRESULT r = CButton::WindowProc(message, wParam, lParam);
      // lParam is 0 when the button itself is hidden by ShowWindow. A hidden button must not keep
      // the capture, or it would go on taking the mouse input of other windows.
      if (IsWindow(self) && !wParam && lParam == 0) {
        m_bMouseDown = FALSE;
        m_bHover = FALSE;
        if (::GetCapture() == self) ReleaseCapture();
      }
      return r;
    }
    case BM_SETSTYLE:
      // A dialog sends BM_SETSTYLE when its default button changes; passed on as it is, the new
      // type would end owner drawing.
      wParam = OwnerDrawn(wParam);
      break;
    case BM_GETCHECK:
      if (m_bToggle) return m_bChecked ? 1 : 0;
      break;
    case BM_SETCHECK:
      if (m_bToggle) {
        // The toggle has two states: a wParam of 2 (BST_INDETERMINATE) leaves m_bChecked as it is.
        if (wParam == 0) m_bChecked = FALSE;
        else if (wParam == 1) m_bChecked = TRUE;
        Invalidate(FALSE);
        return 0;
      }
      break;
    default:
      break;
  }
  return CButton::WindowProc(message, wParam, lParam);
}

void CSkinButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc) return;
  CRect client;
  GetClientRect(&client);
  CMemoryDC mem(client.Width(), client.Height());
  if (!mem.IsValid()) return;
  if (m_bToggle) DrawToggleFace(&mem, client, dis->itemState);
  else DrawPushFace(&mem, client, dis->itemState);
  dc->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
}

void CSkinButton::DrawPushFace(CDC* dc, const CRect& client, UINT state) {
  int face = 0;
  bool disabled = (state & ODS_DISABLED) != 0, pressed = false;
  if (disabled) {
    face = 3;
  } else if (state & ODS_SELECTED) {
    face = 1;
    pressed = true;
  } else {
    CPoint cursor;
    GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    // m_bHover is cleared whenever another window gets the capture, so the real cursor position is
    // tested too; a repaint under a resting mouse then still shows the hover frame.
    face = (m_bHover || client.PtInRect(cursor)) ? 2 : 0;
  }
  m_frame[face].Draw(dc, 0, 0, client.Width(), client.Height());

  CFont* oldFont = dc->SelectObject(&m_font);
  CString text = GetWindowText();
  int cx = dc->GetTextExtent(text).cx;
  CRect rect = client;
  if (pressed) rect.OffsetRect(1, 1);
  CRect textRect = rect;
  if (GetStyle() & BS_ICON) {
    HICON icon = reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON));
    // Icon and text are centred as one block. Width 100 and text 40 give (100 - 40 - 32) / 2 = 14,
    // so the text starts at 46. Width 80 and text 60 give -6, raised to 0: the text starts at 32
    // and has 75 - 32 = 43 pixels, so it is cut.
    int iconLeft = std::max(0, static_cast<int>(rect.left + (rect.Width() - cx - kIconSize) / 2));
    int iconTop = rect.top + (rect.Height() - kIconSize) / 2;
    if (icon) DrawIconEx(dc->GetSafeHdc(), iconLeft, iconTop, icon, 0, 0, 0, nullptr, DI_NORMAL);
    textRect.left = iconLeft + kIconSize;
  } else {
    // Width 100 and text 96 would start at 2; the margin raises that to 5, which leaves room for
    // 90 pixels, so the caption gets its ellipsis and the tooltip is offered.
    textRect.left = std::max(kTextMargin, static_cast<int>(rect.left + (rect.Width() - cx) / 2));
  }
  textRect.right = client.right - kTextMargin;
  dc->SetBkMode(TRANSPARENT);
  int room = textRect.right - textRect.left;
  UINT format = DT_SINGLELINE | DT_VCENTER | (room > cx ? 0 : DT_END_ELLIPSIS);
  COLORREF oldColor;
  if (disabled) {
    oldColor = dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    // A disabled caption is drawn twice: in grey here, then in a lighter colour one pixel right
    // and down by the shared DrawText below.
    dc->DrawText(text, &textRect, DT_SINGLELINE | DT_VCENTER);
    textRect.OffsetRect(1, 1);
    dc->SetTextColor(0xC0C0C0);
  } else {
    oldColor = dc->SetTextColor(m_crText);
  }
  dc->DrawText(text, &textRect, format);
  dc->SetTextColor(oldColor);
  dc->SelectObject(oldFont);
  m_bTextClipped = room < cx ? TRUE : FALSE;
  if (state & ODS_FOCUS) DrawFocusMark(dc, client);
}

void CSkinButton::DrawToggleFace(CDC* dc, const CRect& client, UINT state) {
  bool disabled = (state & ODS_DISABLED) != 0;
  // A toggle uses the pressed frame for its checked state and has no hover look.
  int face = disabled ? 3 : m_bChecked ? 1 : 0;
  int frameWidth = m_frame[0].GetWidth();
  // The frame covers only the left of the face: the rest gets the background the parent gives its
  // check boxes, so that no undefined memory shows behind the caption.
  CWnd* parent = GetParent();
  HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(parent->SendMessage(WM_CTLCOLORSTATIC,
                                                                      reinterpret_cast<WPARAM>(dc->GetSafeHdc()),
                                                                      reinterpret_cast<LPARAM>(m_hWnd)))
                        : nullptr;
  dc->FillRect(&client, CBrush::FromHandle(GdiIsValid(brush) ? brush : GetSysColorBrush(COLOR_BTNFACE)));
  m_frame[face].Draw(dc, client.left, client.top, frameWidth, client.Height());
  CRect textRect = client;
  textRect.left = client.left + frameWidth + 8;
  dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = dc->SelectObject(&m_font);
  CString text = GetWindowText();
  COLORREF oldColor;
  if (disabled) {
    oldColor = dc->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    dc->DrawText(text, &textRect, DT_SINGLELINE | DT_VCENTER);
    textRect.OffsetRect(1, 1);
    dc->SetTextColor(0xFFFDFD);
  } else {
    oldColor = dc->SetTextColor(m_crText);
  }
  dc->DrawText(text, &textRect, DT_SINGLELINE | DT_VCENTER);
  dc->SetTextColor(oldColor);
  if (state & ODS_FOCUS) {
    // Around the caption, as a check box marks its focus.
    const CSize extent = dc->GetTextExtent(text);
    const int top = client.top + (client.Height() - extent.cy) / 2;
    DrawFocusMark(dc, CRect(textRect.left - 2, top - 2, textRect.left + extent.cx + 2, top + extent.cy + 2), 0);
  }
  // Restored last, because the focus rectangle is measured with the caption's font.
  dc->SelectObject(oldFont);
}

INT_PTR CSkinButton::OnToolHitTest(CPoint point, TOOLINFO* ti) const {
  CRect rc;
  GetClientRect(&rc);
  // The answer depends on the last DrawPushFace; DrawToggleFace does not set m_bTextClipped. -1
  // means there is no tool at this point.
  if (!rc.PtInRect(point) || !m_bTextClipped || !ti) return -1;
  ti->cbSize = 44;
  ti->uFlags = TTF_SUBCLASS;
  ti->hwnd = m_hWnd;
  ti->uId = 0;
  ti->rect = rc;
  ti->hinst = nullptr;
  // A heap copy, since the string from GetWindowText ends with this statement. Whoever takes the
  // TOOLINFO has to release it with free.
  ti->lpszText = strdup(GetWindowText());
  return 1;
}

CCommonButton::CCommonButton() { LoadStrip(SkinPathTable[0], TRUE); }
