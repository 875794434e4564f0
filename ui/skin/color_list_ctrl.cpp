/*
 * Paints a list's column header from a stretched bitmap with centred white captions, in place of
 * the system's drawing. The list hooks its header child window into m_header as soon as that
 * window exists; from then on the header's messages run through CSkinHeaderCtrl. A paint covers
 * the strip with the background, then draws the columns over it one by one. The hook has to be
 * undone before m_header is destroyed.
 */
#include "color_list_ctrl.h"

#include <vector>

// ---- CSkinHeaderCtrl --------------------------------------------------------------------------

CSkinHeaderCtrl::CSkinHeaderCtrl()
    : m_crLight(GetSysColor(COLOR_3DHILIGHT)), m_crDark(GetSysColor(COLOR_3DSHADOW)) {}

// Counts characters by their lead bytes: a byte whose top two bits are 10 continues the character
// before it. "宋体" is six bytes in UTF-8 but counts as two characters, so a cut never splits one.
// Text of 80 characters or fewer comes back whole.
std::string CSkinHeaderCtrl::CutCaption(const std::string& text) {
  size_t bytes = 0;
  for (int chars = 0; bytes < text.size() && chars < kCaptionChars; ++chars) {
    // Past the lead byte and its continuation bytes.
    ++bytes;
    while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return text.substr(0, bytes);
}

LRESULT CSkinHeaderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == HDM_LAYOUT && m_bWiden && lParam) {
    auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
    // Widened before the base class lays the header out, so its result already includes the two
    // extra border widths.
    if (layout->prc) layout->prc->right += 2 * GetSystemMetrics(SM_CXBORDER);
  }
  return CHeaderCtrl::WindowProc(message, wParam, lParam);
}

// OnPaint covers the whole client area, so erasing first would only add flicker.
BOOL CSkinHeaderCtrl::OnEraseBkgnd(CDC*) { return FALSE; }

void CSkinHeaderCtrl::DrawBackground(CDC* dc, CBitmap& back, int x, int y, int width, int height) {
  if (width < 1 || height < 1) return;
  BITMAP bm;
  if (!back.m_hObject || !back.GetBitmap(&bm) || bm.bmWidth < 1 || bm.bmHeight < 1) {
    dc->FillSolidRect(x, y, width, height, GetSysColor(COLOR_BTNFACE));
    return;
  }
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&back);
  dc->StretchBlt(x, y, width, height, &mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  mem.SelectObject(old);
}

void CSkinHeaderCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CBitmap back;
  back.LoadBitmap(IDB_HEADER_BACKGROUND);
  DrawBackground(&dc, back, client.left, client.top, client.Width(), client.Height());
  int count = GetItemCount();
  for (int order = 0; order < count; ++order) {
    int index = OrderToIndex(order);
    // A buffer for the caption's characters in UTF-8.
    std::vector<char> text(kCaptionChars * 4 + 1, '\0');
    HDITEM item;
    item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT | HDI_BITMAP | HDI_IMAGE;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    CRect r;
    if (!GetItem(index, &item) || !GetItemRect(index, &r)) continue;
    if (item.fmt & HDF_OWNERDRAW) continue;
    std::string caption = CutCaption(text.data());
    std::vector<char> shown(caption.begin(), caption.end());
    shown.push_back('\0');
    item.pszText = shown.data();
    DrawHeaderItem(&dc, r.left, r.top, r.right, r.bottom, &item);
  }
  dc.Draw3dRect(&client, m_crLight, m_crDark);
}

void CSkinHeaderCtrl::DrawHeaderItem(CDC* dc, int left, int top, int right, int bottom, HDITEM* item) {
  if (!dc || !item) return;
  CBitmap back;
  back.LoadBitmap(IDB_HEADER_BACKGROUND);
  DrawBackground(dc, back, left, 0, right - left - 1, bottom - top);
  dc->MoveTo(right - 1, 0);
  dc->LineTo(right - 1, bottom - top);
  if (right - left <= 0 || !(item->mask & HDI_TEXT) || !(item->fmt & HDF_STRING) || !item->pszText) return;
  COLORREF oldText = dc->SetTextColor(0xFFFFFF);
  int oldMode = dc->SetBkMode(TRANSPARENT);
  CFont font;
  font.CreatePointFont(90, "宋体", dc);
  CFont* oldFont = dc->SelectObject(&font);
  CRect r(left, top, right, bottom);
  dc->DrawText(item->pszText, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  dc->SelectObject(oldFont);  // before the font goes
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldText);
}

// ---- CColorListCtrl ---------------------------------------------------------------------------

CColorListCtrl::~CColorListCtrl() {
  // m_header is destroyed after this body, so the window must leave it first, or later messages
  // would reach a dead object.
  if (m_bHeaderSubclassed && m_header.m_hWnd) m_header.UnsubclassWindow();
}

// Runs from both PreSubclassWindow and OnCreate, because the header may not exist yet at the
// first. When it is missing the flag stays FALSE and the later call tries again; once hooked,
// further calls do nothing.
void CColorListCtrl::SubclassHeader() {
  if (m_bHeaderSubclassed) return;
  CHeaderCtrl* header = GetHeaderCtrl();
  if (!header || !header->m_hWnd) return;
  if (m_header.SubclassWindow(header->m_hWnd)) m_bHeaderSubclassed = TRUE;
}

void CColorListCtrl::PreSubclassWindow() {
  CListCtrl::PreSubclassWindow();
  SubclassHeader();
}

int CColorListCtrl::OnCreate(LPCREATESTRUCT cs) {
  if (CListCtrl::OnCreate(cs) == -1) return -1;
  SubclassHeader();
  return 0;
}
