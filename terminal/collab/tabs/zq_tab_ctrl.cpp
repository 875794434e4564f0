/*
 * Keeps a list of titled tabs, draws those from the first visible one up to the buttons, and turns
 * clicks into questions to the parent. A click asks before the selection moves and reports
 * afterwards; closing leaves it to the parent to remove the tab, then repairs the selected index.
 * Changes to the list or the scroll position are followed by refreshing the buttons and
 * invalidating the tab area. One recursive lock covers the items and both indices, because locked
 * methods call each other.
 */
#include "zq_tab_ctrl.h"

#include <algorithm>

#include "skin_path_table.h"
#include "skin_resources.h"

namespace {
constexpr int kMinItemWidth = 50;
constexpr int kTitlePadding = 20;  // 10 pixels each side of the title
// Stands in for a measured width while there is no window to measure with.
constexpr int kNoDcItemWidth = 30;
constexpr int kButtonRightMargin = 5;
constexpr int kSliceFirst = 5;
constexpr int kSliceSecond = 15;
}  // namespace

ZQTabCtrl::ZQTabCtrl() {
  // Comes before the loads below, which name the skin files by path.
  RegisterSkinResources();
  CBitmap pattern;
  pattern.Attach(LoadImage(nullptr, "Skins\\WBTabCtrlBkgnd.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  // The pattern brush keeps its own copy of the bitmap, so the local one may go at the end of the
  // constructor; without the picture the strip gets the plain button colour.
  if (!pattern.GetSafeHandle() || !m_brBack.CreatePatternBrush(&pattern)) m_brBack.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  m_imgActive.Load("Skins\\WBTabCtrlBtnActive.bmp", kSliceFirst, kSliceSecond, TRUE);
  m_imgInactive.Load("Skins\\WBTabCtrlBtnInactive.bmp", kSliceFirst, kSliceSecond, TRUE);
  m_btnPrev.LoadStrip("Skins\\WBTabCtrlBtnPrev.bmp", FALSE);
  m_btnNext.LoadStrip("Skins\\WBTabCtrlBtnNext.bmp", FALSE);
  m_btnClose.LoadStrip("Skins\\WBTabCtrlBtnClose.bmp", FALSE);
}

ZQTabCtrl::~ZQTabCtrl() {
  // Done here while the object is still a ZQTabCtrl, so that WM_DESTROY reaches its OnDestroy and
  // the members it uses still exist.
  if (m_hWnd) DestroyWindow();
}

BOOL ZQTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  const char* cls = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursor(nullptr, IDC_ARROW),
                                        static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  // A WM_SIZE sent during this call finds no buttons yet; LayoutButtons and UpdateButtons return
  // early on a missing close button.
  if (!CWnd::Create(cls, "ZQTabCtrl", style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, id)) return FALSE;
  const CRect first(0, 0, 22, 17);
  const DWORD buttonStyle = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
  if (!m_btnClose.Create("", buttonStyle, first, this, kCloseButton) ||
      !m_btnPrev.Create("", buttonStyle, first, this, kPrevButton) ||
      !m_btnNext.Create("", buttonStyle, first, this, kNextButton))
    return FALSE;
  UpdateButtons();
  LayoutButtons();
  return TRUE;
}

int ZQTabCtrl::OnCreate(LPCREATESTRUCT cs) { return CWnd::OnCreate(cs); }

void ZQTabCtrl::OnDestroy() {
  RemoveAllItems();
  CWnd::OnDestroy();
}

int ZQTabCtrl::MeasureTitle(const char* title) {
  CDC* dc = m_hWnd ? GetDC() : nullptr;
  if (!dc) return kNoDcItemWidth;
  CFont* old = dc->SelectObject(GetUIFont());
  const int cx = dc->GetTextExtent(CString(title ? title : "")).cx;
  dc->SelectObject(old);
  ReleaseDC(dc);
  // A 90-pixel title gives a tab of 110; one of 20 gives 40, which is raised to 50.
  return std::max(cx + kTitlePadding, kMinItemWidth);
}

// Leaves the selection alone and does not check the id for duplicates: RemoveItem then takes the
// first match, SetItemText changes every match, and SelectById ends on the last.
BOOL ZQTabCtrl::AddItem(const char* title, uint32_t id) {
  auto item = std::make_unique<Item>();
  item->title = title ? title : "";
  item->id = id;
  item->width = MeasureTitle(title);
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_items.push_back(std::move(item));
  }
  UpdateButtons();
  InvalidateTabArea();
  return TRUE;
}

void ZQTabCtrl::RemoveItem(uint32_t id) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = std::find_if(m_items.begin(), m_items.end(), [id](const auto& item) { return item->id == id; });
    if (it == m_items.end()) return;
    m_items.erase(it);
    const int count = static_cast<int>(m_items.size());
    // Keeps a tab in view: with four tabs scrolled to index 3, removing one leaves three and the
    // first visible becomes 2.
    if (m_nFirstVisible >= count && count > 0) m_nFirstVisible = count - 1;
  }
  UpdateButtons();
  InvalidateTabArea();
}

