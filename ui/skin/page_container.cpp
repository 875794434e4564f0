/*
 * Implements two owner-drawn button controls: a framed container showing one of several page
 * windows under a caption band, and a vertical list of selectable rows. The container positions
 * its pages in AddPage and OnSize; ShowPage switches between them and repaints the band, where
 * DrawItem writes the current page's name. The selector computes row rectangles in Layout, while
 * mouse moves and selection go through SetRowState to a state that DrawItem turns into colours.
 * Neither control calls the other.
 */
#include "page_container.h"

namespace {

// "宋体", 12 pixels, normal weight: the captions of both controls.
void MakeCaptionFont(CFont& font) {
  font.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0x30, "宋体");
}

// Both controls are owner-drawn buttons whatever their template says.
void MakeOwnerDraw(CButton* b) {
  UINT style = b->GetButtonStyle();
  // 0x0B is BS_OWNERDRAW, the type that makes the button ask DrawItem for its picture. A default
  // push button, type 0x01, becomes 0x0B.
  b->SendMessage(BM_SETSTYLE, ((style & 0xFF) & 0xF4) | 0x0B);
}

// Keeps a pen and a brush selected for the length of a scope. The destructor's body puts the old
// ones back before the members are destroyed, so neither is deleted while still selected.
class CDrawTools {
 public:
  CDrawTools(CDC* dc, COLORREF pen, int width, COLORREF brush) : m_dc(dc), m_pen(PS_SOLID, width, pen), m_brush(brush) {
    m_oldPen = dc->SelectObject(&m_pen);
    m_oldBrush = dc->SelectObject(&m_brush);
  }
  ~CDrawTools() {
    m_dc->SelectObject(m_oldPen);
    m_dc->SelectObject(m_oldBrush);
  }
  void Brush(COLORREF c) {
    // The current brush must leave the DC before it can be deleted, so the old one is selected in
    // between.
    m_dc->SelectObject(m_oldBrush);
    m_brush.DeleteObject();
    m_brush.CreateSolidBrush(c);
    m_dc->SelectObject(&m_brush);
  }

 private:
  CDC* m_dc;
  CPen m_pen;
  CBrush m_brush;
  CPen* m_oldPen = nullptr;
  CBrush* m_oldBrush = nullptr;
};

}  // namespace

// ---- CPageContainer ---------------------------------------------------------------------------

CPageContainer::CPageContainer() { MakeCaptionFont(m_font); }

CPageContainer::~CPageContainer() = default;

void CPageContainer::PreSubclassWindow() {
  MakeOwnerDraw(this);
  CButton::PreSubclassWindow();
}

// With border 1, caption height 24 and gap 4, a client area of 200 by 100 gives left 1, top 29,
// right 199 and bottom 95.
CRect CPageContainer::GetPageArea() const {
  CRect r;
  if (m_hWnd) GetClientRect(&r);
  r.DeflateRect(m_nBorder, m_nBorder);
  r.top += m_nCaptionHeight + m_nGap;
  r.bottom -= m_nGap;
  return r;
}

void CPageContainer::PlacePage(CWnd* page) const {
  if (!page || !page->m_hWnd) return;
  // The page area in the coordinates of the page's own parent (the container or the dialog).
  CRect area = GetPageArea();
  MapWindowPoints(page->GetParent(), &area);
  page->MoveWindow(&area);
}

// Positions the page but leaves its visibility alone until ShowPage or OnSize runs. The entry
// keeps the pointer, which both of them dereference later, so the page object must live as long as
// its entry. Returns the new index, or -1 without a window or a page.
int CPageContainer::AddPage(const char* name, CWnd* page) {
  if (!m_hWnd || !page) return -1;
  auto entry = std::make_unique<PageEntry>();
  entry->name = name ? name : "";
  entry->page = page;
  PlacePage(page);
  m_pages.push_back(std::move(entry));
  return static_cast<int>(m_pages.size()) - 1;
}

