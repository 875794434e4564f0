// CScrollView: a view larger than its window, scrolled with the standard WS_HSCROLL/WS_VSCROLL
// bars drawn in its non-client area (the same bars the list controls draw). Sizes and positions
// are in pixels (MM_TEXT) and kept in 64 bits; OnPrepareDC moves the DC's viewport origin by
// the scroll position, so OnDraw draws in the whole view's coordinates. Each bar shows only while
// the view does not fit, and the choice depends on the whole client area alone, so it settles.
#pragma once
#include <cstdint>

#include "ui_nc_scrollbars.h"
#include "ui_view.h"

class CScrollView : public CView {
 public:
  // The page and line defaults: a tenth of the total size and of the page.
  static const SIZE sizeDefault;

  CScrollView();
  ~CScrollView() override;

  // Only MM_TEXT. Sizes below 0 count as 0.
  void SetScrollSizes(int mapMode, SIZE total, const SIZE& page = sizeDefault, const SIZE& line = sizeDefault);
  void SetScrollSizes64(int64_t cx, int64_t cy);
  int64_t GetTotalWidth() const { return m_totalX; }
  int64_t GetTotalHeight() const { return m_totalY; }
  CSize GetTotalSize() const;
  // The top-left point of the view shown at the client's top-left corner.
  CPoint GetScrollPosition() const;
  int64_t GetScrollX() const { return m_posX; }
  int64_t GetScrollY() const { return m_posY; }
  // Clamped to the scrollable range; repaints when it moved.
  void ScrollToPosition(POINT pt);
  void ScrollToPosition64(int64_t x, int64_t y);
  // The client area the window would have without scroll bars.
  CSize GetFullClientSize() const;

  // The bars' state (SB_HORZ, SB_VERT): SetScrollInfo moves the view when SIF_POS is given.
  int SetScrollInfo(int bar, const SCROLLINFO* info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
  int GetScrollPos(int bar) const;

  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override;
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint) override;
  // Shows or hides the bars for the current sizes and clamps the position.
  void UpdateBars();

 private:
  void OnScroll(bool vertical, UINT code, UINT pos);
  NcScrollMetrics Metrics(bool vertical) const;
  // The bars work in int; a larger view is shown at 1 / m_barScale.
  int BarValue(int64_t v) const;

  int64_t m_totalX = 0, m_totalY = 0;
  int64_t m_pageX = 0, m_pageY = 0, m_lineX = 0, m_lineY = 0;
  bool m_defaultPage = true, m_defaultLine = true;
  int64_t m_posX = 0, m_posY = 0;
  int64_t m_barScale = 1;
  bool m_inUpdate = false;
  CNcScrollBars m_bars;
};
