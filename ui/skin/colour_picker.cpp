/*
 * Implements a button that shows a colour and lets the user change it through a popup. OpenPopup
 * creates the popup and marks it active; the popup then sends its preview and its final answer
 * back as messages, which WindowProc stores and passes on with the control's id. The handlers
 * reached by these messages may destroy the button, so its window handle is kept in a local
 * variable and tested before the next step. DrawItem composes the look off screen from the colour
 * and the popup flag.
 */
#include "colour_picker.h"

#include <algorithm>

#include "colour_picker_popup.h"
#include "focus_mark.h"

CColourPickerXP::CColourPickerXP() : m_crDefault(GetSysColor(COLOR_APPWORKSPACE)) {}

CColourPickerXP::~CColourPickerXP() = default;

COLORREF CColourPickerXP::GetColor(BOOL resolve) {
  return resolve && m_crColour == CLR_PICKER_AUTOMATIC ? m_crDefault : m_crColour;
}

void CColourPickerXP::SetColor(COLORREF colour) {
  m_crColour = colour;
  if (m_hWnd) Invalidate(FALSE);
}

// A null text counts as empty, and anything shorter than three characters is padded with spaces:
// "A" is kept as "A" and two spaces.
void CColourPickerXP::SetText(const char* text) {
  std::string t = text ? text : "";
  if (t.size() < 3) t.append(3 - t.size(), ' ');
  m_strText = t.c_str();
}

void CColourPickerXP::SetBorder(BOOL border) {
  m_bBorder = border;
  if (m_hWnd) Invalidate(TRUE);
}

BOOL CColourPickerXP::SetArrowBitmap(UINT resourceId) {
  CBitmap bmp;
  if (!bmp.LoadBitmap(resourceId)) return FALSE;
  BITMAP bm{};
  bmp.GetBitmap(&bm);
  if (bm.bmWidth < 4 || bm.bmHeight < 1) return FALSE;
  // The old list is dropped only after the new bitmap has passed its checks, so a bitmap that is
  // missing or too small keeps the previous arrow. The strip holds four frames side by side: 64 x
  // 16 gives four images of 16 x 16.
  m_imgArrow.DeleteImageList();
  m_imgArrow.Create(bm.bmWidth / 4, bm.bmHeight, ILC_COLOR24 | ILC_MASK, 4, 1);
  m_imgArrow.Add(&bmp, RGB(0, 0, 0));
  bmp.DeleteObject();
  return TRUE;
}

void CColourPickerXP::PreSubclassWindow() {
  ModifyStyle(0, BS_OWNERDRAW);
  CButton::PreSubclassWindow();
}

BOOL CColourPickerXP::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd) {
    // Taken so that a dialog does not use it to move the focus to another control.
    if (msg->wParam == VK_UP) return TRUE;
    if (msg->wParam == VK_DOWN || msg->wParam == VK_F4) {
      OpenPopup();
      return TRUE;
    }
  }
  return CButton::PreTranslateMessage(msg);
}

void CColourPickerXP::SendToParent(UINT message, COLORREF colour) {
  CWnd* parent = GetParent();
  if (parent) parent->SendMessage(message, colour, static_cast<LPARAM>(GetDlgCtrlID()));
}

void CColourPickerXP::OpenPopup() {
  if (m_bPopupActive) return;
  HWND self = m_hWnd;
  // Set before the popup exists, so that a second click or key cannot open another; the closing
  // messages in WindowProc clear it.
  m_bPopupActive = TRUE;
  CRect rect;
  GetWindowRect(&rect);
  auto* popup = new CColourPickerPopup;  // deletes itself when its window goes
  if (!popup->Create(CPoint(rect.left, rect.bottom), m_crColour, this, m_strDefaultText, m_strCustomText,
                     m_strRegSection)) {
    delete popup;
    m_bPopupActive = FALSE;
    return;
  }
  if (!IsWindow(self)) return;
  Invalidate(FALSE);
  SendToParent(WM_PICKER_DROPDOWN, m_crColour);
}

BOOL CColourPickerXP::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND && HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
    OpenPopup();
    return FALSE;  // the parent still hears of the click
  }
  return CButton::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CColourPickerXP::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  COLORREF colour = static_cast<COLORREF>(wParam);
  switch (message) {
    case WM_PICKER_SELCHANGE: {
      if (m_bTrackSelection) SetColor(colour);
      CWnd* owner = GetOwner();
      if (!owner) owner = GetParent();
      if (owner) owner->SendMessage(WM_PICKER_SELCHANGE, colour, static_cast<LPARAM>(GetDlgCtrlID()));
      return 0;
    }
    case WM_PICKER_SELENDOK: {
      HWND self = m_hWnd;
      // Read before SetColor overwrites it, or the comparison at the end would never find a
      // change.
      COLORREF old = m_crColour;
      m_bPopupActive = FALSE;
      SetColor(colour);
      SendToParent(WM_PICKER_CLOSEUP, colour);
      if (!IsWindow(self)) return 0;
      SendToParent(WM_PICKER_SELENDOK, colour);
      if (!IsWindow(self)) return 0;
      if (colour != old) SendToParent(WM_PICKER_SELCHANGE, colour);
      return 0;
    }
    case WM_PICKER_SELENDCANCEL: {
      HWND self = m_hWnd;
      m_bPopupActive = FALSE;
      // The popup sends the colour it started with, which undoes what a tracked preview had
      // stored.
      SetColor(colour);
      SendToParent(WM_PICKER_CLOSEUP, colour);
      if (IsWindow(self)) SendToParent(WM_PICKER_SELENDCANCEL, colour);
      return 0;
    }
    default:
      break;
  }
  return CButton::WindowProc(message, wParam, lParam);
}

