/*
 * Draws the items of the style combo boxes and fills their lists. FillStyleCombo stores each value
 * as item data; DrawItem later paints the background, picks the colours for the selection state
 * and hands that value to the DrawValue of the concrete combo.
 */
#include "wb_style_combos.h"

#include "draw_obj.h"

void CStyleComboBase::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  if (mis) mis->itemHeight = kStyleComboItemHeight;
}

void CStyleComboBase::DrawItem(LPDRAWITEMSTRUCT dis) {
  // Windows passes an item id of -1 when there is no item to draw, as in an empty list.
  if (!dis || static_cast<int>(dis->itemID) < 0) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  if (!dc) return;
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF fore = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  const CRect item(dis->rcItem);
  dc->FillSolidRect(&item, back);
  DrawValue(*dc, item, static_cast<int>(dis->itemData), fore);
}

void CLineWidthCombo::DrawValue(CDC& dc, const CRect& item, int w, COLORREF fore) {
  const int mid = (item.bottom - item.top) / 2 + item.top;
  // The two roundings together make the bar exactly w pixels high. With mid 9, w 3 gives 8 to 11
  // and w 4 gives 7 to 11.
  const int top = mid - w / 2;
  const int bottom = static_cast<int>((w + 1.0) * 0.5 + mid);
  CRect bar(item.left + 2, top, item.right - 2, bottom);
  dc.FillSolidRect(&bar, fore);
}

void CLineStyleCombo::DrawValue(CDC& dc, const CRect& item, int code, COLORREF fore) {
  const int style = PenStyleFromCode(code);
  // An unknown code leaves just the background.
  if (style < 0) return;
  const int mid = (item.bottom - item.top) / 2 + item.top;
  CPen pen(style, 1, fore);
  CPen* old = dc.SelectObject(&pen);
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  dc.MoveTo(item.left + 2, mid);
  dc.LineTo(item.right - 2, mid);
  dc.SetBkMode(oldMode);
  // The pen must leave the DC before its destructor deletes it.
  dc.SelectObject(old);
}

void CFillStyleCombo::DrawValue(CDC& dc, const CRect& item, int code, COLORREF fore) {
  const int hatch = HatchStyleFromCode(code);
  if (hatch < 0) return;
  CRect r = item;
  // Negative amounts shrink the rectangle by 2 pixels on each side.
  r.InflateRect(-2, -2);
  CPen pen(PS_SOLID, 1, fore);
  CBrush brush;
  if (hatch == HATCH_SOLID)
    brush.CreateSolidBrush(fore);
  else
    brush.CreateHatchBrush(hatch, fore);
  CPen* oldPen = dc.SelectObject(&pen);
  CBrush* oldBrush = dc.SelectObject(&brush);
  // Lets the item background, highlighted or not, show between the hatch lines.
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  dc.Rectangle(&r);
  dc.SetBkMode(oldMode);
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
}

void FillStyleCombo(CComboBox& combo, const int* values, int count) {
  for (int i = 0; i < count; ++i) {
    const int index = combo.AddString("");
    // The value goes to the index AddString returned, so it stays with its item wherever the list
    // placed it; a negative index means the item was not added.
    if (index >= 0) combo.SetItemData(index, static_cast<DWORD_PTR>(values[i]));
  }
  combo.SetCurSel(0);
}
