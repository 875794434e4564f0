// The mark of the control that has the keyboard, for the owner-drawn controls: a dotted rectangle
// (every other pixel inverted, so that it shows on any face) inside the control's edge, as the
// standard push buttons draw theirs. Drawn when the item state has ODS_FOCUS.
#pragma once
#include "ui.h"

inline constexpr int kFocusMarkInset = 3;

// The mark inside `item`, `inset` pixels in from its edge; nothing where that leaves no room.
inline void DrawFocusMark(CDC* dc, const CRect& item, int inset = kFocusMarkInset) {
  CRect mark = item;
  mark.DeflateRect(inset, inset);
  if (dc && mark.Width() >= 3 && mark.Height() >= 3) dc->DrawFocusRect(&mark);
}
