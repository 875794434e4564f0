// CDBScrollView: the scrolling view of the skinned toolkit. It keeps the content's size, page and
// line in device units, shows a bitmap scroll bar (CBmpScrollBar) for each direction the content
// does not fit, and scrolls by line, page, thumb and wheel. The scroll position is the bars'
// positions. It is abstract (OnDraw); the whiteboard view derives from it. Scrolling past the
// top or bottom edge is reported to one process-wide CScrollEdgeListener (the whiteboard frame),
// which may move the view to another sub-page. UI thread only. Only MM_TEXT is converted.
#pragma once
#include "bmp_scroll_bar.h"
#include "ui.h"

class CScrollEdgeListener {
 public:
  virtual ~CScrollEdgeListener() = default;
  virtual void OnScrollAtBottom() = 0;
  virtual void OnScrollAtTop() = 0;
};

// Lines to scroll per wheel notch (the system's wheel setting; WHEEL_PAGESCROLL for a page).
UINT GetWheelScrollLines();

class CDBScrollView : public CView {
 public:
  CDBScrollView();
  ~CDBScrollView() override;

  // Sizes in logical units; a zero page becomes a tenth of the total, a zero line a tenth of the
  // page. Recomputes the bars when the window exists.
  void SetScrollSizes(int mapMode, SIZE total, const SIZE& page = CSize(0, 0), const SIZE& line = CSize(0, 0));
  CPoint GetScrollPosition() const;
  void GetScrollPosition(CPoint* out) const {
    if (out) *out = GetScrollPosition();
  }
  // Clamped to [0, limit] in each direction.
  void ScrollToPosition(POINT pt);
  void ScrollToPosition(int x, int y) { ScrollToPosition(CPoint(x, y)); }
  CPoint GetDeviceScrollPosition() const;
  void ScrollToDevicePosition(POINT pt);
  void GetDeviceScrollSizes(int& mapMode, SIZE& total, SIZE& page, SIZE& line) const;
  // The bars' thickness: cx for the vertical bar, cy for the horizontal bar.
  CSize GetScrollBarSizes() const;
  // The largest vertical position: the vertical bar's limit, 0 while the content fits.
  int GetVScrollLimit() const { return ScrollLimit(m_vBar); }
  void UpdateBars();
  BOOL GetTrueClientSize(CSize& size, CSize& barSizes);
  void GetScrollBarState(CSize clientSize, CSize& needBars, CSize& range, CPoint& moveTo, BOOL insideClient);

  // The one listener of every scroll view of the process; null (the start) stops notices.
  static void SetScrollEdgeListener(CScrollEdgeListener* listener);
  static CScrollEdgeListener* GetScrollEdgeListener();

  // Code: low byte the horizontal scroll code, high byte the vertical one (0xFF: none).
  virtual BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE);
  virtual BOOL OnScrollBy(CSize delta, BOOL doScroll = TRUE);
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void CalcWindowRect(RECT* clientRect, UINT adjustType = adjustBorder) override;

  CBmpScrollBar m_hBar;
  CBmpScrollBar m_vBar;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override;
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint) override;
  BOOL DoMouseWheel(UINT flags, short delta, CPoint screenPoint);

  int m_nMapMode = 0;
  CSize m_sizeTotalDev;
  CSize m_sizePageDev;
  CSize m_sizeLineDev;
  BOOL m_bInUpdateBars = FALSE;

 private:
  // Whether a direction can scroll at all: an enabled scroll-bar control, or a bound bitmap bar.
  bool CanScroll(int bar, const CBmpScrollBar& own, bool forWheel) const;
  static int ScrollLimit(const CBmpScrollBar& bar);
};