void CPageContainer::ShowPage(int index) {
  if (index < 0 || index >= static_cast<int>(m_pages.size()) || index == m_nCurrent) return;
  // Set before the walk, so that a page's handler asking for this same page again returns at once.
  m_nCurrent = index;
  HWND self = m_hWnd;
  // Index walk: a page's handler may add pages while it is shown.
  for (size_t i = 0; i < m_pages.size(); ++i) {
    CWnd* page = m_pages[i]->page;
    if (page && page->m_hWnd) page->ShowWindow(static_cast<int>(i) == index ? SW_SHOW : SW_HIDE);
    // Showing or hiding a page runs its handlers, which may destroy the container; the copied
    // handle tells so before a member is used again.
    if (!IsWindow(self)) return;
  }
  CRect client;
  GetClientRect(&client);
  // Only the caption band changes with the page's name, so the rest is not repainted.
  CRect band(client.left, client.top + m_nBorder, client.right, client.top + m_nBorder + m_nCaptionHeight);
  InvalidateRect(&band, TRUE);
}

void CPageContainer::OnSize(UINT type, int cx, int cy) {
  CButton::OnSize(type, cx, cy);
  for (size_t i = 0; i < m_pages.size(); ++i) {
    CWnd* page = m_pages[i]->page;
    if (!page || !page->m_hWnd) continue;
    PlacePage(page);
    // Also hides pages added since the last switch, as AddPage does not.
    page->ShowWindow(static_cast<int>(i) == m_nCurrent ? SW_SHOW : SW_HIDE);
  }
}

// The container never shows a pressed state and sends no BN_CLICKED.
void CPageContainer::OnLButtonDown(UINT, CPoint) {}
void CPageContainer::OnLButtonDblClk(UINT, CPoint) {}

void CPageContainer::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc) return;
  CRect client;
  GetClientRect(&client);
  CDrawTools tools(dc, m_crBorder, m_nBorder, m_crBody);
  dc->RoundRect(client.left, client.top, client.right, client.bottom, 2 * m_nGap, 2 * m_nGap);
  dc->MoveTo(client.left, client.top + m_nCaptionHeight);
  dc->LineTo(client.right, client.top + m_nCaptionHeight);
  // Must come before SaveDC. If the brush were swapped between SaveDC and RestoreDC, the restore
  // would select the body brush that this call has deleted.
  tools.Brush(m_crCaption);
  int saved = dc->SaveDC();
  // Drawing the same rounded rectangle again, clipped to the band, colours the caption and keeps
  // its upper corners round.
  dc->IntersectClipRect(client.left, client.top, client.right, client.top + m_nCaptionHeight);
  dc->RoundRect(client.left, client.top, client.right, client.bottom, 2 * m_nGap, 2 * m_nGap);
  dc->RestoreDC(saved);
  // Without a current page the frame and an empty band remain.
  if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_pages.size())) return;
  const CString& name = m_pages[static_cast<size_t>(m_nCurrent)]->name;
  COLORREF oldText = dc->SetTextColor(m_crCaptionText);
  int oldMode = dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = dc->SelectObject(&m_font);
  CSize size = dc->GetTextExtent(name);
  // With a caption height of 24, text 12 high and a gap of 4, the text starts 10 below the top.
  int top = client.top + (m_nCaptionHeight - size.cy) / 2 + m_nGap;
  CRect text(client.left + 20, top, client.right, top + size.cy);
  dc->DrawText(name, &text, 0);
  dc->SelectObject(oldFont);
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldText);
}

// ---- CPageSelector ----------------------------------------------------------------------------

CPageSelector::CPageSelector() { MakeCaptionFont(m_font); }

CPageSelector::~CPageSelector() = default;

void CPageSelector::PreSubclassWindow() {
  MakeOwnerDraw(this);
  CButton::PreSubclassWindow();
}

// Rows are stacked from the top offset: with border 1, offset 5 and height 30, row 2 covers y 66
// up to 96. RowFromPoint repeats this arithmetic, so the two must change together.
void CPageSelector::Layout() {
  CRect inner;
  if (m_hWnd) GetClientRect(&inner);
  inner.DeflateRect(m_nBorder, m_nBorder);
  for (size_t k = 0; k < m_items.size(); ++k) {
    int top = inner.top + m_nTopOffset + static_cast<int>(k) * m_nItemHeight;
    m_items[k]->rect = CRect(inner.left, top, inner.right, top + m_nItemHeight);
  }
}

int CPageSelector::AddItem(const char* caption) {
  auto item = std::make_unique<SelectorItem>();
  item->caption = caption ? caption : "";
  m_items.push_back(std::move(item));
  int index = static_cast<int>(m_items.size()) - 1;
  // Without a window there is no width to lay out; the rectangles then wait for OnSize.
  if (m_hWnd) {
    Layout();
    Invalidate(TRUE);
  }
  return index;
}

