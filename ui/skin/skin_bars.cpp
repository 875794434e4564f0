/*
 * Paints two control bars from skin pictures. The status bar measures new text as SB_SETTEXT
 * passes through DefWindowProc, and OnPaint later draws the background and has DrawPaneText put
 * each pane's text over it. The tool bar makes its brush in the constructor, and OnNcPaint and
 * OnEraseBkgnd both fill with it; LoadSkinToolBar needs the bar's window to exist already.
 */
#include "skin_bars.h"

#include "skin_path_table.h"
#include "skin_resources.h"

namespace {

// Characters, not bytes: a pane keeps its width while its text keeps its length.
int CharacterCount(const char* text) {
  int n = 0;
  // UTF-8 continuation bytes (10xxxxxx) add nothing, so a three-byte Chinese character counts as
  // 1.
  for (const char* p = text; *p; ++p) n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
  return n;
}

}  // namespace

// ---- CDBStatusBar -----------------------------------------------------------------------------

CDBStatusBar::CDBStatusBar() {
  // Cuts at x = 5 and x = 25 need a picture wider than 25 pixels; the columns between them are the
  // part that repeats.
  m_imgBack.Load(SkinPathTable[22], 5, 25, TRUE);
  m_nBarHeight = m_imgBack.GetHeight();
}

CDBStatusBar::~CDBStatusBar() = default;

CSize CDBStatusBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  int width = 0;
  if (CWnd* frame = GetDockingFrame()) {
    CRect client;
    frame->GetClientRect(&client);
    width = client.Width();
  }
  if (stretch) return horizontal ? CSize(65535, m_nBarHeight) : CSize(width, 65535);
  return CSize(width, m_nBarHeight);
}

LRESULT CDBStatusBar::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // With SBT_OWNERDRAW lParam is the owner's own value, not text, and must not be read as a
  // string.
  if (message == SB_SETTEXT && m_hWnd && lParam && !(wParam & SBT_OWNERDRAW)) {
    int pane = static_cast<int>(wParam & 0xFF);
    const char* text = reinterpret_cast<const char*>(lParam);
    // Compared before the base call stores the new text, as afterwards the two would be equal.
    // "12:05" to "12:06" stays at 5 characters and keeps the width; "9:59" to "10:00" goes from 4
    // to 5 and is measured again.
    if (pane < GetCount() && CharacterCount(text) != CharacterCount(GetPaneText(pane).GetString())) {
      CWindowDC dc(this);
      CFont* font = CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
      CFont* old = font ? dc.SelectObject(font) : nullptr;
      CSize size = dc.GetTextExtent(text, -1);
      if (old) dc.SelectObject(old);
      UINT id, style;
      int width;
      GetPaneInfo(pane, id, style, width);
      SetPaneInfo(pane, id, style, size.cx);
    }
  }
  return CStatusBar::DefWindowProc(message, wParam, lParam);
}

void CDBStatusBar::OnPaint() {
  CClientDC dc(this);
  CRect client;
  GetClientRect(&client);
  m_imgBack.Draw(&dc, client.left, client.top, client.Width(), client.Height());
  for (int i = 0; i < GetCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    DrawPaneText(&dc, r, GetPaneText(i));
  }
  // CClientDC, unlike CPaintDC, leaves the update region as it was; without this call Windows
  // would go on sending WM_PAINT.
  ValidateRect(nullptr);
}

