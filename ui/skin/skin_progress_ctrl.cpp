/*
 * Composes the bar in a memory bitmap and copies it to the window in one step, with erasing turned
 * off to avoid flicker. OnPaint asks the control for its range and position, turns them into a
 * pixel width, and uses that width to clip a row of segments laid out for the full bar.
 */
#include "skin_progress_ctrl.h"

#include <algorithm>

#include "memory_dc.h"

void CSkinProgressCtrl::PreSubclassWindow() {
  CProgressCtrl::PreSubclassWindow();
  // The frame is recomputed through WM_NCCALCSIZE, which leaves no border.
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void CSkinProgressCtrl::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) {
  // Nothing: the client area is the whole window.
}

BOOL CSkinProgressCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

// Position 30 in 0..100 on a width of 55 gives 0.3 * 55 = 16.5, cut to 16.
int CSkinProgressCtrl::FilledWidth(int pos, int lower, int upper, int width) {
  if (upper == lower || width <= 0) return 0;
  double fraction = (static_cast<double>(pos) - lower) / (static_cast<double>(upper) - lower);
  fraction = std::clamp(fraction, 0.0, 1.0);
  return static_cast<int>(fraction * width);
}

// A segment's right end decides its colour. In a 53 x 3 field the segment width is raised to 3 and
// the step is 4, so the ends at 3 to 31 are green (below 31.8), 35 and 39 yellow (below 42.4), the
// rest red.
void CSkinProgressCtrl::DrawSegments(CDC* dc, const CRect& r) {
  if (r.left >= r.right) return;
  int w = r.bottom - r.top - 2;
  if (w <= 3) w = 3;
  double total = r.right - r.left;
  CRect seg(r.left, r.top, r.left + w, r.bottom);
  while (seg.left < r.right) {
    double d = seg.right - r.left;
    COLORREF c = d < 0.6 * total ? SKIN_METER_GREEN : d < 0.8 * total ? SKIN_METER_YELLOW : SKIN_METER_RED;
    dc->FillSolidRect(&seg, c);
    seg.OffsetRect(w + 1, 0);
  }
}

void CSkinProgressCtrl::OnPaint() {
  CWindowDC dc(this);
  CRect client;
  GetClientRect(&client);
  // No BeginPaint is used, so without this the update region would remain and WM_PAINT would keep
  // coming.
  ValidateRect(&client);
  CRect window;
  GetWindowRect(&window);
  CRect r(0, 0, window.Width(), window.Height());
  int lower = static_cast<int>(SendMessage(PBM_GETRANGE, TRUE));
  int upper = static_cast<int>(SendMessage(PBM_GETRANGE, FALSE));
  int pos = GetPos();
  CMemoryDC mem(r.Width(), r.Height());
  if (!mem.IsValid()) return;
  mem.FillSolidRect(&r, SKIN_METER_FIELD);
  mem.Draw3dRect(&r, SKIN_METER_EDGE_DARK, SKIN_METER_EDGE_LIGHT);
  int filled = FilledWidth(pos, lower, upper, r.Width());
  if (filled > 0) {
    int saved = mem.SaveDC();
    mem.IntersectClipRect(r.left, r.top, r.left + filled, r.bottom);
    CRect inner = r;
    inner.DeflateRect(1, 1);
    DrawSegments(&mem, inner);
    mem.RestoreDC(saved);
  }
  dc.BitBlt(r.left, r.top, r.Width(), r.Height(), &mem, 0, 0, SRCCOPY);
}