int CPageSelector::RowFromPoint(CPoint p) const {
  CRect inner;
  if (m_hWnd) GetClientRect(&inner);
  inner.DeflateRect(m_nBorder, m_nBorder);
  int top = inner.top + m_nTopOffset;
  int count = static_cast<int>(m_items.size());
  // The height check prevents a division by zero. The check against top matters because integer
  // division rounds toward zero: a point just above the first row would otherwise count as row 0.
  if (m_nItemHeight <= 0 || p.y < top || p.y >= top + count * m_nItemHeight) return -1;
  return (p.y - top) / m_nItemHeight;
}

int CPageSelector::HitTest() const {
  if (!m_hWnd) return -1;
  CPoint p;
  GetCursorPos(&p);
  ScreenToClient(&p);
  return RowFromPoint(p);
}

// State 0 is selected, 1 hovered and 2 normal. An index outside the list, such as -1 for no row,
// is ignored, so callers may pass one unchecked.
void CPageSelector::SetRowState(int index, UINT state) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  m_items[static_cast<size_t>(index)]->state = state;
  if (m_hWnd) InvalidateRect(&m_items[static_cast<size_t>(index)]->rect, TRUE);
}

void CPageSelector::SetCurSel(int index) {
  // The old row is reset before the new one is set, so selecting the same row again still ends
  // with it selected. An index of -1 just clears the selection.
  SetRowState(m_nSelected, 2);
  m_nSelected = index;
  SetRowState(m_nSelected, 0);
}

void CPageSelector::OnSize(UINT type, int cx, int cy) {
  CButton::OnSize(type, cx, cy);
  Layout();
}

void CPageSelector::OnMouseMove(UINT flags, CPoint point) {
  CButton::OnMouseMove(flags, point);
  // A leave request is used up by one WM_MOUSELEAVE. The flag avoids asking on every move, and
  // OnMouseLeave clears it so that the next entry asks again.
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme;
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    if (TrackMouseEvent(&tme)) m_bTracking = TRUE;
  }
  int row = RowFromPoint(point);
  // The selected row keeps its colour under the pointer. With row 0 selected, moving from row 1 to
  // row 2 sets row 1 to normal and row 2 to hovered, while moving on to row 0 only resets row 2.
  if (m_nHover >= 0 && m_nHover != row && m_nHover != m_nSelected) SetRowState(m_nHover, 2);
  if (row != m_nHover) {
    m_nHover = row;
    if (row >= 0 && row != m_nSelected) SetRowState(row, 1);
  }
}

void CPageSelector::OnMouseLeave() {
  if (m_nHover >= 0 && m_nHover != m_nSelected) SetRowState(m_nHover, 2);
  m_bTracking = FALSE;
  m_nHover = -1;
}

BOOL CPageSelector::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_CTLCOLORBTN || message == WM_CTLCOLORSTATIC) {
    // A null brush paints nothing, so the background is not filled on the control's behalf.
    if (result) *result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    return TRUE;
  }
  return CButton::OnChildNotify(message, wParam, lParam, result);
}

void CPageSelector::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc) return;
  CRect client;
  GetClientRect(&client);
  CDrawTools tools(dc, m_crBorder, m_nBorder, m_crBody);
  dc->RoundRect(client.left, client.top, client.right, client.bottom, 2 * m_nTopOffset, 2 * m_nTopOffset);
  int oldMode = dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = dc->SelectObject(&m_font);
  // The width of ten letters serves as the common caption width, so captions of different lengths
  // start at the same x. In a row 150 wide with a reference of 60, each starts 45 from the row's
  // left edge.
  CSize ref = dc->GetTextExtent(CString("aaaaaaaaaa"));
  for (const auto& item : m_items) {
    const CRect& row = item->rect;
    COLORREF fill = item->state == 0 ? m_crSelected : item->state == 1 ? m_crHover : m_crNormal;
    COLORREF text = item->state == 0 ? m_crSelectedText : item->state == 1 ? m_crHoverText : m_crNormalText;
    dc->FillSolidRect(&row, fill);
    COLORREF oldText = dc->SetTextColor(text);
    CRect r(row.left + (row.Width() - ref.cx) / 2, row.top + (row.Height() - ref.cy) / 2, row.right, row.bottom);
    dc->DrawText(item->caption, &r, 0);
    dc->SetTextColor(oldText);
  }
  dc->SelectObject(oldFont);
  dc->SetBkMode(oldMode);
}