void CDBStatusBar::DrawPaneText(CDC* dc, CRect rect, const CString& text) {
  std::string all(text.GetString(), static_cast<size_t>(text.GetLength()));
  size_t colon = all.find(':');
  // Only the first colon splits: "Time: 12:05" gives the label "Time:" and the value " 12:05".
  // Text without a colon is all label.
  CString label(colon == std::string::npos ? all.c_str() : all.substr(0, colon + 1).c_str());
  CString value(colon == std::string::npos ? "" : all.substr(colon + 1).c_str());
  int oldMode = dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = dc->SelectObject(GetUIFont());
  COLORREF oldColor = dc->SetTextColor(m_crLabel);
  dc->DrawText(label, &rect, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  rect.left += dc->GetTextExtent(label).cx;
  // A label as wide as the pane leaves an empty rectangle, and the value is then not drawn.
  if (!rect.IsRectEmpty()) {
    dc->SetTextColor(m_crValue);
    dc->DrawText(value, &rect, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
  }
  dc->SetTextColor(oldColor);
  dc->SelectObject(oldFont);
  dc->SetBkMode(oldMode);
}

BOOL CDBStatusBar::OnEraseBkgnd(CDC*) { return TRUE; }

// ---- CSkinToolBar -----------------------------------------------------------------------------

CSkinToolBar::CSkinToolBar() {
  CBitmap pattern;
  if (HBITMAP h = LoadImage(nullptr, SkinPathTable[43], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)) pattern.Attach(h);
  if (!pattern.GetSafeHandle() || !m_brBack.CreatePatternBrush(&pattern))
    m_brBack.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
}

CSkinToolBar::~CSkinToolBar() { m_brBack.DeleteObject(); }

BOOL CSkinToolBar::LoadSkinToolBar(UINT toolBarId, UINT bitmapId, BOOL withTexts) {
  const ToolBarResource* res = FindToolBarResource(toolBarId);
  if (!res || !m_hWnd) return FALSE;
  // The resource's own images when it has them; the size of its first image is the list's.
  if (!LoadToolBar(toolBarId)) {
    // Without the resource's own images the buttons still get their commands, and the image size
    // stays at the 16 x 15 set below.
    std::vector<UINT> commands = res->commands;
    if (!SetButtons(commands.data(), static_cast<int>(commands.size()))) return FALSE;
  }
  CBitmap bitmap;
  if (!bitmap.LoadBitmap(bitmapId)) return FALSE;
  int cx = 16, cy = 15;
  // Read before SetImageList below replaces the list this size comes from.
  if (CImageList* current = GetToolBarCtrl().GetImageList(); current && current->GetImageCount() > 0)
    current->GetIconSize(&cx, &cy);
  m_imgList.DeleteImageList();
  if (!m_imgList.Create(cx, cy, ILC_COLOR24 | ILC_MASK, 10, 10)) return FALSE;
  m_imgList.Add(&bitmap, RGB(192, 192, 192));
  // With CLR_NONE the pixels masked out by the 0xC0C0C0 key are left undrawn, so the pattern shows
  // through them.
  m_imgList.SetBkColor(CLR_NONE);
  GetToolBarCtrl().SetImageList(&m_imgList);
  if (withTexts) {
    for (int i = 0; i < GetCount(); ++i) {
      UINT id = GetItemID(i);
      // Id 0 marks a separator, which has no string.
      if (id == 0) continue;
      std::string s = LoadStringResource(id).GetString();
      if (s.empty()) continue;
      size_t nl = s.find('\n');
      // "Open a file\nOpen" gives "Open"; a string that ends in its first '\n' gives nothing and
      // sets no caption.
      std::string caption = nl == std::string::npos ? s : s.substr(nl + 1);
      if (!caption.empty()) SetButtonText(i, caption.c_str());
    }
    CRect first;
    // Measured after the captions are set, because they can make the buttons larger.
    GetItemRect(0, &first);
    int ix = 16, iy = 15;
    if (m_imgList.GetImageCount() > 0) m_imgList.GetIconSize(&ix, &iy);
    SetSizes(first.Size(), CSize(ix, iy));
  }
  return TRUE;
}

void CSkinToolBar::OnNcPaint() {
  CWindowDC dc(this);
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  ClientToScreen(&client);
  // Both rectangles go to window coordinates, the client one first because it needs the window's
  // screen position. A window at (100, 50) with its client area at (102, 54) puts the client area
  // at (2, 4), which is then cut out of the fill.
  client.OffsetRect(-window.left, -window.top);
  window.OffsetRect(-window.left, -window.top);
  dc.ExcludeClipRect(&client);
  dc.FillRect(&window, &m_brBack);
}

BOOL CSkinToolBar::OnEraseBkgnd(CDC* dc) {
  if (!dc) return FALSE;
  // The window's top-left corner in client coordinates: the pattern runs on from the border.
  CRect window;
  GetWindowRect(&window);
  CPoint corner = window.TopLeft();
  ScreenToClient(&corner);
  // With the client area at (2, 4) in the window, the corner and so the brush origin is (-2, -4),
  // in line with the border's pattern.
  CPoint old = dc->SetBrushOrg(corner.x, corner.y);
  CRect client;
  GetClientRect(&client);
  dc->FillRect(&client, &m_brBack);
  dc->SetBrushOrg(old);
  return TRUE;
}

BOOL CSkinToolBar::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->code == NM_CUSTOMDRAW) {
      if (result) *result = CDRF_DODEFAULT;
      return TRUE;
    }
  }
  return CToolBar::OnChildNotify(message, wParam, lParam, result);
}
