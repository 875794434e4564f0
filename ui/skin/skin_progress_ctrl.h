// CSkinProgressCtrl: a progress bar painted as a borderless level meter: a white field with a thin
// sunken edge, filled from the left with small square segments whose colour belongs to their place
// along the bar (green in the first 60 %, light yellow to 80 %, red beyond). The left panel's two
// audio level meters are 55 x 5 with the range 0..100. Range and position are the standard
// progress-bar messages.
#pragma once
#include "ui.h"

inline constexpr COLORREF SKIN_METER_FIELD = 0xFFFFFF;
inline constexpr COLORREF SKIN_METER_EDGE_DARK = 0x808080;
inline constexpr COLORREF SKIN_METER_EDGE_LIGHT = 0xFFFFFF;
inline constexpr COLORREF SKIN_METER_GREEN = 0x40FF00;
inline constexpr COLORREF SKIN_METER_YELLOW = 0x80FFFF;
inline constexpr COLORREF SKIN_METER_RED = 0x1E1EFF;

class CSkinProgressCtrl : public CProgressCtrl {
 public:
  CSkinProgressCtrl() = default;
  ~CSkinProgressCtrl() override = default;

  // The part of the bar's width that shows segments: (pos - lower) / (upper - lower) of it,
  // clamped to the bar; an empty range fills nothing.
  static int FilledWidth(int pos, int lower, int upper, int width);
  // Draws the segments into the rectangle (the field inside the edge).
  static void DrawSegments(CDC* dc, const CRect& r);

 protected:
  void PreSubclassWindow() override;
  void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
};