void ZQTabCtrl::RemoveAllItems() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_items.clear();
  }
  // OnDestroy also comes through here, and a list cleared without a window has nothing to repaint.
  if (m_hWnd) InvalidateTabArea();
}

void ZQTabCtrl::SetItemText(uint32_t id, const char* title) {
  const int width = MeasureTitle(title);
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& item : m_items) {
      if (item->id != id) continue;
      item->title = title ? title : "";
      item->width = width;
    }
  }
  UpdateButtons();
  InvalidateTabArea();
}

int ZQTabCtrl::GetItemCount() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return static_cast<int>(m_items.size());
}

uint32_t ZQTabCtrl::GetItemId(int index) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (index < 0 || index >= static_cast<int>(m_items.size())) return 0;
  return m_items[index]->id;
}

int ZQTabCtrl::GetItemWidth(int index) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (index < 0 || index >= static_cast<int>(m_items.size())) return 0;
  return m_items[index]->width;
}

CString ZQTabCtrl::GetItemText(int index) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (index < 0 || index >= static_cast<int>(m_items.size())) return CString();
  return m_items[index]->title;
}

uint32_t ZQTabCtrl::GetCurSelId() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // With no selection the index is -1, which GetItemId answers with 0; it takes the lock a second
  // time.
  return GetItemId(m_nSelected);
}

int ZQTabCtrl::GetCurSel() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // RemoveItem can leave the index past the end: that is no selection.
  return m_nSelected < static_cast<int>(m_items.size()) ? m_nSelected : -1;
}

int ZQTabCtrl::GetFirstVisible() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_nFirstVisible;
}

void ZQTabCtrl::SetCurSel(int index) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (index >= 0 && index < static_cast<int>(m_items.size())) {
    m_nSelected = index;
    InvalidateTabArea();
  } else {
    m_nSelected = -1;
  }
}

void ZQTabCtrl::SelectById(uint32_t id) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
    if (m_items[i]->id == id) SetCurSel(i);
}

CRect ZQTabCtrl::GetTabArea() const {
  CRect area(0, 0, 0, 0);
  if (!m_hWnd) return area;
  GetClientRect(&area);
  CRect button(0, 0, 0, 0);
  if (m_btnClose.GetSafeHwnd()) m_btnClose.GetWindowRect(&button);
  // Room for the three equal buttons and the margin is cut off: a client width of 300 with
  // 22-pixel buttons leaves 300 - 66 - 5 = 229. A narrow window can make the width negative, which
  // OnPaint checks for.
  area.right = area.right - 3 * button.Width() - kButtonRightMargin;
  return area;
}

int ZQTabCtrl::VisibleTabsWidth() const {
  int width = 0;
  for (size_t i = static_cast<size_t>(std::max(m_nFirstVisible, 0)); i < m_items.size(); ++i) width += m_items[i]->width;
  return width;
}

void ZQTabCtrl::ScrollLeft() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_nFirstVisible <= 0) return;
    --m_nFirstVisible;
  }
  UpdateButtons();
  InvalidateTabArea();
}

void ZQTabCtrl::ScrollRight() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Stops once the remaining tabs fit: four tabs of 100 in an area of 229 scroll to index 1 (300
    // left), then to 2 (200 left), and no further.
    if (VisibleTabsWidth() <= GetTabArea().Width()) return;
    ++m_nFirstVisible;
  }
  UpdateButtons();
  InvalidateTabArea();
}

int ZQTabCtrl::HitTest(CPoint point) const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const CRect area = GetTabArea();
  int x = area.left;
  for (int i = std::max(m_nFirstVisible, 0); i < static_cast<int>(m_items.size()) && x < area.right; ++i) {
    const int right = std::min(x + m_items[i]->width, static_cast<int>(area.right));
    // Both edges count, so a point on the border of two tabs belongs to the left one, which is
    // tested first.
    if (x <= point.x && point.x <= right && area.top <= point.y && point.y <= area.bottom) return i;
    x = right;
  }
  return -1;
}

void ZQTabCtrl::UpdateButtons() {
  if (!m_btnClose.GetSafeHwnd()) return;
  int count, first;
  bool overflow;
  {
    // The state is copied under the lock and the buttons are switched after its release, since
    // EnableWindow sends messages. The overflow test is the one ScrollRight uses, so the next
    // button is enabled just when it would scroll.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    count = static_cast<int>(m_items.size());
    first = m_nFirstVisible;
    overflow = VisibleTabsWidth() > GetTabArea().Width();
  }
  m_btnClose.EnableWindow(count > 0);
  m_btnPrev.EnableWindow(first >= 1);
  m_btnNext.EnableWindow(overflow);
}

