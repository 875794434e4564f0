// The scroll bars a control draws in its own non-client area (the list view, the list box): their
// parts, painting with the window's frame, arrows and page areas that repeat while held, and the
// thumb drag. They send WM_VSCROLL/WM_HSCROLL to the control itself, which scrolls. Internal to
// the layer.
#pragma once
#include <functional>
#include <optional>

#include "ui_dc.h"
#include "ui_wnd.h"

// A scroll bar's parts in window coordinates.
struct ScrollBarParts {
  bool vertical = true;
  CRect bar, arrow1, arrow2, track, thumb;
  int pos = 0, page = 0, range = 0;
};

// Where a bar stands: its position, the page and the whole range, in the control's units.
struct NcScrollMetrics {
  int pos = 0;
  int page = 0;
  int range = 0;
};

// The first row a WM_VSCROLL code asks a row list for (nothing for codes that do not move it);
// the list clamps it. top is the current first row, page the rows one page holds.
std::optional<int> RowForScrollCode(UINT code, UINT pos, int top, int page, int count);

class CNcScrollBars {
 public:
  using MetricsFn = std::function<NcScrollMetrics(CWnd* w, bool vertical)>;
  explicit CNcScrollBars(MetricsFn metrics) : m_metrics(std::move(metrics)) {}

  // The client area in window coordinates.
  static CRect ClientInWindow(CWnd* w);
  ScrollBarParts Bar(CWnd* w, bool vertical) const;
  // The frame (border, client edge) and the bars the style asks for.
  void PaintNonClient(CWnd* w) const;
  // WM_NCLBUTTONDOWN on HTVSCROLL or HTHSCROLL.
  void Press(CWnd* w, bool vertical, CPoint screen);
  // WM_MOUSEMOVE (client point): drags the thumb when one is held.
  void MouseMove(CWnd* w, CPoint client);
  // WM_LBUTTONUP: ends a held part or a thumb drag; true when one was going on.
  bool ButtonUp(CWnd* w, CPoint client);
  // WM_TIMER: true when it was the bars' repeat timer.
  bool Timer(CWnd* w, WPARAM id);
  void CaptureChanged(CWnd* w);
  // For a window that takes the bars' messages in its own WindowProc: handles non-client paint
  // (when the style has a bar), presses on a bar, the drag, the repeat timer and lost capture.
  // True (with *result) when the message needs no more handling; lost capture goes on as well.
  bool HandleMessage(CWnd* w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  bool Busy() const { return m_drag != 0 || m_repeatBar != 0; }

 private:
  static void PaintBar(CDC& dc, const ScrollBarParts& b);
  bool StillOnPart(CWnd* w) const;
  void StopRepeat(CWnd* w);
  int DragPosition(CWnd* w, CPoint client) const;

  MetricsFn m_metrics;
  int m_drag = 0;  // 1: the vertical thumb, 2: the horizontal thumb is being dragged
  int m_dragGrab = 0;
  int m_repeatBar = 0;  // 1: a part of the vertical bar, 2: of the horizontal bar is held down
  UINT m_repeatCode = 0;
};
