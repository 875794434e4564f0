/*
 * Runs a popup with a grid of named colours, an optional automatic entry above it and an optional
 * custom entry below it. Create lays the window out, marks the cell of the starting colour and
 * captures the mouse. Mouse moves and keys go through ChangeSelection, which previews the cell to
 * the button; EndSelection runs once, reports the answer and destroys the window, and with it the
 * object. Messages to the button are sent synchronously and may close the popup on the way, so
 * callers keep the window handle and test it before going on.
 */
#include "colour_picker_popup.h"

#include <algorithm>
#include <cstdio>

#include "colour_picker.h"
#include "skin_resources.h"
#include "ui_std_dialogs.h"

namespace {

// A colour's place here is its cell number in the grid, the tooltips and the key handling. Values
// are COLORREFs with red in the lowest byte: 0x0000FF is red and 0xFF0000 is blue.
const PickerColourEntry kColours[kPickerColourCount] = {
    {0x000000, "Black"},          {0x002AA5, "Brown"},       {0x404000, "Dark Olive Green"}, {0x005500, "Dark Green"},
    {0x5E0000, "Dark Teal"},      {0x8B0000, "Dark blue"},   {0x82004B, "Indigo"},           {0x282828, "Dark grey"},
    {0x00008B, "Dark red"},       {0x2068FF, "Orange"},      {0x008B8B, "Dark yellow"},      {0x009300, "Green"},
    {0x8E8E38, "Teal"},           {0xFF0000, "Blue"},        {0xC07B7B, "Blue-grey"},        {0x666666, "Grey - 40"},
    {0x0000FF, "Red"},            {0x5BADFF, "Light orange"}, {0x32CD32, "Lime"},            {0x71B33C, "Sea green"},
    {0xD4FF7F, "Aqua"},           {0xC09E7D, "Light blue"},  {0x800080, "Violet"},           {0x808080, "Grey - 50"},
    {0xCBC0FF, "Pink"},           {0x00D7FF, "Gold"},        {0x00FFFF, "Yellow"},           {0x00FF00, "Bright green"},
    {0xD0E040, "Turquoise"},      {0xFFFFC0, "Skyblue"},     {0x480048, "Plum"},             {0xC0C0C0, "Light grey"},
    {0xE1E4FF, "Rose"},           {0x8CB4D2, "Tan"},         {0xE0FFFF, "Light yellow"},     {0x98FB98, "Pale green "},
    {0xEEEEAF, "Pale turquoise"}, {0x8B8368, "Pale blue"},   {0xFAE6E6, "Lavender"},         {0xFFFFFF, "White"},
};

// Weighs each channel 207 to 48 in 256ths, rounding down: 255 over 0 gives 206. The weights add up
// to 255, so even 255 over 255 comes out as 254.
COLORREF Mix(COLORREF back, COLORREF border) {
  auto ch = [](int b, int h) { return (207 * b + 48 * h) / 256; };
  return RGB(ch(GetRValue(back), GetRValue(border)), ch(GetGValue(back), GetGValue(border)),
             ch(GetBValue(back), GetBValue(border)));
}

// The 16 custom colours live in the program's own profile file, never the settings ini.
UINT ReadProfileInt(const char* section, const char* key, int def) {
  if (CWinApp* app = AfxGetApp()) return app->GetProfileInt(section, key, def);
  return AfxGetProfileInt(section, key, def);
}
// Chooses its route as ReadProfileInt does; the two must stay in step, or saved colours might not
// be found again.
void WriteProfileIntValue(const char* section, const char* key, int value) {
  if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(section, key, value);
  else AfxWriteProfileInt(section, key, value);
}

}  // namespace

const PickerColourEntry* PickerColourTable() { return kColours; }