void CColourPickerXP::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* target = CDC::FromHandle(dis->hDC);
  if (!target) return;
  // Composed off screen over the clip box, then copied back in one blit.
  CRect clip;
  target->GetClipBox(&clip);
  if (clip.IsRectEmpty()) clip = CRect(dis->rcItem);
  CDC mem;
  mem.CreateCompatibleDC(target);
  CBitmap bmp;
  bmp.CreateCompatibleBitmap(target, std::max(1, clip.Width()), std::max(1, clip.Height()));
  CBitmap* oldBmp = mem.SelectObject(&bmp);
  // Lets the drawing below use the button's own coordinates although the bitmap begins at the clip
  // box's corner.
  mem.SetWindowOrg(clip.left, clip.top);
  mem.FillSolidRect(&clip, target->GetBkColor());
  CDC* dc = &mem;

  UINT state = dis->itemState;
  if (m_bPopupActive) state |= ODS_SELECTED;
  CRect item(dis->rcItem);
  CRect client;
  GetClientRect(&client);
  if (!m_bTransparent) {
    dc->FillSolidRect(&client, RGB(255, 255, 255));
  } else if (CWnd* parent = GetParent()) {
    // The parent paints its own background behind the button, in the button's coordinates.
    CRect inParent = client;
    MapWindowPoints(parent, &inParent);
    // Shifts the origin so that what the parent draws at the button's place lands on the button:
    // with the button at (50, 30) in its parent, the parent's point (50, 30) falls on the button's
    // (0, 0).
    CPoint org = dc->SetWindowOrg(clip.left + inParent.left, clip.top + inParent.top);
    parent->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc->GetSafeHdc()));
    dc->SetWindowOrg(org);
  }
  if (m_bBorder) {
    CBrush border(CLR_PICKER_BORDER);
    dc->FrameRect(&item, &border);
  }
  if (state & ODS_SELECTED) item.OffsetRect(1, 1);

  int arrowW = 0, arrowH = 0;
  bool images = m_imgArrow.GetImageCount() > 0;
  if (images) m_imgArrow.GetIconSize(&arrowW, &arrowH);
  CRect arrow = item;
  arrow.left = images ? item.right - (arrowW + 2) : item.right - 14;
  if (m_bBorder && !images) dc->FillSolidRect(arrow.left, arrow.top, 1, arrow.Height(), CLR_PICKER_BORDER);
  if (images) {
    m_imgArrow.Draw(dc, 0, CPoint(arrow.left, arrow.top + (arrow.Height() - arrowH) / 2), ILD_NORMAL);
  } else {
    int cx = arrow.left + arrow.Width() / 2, cy = arrow.top + arrow.Height() / 2;
    POINT pts[3] = {{cx - 4, cy - 2}, {cx + 2, cy - 2}, {cx - 1, cy + 1}};
    CBrush fill(RGB(0x16, 0x16, 0x16));
    CPen pen(PS_SOLID, 1, RGB(0x16, 0x16, 0x16));
    CBrush* oldBrush = dc->SelectObject(&fill);
    CPen* oldPen = dc->SelectObject(&pen);
    dc->Polygon(pts, 3);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
  }

  // For an unshifted item of 100 x 20 without images the arrow starts at 86; the swatch is cut to
  // 1..86 by 1..19, then shrunk by 2 to 3..84 by 3..17.
  CRect swatch = item;
  swatch.right = arrow.left;
  swatch.left += 1;
  swatch.top += 1;
  swatch.bottom -= 1;
  if (!m_bTransparent) dc->FillSolidRect(&swatch, RGB(255, 255, 255));
  swatch.DeflateRect(2, 2);
  if (!(state & ODS_DISABLED)) {
    dc->FillSolidRect(&swatch, GetColor(TRUE) & 0xFFFFFF);
    if (!m_bTransparent) {
      CBrush frame(GetSysColor(COLOR_WINDOWFRAME));
      dc->FrameRect(&swatch, &frame);
    } else {
      dc->DrawEdge(&swatch, BDR_SUNKENOUTER, BF_RECT);
    }
  }
  // Around the swatch, in the ring between it and the border.
  if (state & ODS_FOCUS) DrawFocusMark(dc, CRect(item.left, item.top, arrow.left + 1, item.bottom), 2);

  target->BitBlt(clip.left, clip.top, clip.Width(), clip.Height(), &mem, clip.left, clip.top, SRCCOPY);
  // The bitmap is selected out before it and the DC are destroyed.
  mem.SelectObject(oldBmp);
}
