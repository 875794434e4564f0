// The whiteboard toolbar's three owner-drawn style combo boxes. Their items carry the value as
// item data and show it drawn instead of a text: a bar of the pen width, a line of the pen style,
// a rectangle of the fill.
#pragma once
#include "flat_combo_box.h"

// Items are 18 pixels high in all three.
inline constexpr int kStyleComboItemHeight = 18;

class CStyleComboBase : public CCJFlatComboBox {
 public:
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

 protected:
  // Draws the value inside the item rectangle (already filled with the background) in `fore`.
  virtual void DrawValue(CDC& dc, const CRect& item, int value, COLORREF fore) = 0;
};

// Pen widths 1, 2, 3, 4, 6, 8, 10: a bar as high as the width.
class CLineWidthCombo : public CStyleComboBase {
 protected:
  void DrawValue(CDC& dc, const CRect& item, int value, COLORREF fore) override;
};

// Pen style codes 0 to 4: a 1-pixel line of that style.
class CLineStyleCombo : public CStyleComboBase {
 protected:
  void DrawValue(CDC& dc, const CRect& item, int value, COLORREF fore) override;
};

// Fill codes 0 to 6: a framed rectangle filled solid (0) or with the hatch.
class CFillStyleCombo : public CStyleComboBase {
 protected:
  void DrawValue(CDC& dc, const CRect& item, int value, COLORREF fore) override;
};

// The values the whiteboard window fills the combos with, in list order.
inline constexpr int kLineWidthValues[] = {1, 2, 3, 4, 6, 8, 10};
inline constexpr int kLineStyleValues[] = {0, 1, 2, 3, 4};
inline constexpr int kFillStyleValues[] = {0, 1, 2, 3, 4, 5, 6};
// Adds an empty item per value with the value as its item data, and selects the first.
void FillStyleCombo(CComboBox& combo, const int* values, int count);