void ZQTabCtrl::LayoutButtons() {
  if (!m_btnClose.GetSafeHwnd()) return;
  CRect button;
  m_btnClose.GetWindowRect(&button);
  const int w = button.Width(), h = button.Height();
  CRect client;
  GetClientRect(&client);
  const int y = (client.Height() - h) / 2;
  // Placed from the right: in a client width of 300 with 22-pixel buttons close starts at 273,
  // next at 251 and previous at 229, where GetTabArea ends.
  const int x = client.right - kButtonRightMargin - w;
  m_btnClose.MoveWindow(x, y, w, h);
  m_btnNext.MoveWindow(x - w, y, w, h);
  m_btnPrev.MoveWindow(x - 2 * w, y, w, h);
  // A new width can change whether the tabs fit.
  UpdateButtons();
}

void ZQTabCtrl::InvalidateTabArea() {
  if (!m_hWnd) return;
  const CRect area = GetTabArea();
  InvalidateRect(&area);
}

void ZQTabCtrl::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  LayoutButtons();
}

BOOL ZQTabCtrl::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillRect(&client, &m_brBack);
  return TRUE;
}

void ZQTabCtrl::OnPaint() {
  // Created before the early return, because it is what validates the update region; otherwise
  // WM_PAINT would keep coming.
  CPaintDC dc(this);
  const CRect area = GetTabArea();
  // Held while drawing, so no other thread can remove an item that is in use here.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (area.Width() < 1 || m_items.empty()) return;
  CFont* oldFont = dc.SelectObject(GetUIFont());
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  int x = area.left;
  for (int i = std::max(m_nFirstVisible, 0); i < static_cast<int>(m_items.size()) && x < area.right; ++i) {
    const Item& item = *m_items[i];
    CRect r(x, area.top, std::min(x + item.width, static_cast<int>(area.right)), area.bottom);
    if (i == m_nSelected) {
      // The selected tab covers one pixel of its left neighbour and reaches one further right:
      // with 50-pixel tabs, tab 1 spans 49 to 101 and tab 2 starts at 101.
      if (i != 0) r.left -= 1;
      r.right += 1;
      m_imgActive.Draw(&dc, r.left, r.top, r.Width(), r.Height());
    } else {
      m_imgInactive.Draw(&dc, r.left, r.top, r.Width(), r.Height());
    }
    CRect text = r;
    dc.DrawText(item.title, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    x = r.right;
  }
  dc.SetBkMode(oldMode);
  dc.SelectObject(oldFont);
}

LRESULT ZQTabCtrl::Notify(UINT code) {
  CWnd* parent = GetParent();
  // Without a parent the answer is 0, which callers take as consent.
  if (!parent) return 0;
  NMHDR header;
  header.hwndFrom = m_hWnd;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  header.code = code;
  // Sent, not posted: the header lives on this stack and the answer is needed at once.
  return parent->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void ZQTabCtrl::ClickSelect(int index) {
  // The parent is asked while the old tab is still current, and told only after the new one is.
  if (Notify(TCN_SELCHANGING) != 0) return;
  SetCurSel(index);
  Notify(TCN_SELCHANGE);
}

void ZQTabCtrl::OnLButtonDown(UINT flags, CPoint point) {
  const int index = HitTest(point);
  // Pressing the current tab notifies nobody.
  if (index >= 0 && index != GetCurSel()) ClickSelect(index);
  CWnd::OnLButtonDown(flags, point);
}

void ZQTabCtrl::OnLButtonDblClk(UINT flags, CPoint point) {
  const int index = HitTest(point);
  if (index < 0) return;
  if (index != GetCurSel()) ClickSelect(index);
  // Takes the same way as the close button, through OnCommand to CloseSequence.
  SendMessage(WM_COMMAND, kCloseButton, 0);
}

void ZQTabCtrl::CloseSequence() {
  // The parent removes the tab during this call, so the indices may have shifted when it returns.
  if (Notify(ZQTCN_CLOSE) != 0) return;
  if (Notify(TCN_SELCHANGING) != 0) return;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The parent removed the closed tab: the one before it takes the selection.
    if (m_nSelected >= static_cast<int>(m_items.size())) SetCurSel(m_nSelected - 1);
  }
  // Sent after the lock is released, so the parent's handler does not hold up other threads that
  // need the list.
  Notify(TCN_SELCHANGE);
}

BOOL ZQTabCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the command id; the notification code in the high word is not looked at.
  switch (LOWORD(static_cast<DWORD>(wParam))) {
    case kPrevButton: ScrollLeft(); return TRUE;
    case kNextButton: ScrollRight(); return TRUE;
    case kCloseButton: CloseSequence(); return TRUE;
    default: return CWnd::OnCommand(wParam, lParam);
  }
}
