// The scroll view pages: a skinned scroll view over a 1600 x 1200 picture (coloured cells and a
// grid labelled with their coordinates) scrolled to the middle, with both bitmap bars, their
// corner square and the down arrow forced pressed through the bar's state members; and the same
// view over content that fits (no bars). Each page shows the last scroll message its view got and
// how often the scroll-edge listener was called.
#include <iterator>

#include "db_scroll_view.h"
#include "gallery.h"
#include "memory_dc.h"

namespace {

constexpr int kPictureWidth = 1600, kPictureHeight = 1200;
constexpr int kCell = 100;
const CRect kViewRect(10, 10, 430, 310);
const char* const kCodeNames[] = {"SB_LINEUP",     "SB_LINEDOWN", "SB_PAGEUP", "SB_PAGEDOWN", "SB_THUMBPOSITION",
                                  "SB_THUMBTRACK", "SB_TOP",      "SB_BOTTOM", "SB_ENDSCROLL"};

class CScrollViewPage;

// The page whose view is scrolling now: the listener's calls are counted there.
CScrollViewPage* g_scrollingPage = nullptr;

class CScrollViewPage : public CWnd {
 public:
  CString m_last = "最近滚动 Last: none";
  int m_nBottom = 0;
  int m_nTop = 0;

  void Note(const CString& last) {
    m_last = last;
    Invalidate();
  }

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(252, 234, 210));
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(kViewRect.left, kViewRect.bottom + 8, m_last);
    CString edges;
    edges.Format("边缘通知 Edge listener: OnScrollAtBottom %d, OnScrollAtTop %d", m_nBottom, m_nTop);
    dc.TextOut(kViewRect.left, kViewRect.bottom + 28, edges);
  }
};

class CGalleryListener : public CScrollEdgeListener {
 public:
  void OnScrollAtBottom() override {
    if (g_scrollingPage) ++g_scrollingPage->m_nBottom;
  }
  void OnScrollAtTop() override {
    if (g_scrollingPage) ++g_scrollingPage->m_nTop;
  }
};

CGalleryListener g_listener;

// The picture: one colour per 100-pixel cell (red grows to the right, green downwards), a grid,
// and each cell's top-left coordinates written in it.
class CGridView : public CDBScrollView {
 public:
  CGridView(CScrollViewPage* page, CSize content)
      : m_page(page), m_content(content), m_picture(content.cx, content.cy) {
    m_bAutoDelete = FALSE;
    if (!m_picture.IsValid()) return;
    m_picture.SetBkMode(TRANSPARENT);
    CPen grid(PS_SOLID, 1, RGB(60, 60, 60));
    CPen* oldPen = m_picture.SelectObject(&grid);
    for (int y = 0; y < content.cy; y += kCell)
      for (int x = 0; x < content.cx; x += kCell) {
        COLORREF face = RGB(120 + x * 120 / kPictureWidth, 140 + y * 100 / kPictureHeight, 225);
        m_picture.FillSolidRect(x, y, kCell, kCell, face);
        m_picture.MoveTo(x, y + kCell - 1);
        m_picture.LineTo(x, y);
        m_picture.LineTo(x + kCell, y);
        CString label;
        label.Format("%d, %d", x, y);
        m_picture.TextOut(x + 6, y + 6, label);
      }
    m_picture.SelectObject(oldPen);
  }
  void OnDraw(CDC* dc) override { dc->BitBlt(0, 0, m_content.cx, m_content.cy, &m_picture, 0, 0, SRCCOPY); }

 protected:
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override {
    Scrolling("WM_HSCROLL", code, pos, [&] { CDBScrollView::OnHScroll(code, pos, bar); });
  }
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override {
    Scrolling("WM_VSCROLL", code, pos, [&] { CDBScrollView::OnVScroll(code, pos, bar); });
  }
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override {
    BOOL handled = FALSE;
    Scrolling("WM_MOUSEWHEEL", 0xFFFF, static_cast<UINT>(delta),
              [&] { handled = CDBScrollView::OnMouseWheel(flags, delta, point); });
    return handled;
  }

 private:
  template <typename Handle>
  void Scrolling(const char* message, UINT code, UINT pos, Handle handle) {
    g_scrollingPage = m_page;
    handle();
    g_scrollingPage = nullptr;
    CString last;
    if (code < std::size(kCodeNames))
      last.Format("最近滚动 Last: %s %s pos %u", message, kCodeNames[code], pos);
    else
      last.Format("最近滚动 Last: %s delta %d", message, static_cast<int>(static_cast<short>(pos)));
    CPoint at = GetScrollPosition();
    CString where;
    where.Format(" → (%d, %d)", at.x, at.y);
    m_page->Note(last + where);
  }

  CScrollViewPage* m_page;
  CSize m_content;
  CMemoryDC m_picture;
};

// A page window that owns its view.
class CScrollPageWindow : public CScrollViewPage {
 public:
  explicit CScrollPageWindow(CSize content) : m_view(this, content), m_content(content) {}
  BOOL CreatePage(const char* title, CPoint origin) {
    CDBScrollView::SetScrollEdgeListener(&g_listener);
    if (!CreateEx(0, nullptr, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(origin, CSize(460, 400)), nullptr, 0))
      return FALSE;
    if (!m_view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, kViewRect, this, 1)) return FALSE;
    m_view.SetScrollSizes(MM_TEXT, m_content);
    CRect client;
    m_view.GetClientRect(&client);
    m_view.ScrollToPosition((m_content.cx - client.Width()) / 2, (m_content.cy - client.Height()) / 2);
    return TRUE;
  }
  CGridView m_view;

 private:
  CSize m_content;
};

GalleryPageRegistrar g_scrollView({"scroll_view", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                     auto page =
                                         std::make_unique<CScrollPageWindow>(CSize(kPictureWidth, kPictureHeight));
                                     if (!page->CreatePage("滚动视图 Scroll view", origin)) return page;
                                     // The down arrow as it looks while held.
                                     CBmpScrollBar& bar = page->m_view.m_vBar;
                                     bar.m_bTracking = TRUE;
                                     bar.m_nPart = CBmpScrollBar::kPartArrow2;
                                     bar.m_bShownDown = TRUE;
                                     bar.Paint();
                                     return page;
                                   }});
GalleryPageRegistrar g_scrollViewFit({"scroll_view_fit", [](CPoint origin) -> std::unique_ptr<CWnd> {
                                        auto page = std::make_unique<CScrollPageWindow>(CSize(300, 200));
                                        page->CreatePage("滚动视图（内容放得下）Scroll view, content fits", origin);
                                        return page;
                                      }});

}  // namespace