CColourPickerPopup::CColourPickerPopup()
    : m_crHiBorder(GetSysColor(COLOR_HIGHLIGHT)),
      m_crHiFill(GetSysColor(COLOR_MENUHILIGHT)),
      m_crHiText(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_crText(GetSysColor(COLOR_MENUTEXT)) {
  m_crChosenFill = Mix(m_crBack, m_crHiBorder);
}

BOOL CColourPickerPopup::Create(CPoint point, COLORREF colour, CWnd* picker, const char* defaultText,
                                const char* customText, const char* regSection) {
  m_hPicker = picker ? picker->m_hWnd : nullptr;
  m_crInitial = m_crColour = colour;
  m_strDefaultText = defaultText ? defaultText : "";
  m_strCustomText = customText ? customText : "";
  m_strRegSection = regSection ? regSection : "";
  m_nMargin = GetSystemMetrics(SM_CXEDGE);
  // Leaves at least 5 pixels inside a cell: with a margin of 2, a box below 11 is raised to 2 * 2
  // + 7 = 11.
  if (m_nBoxSize - 2 * m_nMargin - 2 < 5) m_nBoxSize = 2 * m_nMargin + 7;
  // Flat menus and drop shadows are always on here: one drawing path.
  const char* cls = AfxRegisterWndClass(CS_CLASSDC | CS_SAVEBITS | CS_HREDRAW | CS_VREDRAW | CS_DROPSHADOW,
                                        LoadCursor(nullptr, IDC_ARROW));
  if (!CWnd::CreateEx(0, cls, "", WS_POPUP | WS_VISIBLE, point.x, point.y, 100, 100, picker ? picker->m_hWnd : nullptr, 0))
    return FALSE;
  if (picker) {
    // Keeps the caption of the button's top-level window drawn as active while the popup is up.
    if (CWnd* top = picker->GetTopLevelParent()) top->SendMessage(WM_NCACTIVATE, TRUE);
  }
  // The window is created at a provisional 100 x 100, since measuring needs its DC and position.
  // The tooltips take their rectangles from the finished layout, so they come after it.
  SetWindowSize();
  CreateToolTips();
  FindChosen();
  SetCapture();
  return TRUE;
}

bool CColourPickerPopup::Exists(int cell) const {
  if (cell == kAutomaticCell) return HasDefault();
  if (cell == kCustomCell) return HasCustom();
  return cell >= 0 && cell < kPickerColourCount;
}

// Stacks automatic entry, grid and custom entry, growing m_rcWindow (screen coordinates) while the
// entry rectangles are in client coordinates. With margin 2, box 18, 8 columns, 5 rows, both
// entries and th = 23, the grid alone needs 148 x 94; the automatic entry takes y 2 to 27 and
// makes the height 123; the custom entry takes 123 to 148 and makes it 150.
void CColourPickerPopup::SetWindowSize() {
  const int m = m_nMargin, B = m_nBoxSize;
  int tw = 0, th = 0;
  if (HasDefault() || HasCustom()) {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(GetUIFont());
    CSize d = HasDefault() ? dc.GetTextExtent(m_strDefaultText) : CSize(0, 0);
    CSize c = HasCustom() ? dc.GetTextExtent(m_strCustomText) : CSize(0, 0);
    dc.SelectObject(old);
    tw = std::max(d.cx, c.cx) + 2 * m;
    th = std::max(d.cy, c.cy) + 4 * m + 2;
  }
  m_nRows = kPickerColourCount / m_nColumns + (kPickerColourCount % m_nColumns ? 1 : 0);
  CRect wr;
  GetWindowRect(&wr);
  m_rcWindow = CRect(wr.TopLeft(), CSize(m_nColumns * B + 2 * m, m_nRows * B + 2 * m));
  int w;
  if (HasDefault()) {
    if (m_rcWindow.Width() < tw) m_rcWindow.right = m_rcWindow.left + tw;
    w = m_rcWindow.Width() - 2 * m;
    m_rcDefaultText = CRect(m, m, m + w, 2 * m + th);
    m_rcWindow.bottom += 3 * m + th;
  } else {
    m_rcDefaultText.SetRectEmpty();
  }
  w = HasDefault() ? m_rcWindow.Width() - 2 * m : tw;
  if (HasCustom()) {
    if (m_rcWindow.Width() < w) m_rcWindow.right = m_rcWindow.left + w;
    w = m_rcWindow.Width() - 2 * m;
    int h = m_rcWindow.Height();
    m_rcCustomText = CRect(m, h, m + w, h + m + th);
    m_rcWindow.bottom += 2 * m + th;
  } else {
    m_rcCustomText.SetRectEmpty();
  }
  int boxesLeft = (std::max(m_nColumns * B, w) - m_nColumns * B) / 2;
  m_rcBoxes = CRect(boxesLeft, m_rcDefaultText.bottom, boxesLeft + m_nColumns * B,
                    m_rcDefaultText.bottom + m_nRows * B);

  // Stay on the work area of the monitor: left of its right edge, opening above the button when
  // the bottom would be cut.
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfo(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  int areaW = mi.rcWork.right - mi.rcWork.left, areaH = mi.rcWork.bottom - mi.rcWork.top;
  if (m_rcWindow.right > areaW) m_rcWindow.OffsetRect(areaW - m_rcWindow.right, 0);
  if (m_rcWindow.left < 0) m_rcWindow.OffsetRect(-m_rcWindow.left, 0);
  if (m_rcWindow.bottom > areaH) {
    int buttonH = 0;
    if (::IsWindow(m_hPicker)) {
      CRect br;
      CWnd::FromHandle(m_hPicker)->GetWindowRect(&br);
      buttonH = br.Height();
    }
    // The popup's top was at the button's bottom, so moving up by both heights puts its bottom at
    // the button's top: top 1000, height 150 and button 22 give 828 to 978.
    m_rcWindow.OffsetRect(0, -(m_rcWindow.Height() + buttonH));
  }
  MoveWindow(&m_rcWindow, TRUE);
}

// Must agree with HitTest. With margin 2, box 18, 8 columns and an automatic entry 25 high, cell
// 10 is column 2 of row 1 and starts at (38, 47). An index outside the grid gives an empty
// rectangle, which DrawCell skips.
CRect CColourPickerPopup::GetCellRect(int index) const {
  if (index == kCustomCell) return m_rcCustomText;
  if (index == kAutomaticCell) return m_rcDefaultText;
  if (index < 0 || index >= kPickerColourCount) return CRect(0, 0, 0, 0);
  const int m = m_nMargin, B = m_nBoxSize;
  int left = (index % m_nColumns) * B + m;
  int top = (index / m_nColumns) * B + m;
  if (HasDefault()) top += m_rcDefaultText.Height() + m;
  return CRect(left, top, left + B, top + B);
}

void CColourPickerPopup::CreateToolTips() {
  if (!m_toolTip.Create(this)) return;
  for (int i = 0; i < kPickerColourCount; ++i) {
    CRect r = GetCellRect(i);
    // Tool ids start at 1, because a tool with a rectangle needs an id other than 0.
    m_toolTip.AddTool(this, kColours[i].name, &r, static_cast<UINT_PTR>(i + 1));
  }
}

// The automatic entry comes first, then the first equal colour in the table; a colour found
// nowhere marks the custom entry, if there is one.
void CColourPickerPopup::FindChosen() {
  m_nChosenSel = kNoCell;
  if (m_crInitial == CLR_PICKER_AUTOMATIC && HasDefault()) {
    m_nChosenSel = kAutomaticCell;
    return;
  }
  for (int i = 0; i < kPickerColourCount; ++i)
    if (kColours[i].colour == m_crInitial) {
      m_nChosenSel = i;
      return;
    }
  if (HasCustom()) m_nChosenSel = kCustomCell;
}

// The text entries are tested in client coordinates, the grid in coordinates moved by the margin.
// With the sizes used at GetCellRect, (45, 50) becomes (43, 48), then y = 48 - 27 = 21: row 1,
// column 2, cell 10.
int CColourPickerPopup::HitTest(CPoint client) const {
  const int m = m_nMargin;
  CPoint p(client.x - m, client.y - m);
  if (m_rcCustomText.PtInRect(client)) return kCustomCell;
  if (m_rcDefaultText.PtInRect(client)) return kAutomaticCell;
  if (!m_rcBoxes.PtInRect(p)) return kNoCell;
  int y = p.y - (HasDefault() ? m_rcDefaultText.Height() + m : 0);
  // Division rounds towards zero, so a small negative offset would otherwise count as row or
  // column 0.
  if (y < 0 || p.x < 0) return kNoCell;
  int row = y / m_nBoxSize, col = p.x / m_nBoxSize;
  if (col >= m_nColumns) return kNoCell;
  int cell = row * m_nColumns + col;
  return cell < kPickerColourCount ? cell : kNoCell;
}

void CColourPickerPopup::SendToPicker(UINT message, COLORREF colour) {
  if (::IsWindow(m_hPicker)) ::SendMessage(m_hPicker, message, colour, 0);
}

// Over the custom entry or no cell the button is sent the starting colour, so the preview falls
// back to it; a grid cell previews its own. The send comes last because the popup may be gone when
// it returns.
void CColourPickerPopup::ChangeSelection(int cell) {
  if (cell > kPickerColourCount) cell = kCustomCell;
  if (!Exists(cell)) cell = kNoCell;
  m_nCurrentSel = cell;
  Invalidate(FALSE);
  COLORREF sent;
  if (cell == kCustomCell) {
    sent = m_crInitial;
  } else if (cell == kAutomaticCell) {
    m_crColour = sent = CLR_PICKER_AUTOMATIC;
  } else if (cell == kNoCell) {
    m_crColour = CLR_PICKER_NONE;
    sent = m_crInitial;
  } else {
    m_crColour = sent = kColours[cell].colour;
  }
  SendToPicker(WM_PICKER_SELCHANGE, sent);
}

void CColourPickerPopup::EndSelection(UINT message) {
  // Releasing the capture, the colour dialog and the destruction can all lead back here; only the
  // first call may report an answer.
  if (m_ending) return;
  m_ending = true;
  HWND self = m_hWnd;
  ReleaseCapture();
  if (message == WM_PICKER_SELENDOK && m_nCurrentSel == kCustomCell) {
    // Keeps WM_ACTIVATEAPP from cancelling while the colour dialog is open.
    m_bChildWindowVisible = TRUE;
    bool keep = !m_strRegSection.IsEmpty();
    CHOOSECOLOR cc{};
    COLORREF custom[16];
    char key[32];
    for (int i = 0; i < 16; ++i) {
      std::snprintf(key, sizeof key, "CUSTOM_COLOR_%d", i);
      custom[i] = keep ? static_cast<COLORREF>(ReadProfileInt(m_strRegSection, key, 0xFFFFFF)) : 0xFFFFFF;
    }
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = m_hWnd;
    cc.rgbResult = m_crInitial;
    cc.lpCustColors = custom;
    cc.Flags = CC_FULLOPEN | CC_ANYCOLOR | CC_RGBINIT;
    if (ChooseColor(&cc)) m_crColour = cc.rgbResult;
    else message = WM_PICKER_SELENDCANCEL;
    // Saved after a cancelled dialog too, so custom colours defined there are not lost.
    if (keep) {
      for (int i = 0; i < 16; ++i) {
        std::snprintf(key, sizeof key, "CUSTOM_COLOR_%d", i);
        WriteProfileIntValue(m_strRegSection, key, static_cast<int>(custom[i]));
      }
    }
    m_bChildWindowVisible = FALSE;
    if (!::IsWindow(self)) return;
  }
  // The button stores whatever arrives, so a cancel has to carry the starting colour.
  if (message == WM_PICKER_SELENDCANCEL) m_crColour = m_crInitial;
  SendToPicker(message, m_crColour);
  if (::IsWindow(self)) DestroyWindow();  // deletes this
}

// Moves as if the entries were stacked automatic, grid, custom, wrapping at the ends; firstOf
// passes over entries that are absent. With 40 colours in 8 columns, Down from cell 35 would reach
// 43, which does not exist, so it goes to the custom entry, else the automatic one, else cell 0.
void CColourPickerPopup::OnKeyDown(UINT key) {
  const int last = kPickerColourCount - 1;
  auto firstOf = [this](std::initializer_list<int> cells) {
    for (int c : cells)
      if (Exists(c)) return c;
    return static_cast<int>(kNoCell);
  };
  int cur = m_nCurrentSel;
  int next = cur;
  switch (key) {
    case VK_DOWN:
      if (cur == kAutomaticCell) next = 0;
      else if (cur >= 0) {
        next = cur + m_nColumns;
        if (!Exists(next)) next = firstOf({kCustomCell, kAutomaticCell, 0});
      } else next = firstOf({kAutomaticCell, 0});
      break;
    case VK_UP:
      if (cur == kAutomaticCell || cur == kNoCell) next = firstOf({kCustomCell, last});
      else if (cur == kCustomCell) next = last;
      else if (cur < m_nColumns) next = firstOf({kAutomaticCell, kCustomCell, last});
      else next = cur - m_nColumns;
      break;
    case VK_RIGHT:
      if (cur == kAutomaticCell) next = 0;
      else if (cur == kCustomCell || cur == kNoCell) next = firstOf({kAutomaticCell, 0});
      else {
        next = cur + 1;
        if (!Exists(next)) next = firstOf({kCustomCell, kAutomaticCell, 0});
      }
      break;
    case VK_LEFT:
      if (cur == kAutomaticCell || cur == kNoCell) next = firstOf({kCustomCell, last});
      else if (cur == kCustomCell) next = last;
      else if (cur == 0) next = firstOf({kAutomaticCell, kCustomCell, last});
      else next = cur - 1;
      break;
    case VK_ESCAPE:
      m_crColour = m_crInitial;
      EndSelection(WM_PICKER_SELENDCANCEL);
      return;
    case VK_RETURN: case VK_SPACE:
      EndSelection(WM_PICKER_SELENDOK);
      return;
    default:
      return;
  }
  if (next != cur) ChangeSelection(next);
}

void CColourPickerPopup::DrawCell(CDC* dc, int cell) {
  CRect r = GetCellRect(cell);
  if (r.IsRectEmpty()) return;
  bool text = cell == kAutomaticCell || cell == kCustomCell;
  int margin = text ? 2 : 0, hiBorder = text ? 3 : 2;
  // The cell under the mouse or keys takes precedence, so a cell is never drawn as both.
  bool hot = cell == m_nCurrentSel, chosen = !hot && cell == m_nChosenSel;
  COLORREF fill = hot ? m_crHiFill : m_crChosenFill;
  COLORREF textColour = hot && m_bFlatMenus ? m_crHiText : m_crText;
  if (hot || chosen) {
    if (margin) {
      dc->FillSolidRect(&r, m_crBack);
      r.DeflateRect(margin, margin);
    }
    CPen pen(PS_SOLID, 1, m_crHiBorder);
    CBrush brush(fill);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    dc->Rectangle(&r);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
    // One pixel less than in the plain branch, so a highlighted swatch grows: in a box of 18 it is
    // 14 wide instead of 12.
    r.DeflateRect(hiBorder - 1, hiBorder - 1);
  } else {
    dc->FillSolidRect(&r, m_crBack);
    r.DeflateRect(margin + hiBorder, margin + hiBorder);
  }
  if (text) {
    CFont* old = dc->SelectObject(GetUIFont());
    int oldMode = dc->SetBkMode(TRANSPARENT);
    COLORREF oldColour = dc->SetTextColor(textColour);
    dc->DrawText(cell == kAutomaticCell ? m_strDefaultText : m_strCustomText, &r,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    dc->SelectObject(old);
    // The separator, as a flat menu draws it.
    CRect line = GetCellRect(cell);
    line.DeflateRect(2, 0);
    line.InflateRect(0, 1);
    // The line lies one pixel outside the entry, where its highlight cannot cover it: an automatic
    // entry from 2 to 27 has it at 27, a custom entry from 123 at 122.
    int y = cell == kAutomaticCell ? line.bottom - 1 : line.top;
    dc->FillSolidRect(line.left, y, line.Width(), 1, GetSysColor(COLOR_GRAYTEXT));
  } else {
    r.DeflateRect(1, 1);
    CPen pen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
    CBrush brush(kColours[cell].colour);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    dc->Rectangle(&r);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
  }
}

void CColourPickerPopup::Paint(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, m_crBack);
  if (HasDefault()) DrawCell(dc, kAutomaticCell);
  for (int i = 0; i < kPickerColourCount; ++i) DrawCell(dc, i);
  if (HasCustom()) DrawCell(dc, kCustomCell);
  CBrush black(RGB(0, 0, 0));
  dc->FrameRect(&client, &black);
}

LRESULT CColourPickerPopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && ::IsWindow(m_toolTip.m_hWnd)) {
    MSG msg{m_hWnd, message, wParam, lParam, 0, {}};
    m_toolTip.RelayEvent(&msg);
  }
  switch (message) {
    case WM_PAINT: {
      CPaintDC dc(this);
      Paint(&dc);
      return 0;
    }
    case WM_ERASEBKGND: {
      CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
      CRect client;
      GetClientRect(&client);
      if (dc) dc->FillSolidRect(&client, m_crBack);
      return TRUE;
    }
    case WM_MOUSEMOVE: {
      // The button's owner may close everything while it hears of the change.
      HWND self = m_hWnd;
      int cell = HitTest(CPoint(lParam));
      if (cell != m_nCurrentSel) ChangeSelection(cell);
      // Takes back a lost capture, without which moves and releases outside would be missed. The
      // handle is tested first because the members are gone once the window is; while ending, the
      // capture must stay released.
      if (::IsWindow(self) && GetCapture() != this && !m_ending) SetCapture();
      return 0;
    }
    case WM_LBUTTONUP: {
      CPoint client(lParam);
      CPoint screen = client;
      ClientToScreen(&screen);
      // With the mouse captured, releases outside arrive here as well and count as a cancel.
      // m_rcWindow is in screen coordinates, hence the conversion.
      if (!m_rcWindow.PtInRect(screen)) {
        EndSelection(WM_PICKER_SELENDCANCEL);
        return 0;
      }
      // A release on the margins, over no cell, keeps the popup open.
      int cell = HitTest(client);
      if (cell == kNoCell) return 0;
      HWND self = m_hWnd;
      // The release may come without a move before it, so the cell is selected first and
      // EndSelection reports its colour.
      if (cell != m_nCurrentSel) ChangeSelection(cell);
      if (::IsWindow(self)) EndSelection(WM_PICKER_SELENDOK);
      return 0;
    }
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(wParam));
      return 0;
    case WM_KILLFOCUS:
      ReleaseCapture();
      break;
    case WM_ACTIVATEAPP:
      if (!wParam && !m_bChildWindowVisible) {
        EndSelection(WM_PICKER_SELENDCANCEL);
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// Runs after the window's last message. The popup must therefore be created with new, and its
// creator may delete it only when Create fails.
void CColourPickerPopup::PostNcDestroy() { delete this; }
