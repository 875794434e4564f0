/*
 * Turns a layout code and a slot number into a rectangle, keeping no state. Split layouts leave 2
 * pixels between cells, and the right column and bottom row end at the area's edge, taking up what
 * integer division leaves over.
 */
#include "wall_geometry.h"

int WallSlotCount(int split) {
  switch (split) {
    case 1: case 4: case 6: case 8: case 9: case 10: case 12: case 16: return split;
    default: return 0;
  }
}

namespace {

int GridSide(int split) { return split == 4 ? 2 : split == 9 ? 3 : 4; }

CRect GridSlot(int k, int w, int h, int s) {
  // The k cells share the width less k - 1 gaps: w = 800 and k = 3 give cw = 265, columns at 0,
  // 267 and 534, the last 266 wide.
  const int cw = (w - 2 * k + 2) / k, ch = (h - 2 * k + 2) / k;
  const int row = s / k, col = s % k;
  const int x = col * (cw + 2), y = row * (ch + 2);
  return CRect(x, y, col == k - 1 ? w : x + cw, row == k - 1 ? h : y + ch);
}

CRect BigCellSlot(int n, int w, int h, int s) {
  // n = 6 gives c = 3: slot 0 spans two by two cells, 1 and 2 the right column, 3 and 4 the bottom
  // row, 5 the corner.
  const int c = n / 2;
  const int cw = (w - 2 * c + 2) / c, ch = (h - 2 * c + 2) / c;
  const int edgeX = (c - 1) * (cw + 2), edgeY = (c - 1) * (ch + 2);
  if (s == 0) return CRect(0, 0, edgeX - 2, edgeY - 2);
  if (s < c) return CRect(edgeX, (s - 1) * (ch + 2), w, (s - 1) * (ch + 2) + ch);
  if (s < n - 1) return CRect((s - c) * (cw + 2), edgeY, (s - c) * (cw + 2) + cw, h);
  return CRect(edgeX, edgeY, w, h);
}

CRect EightSlot(int w, int h, int s) {
  // Six bottom cells and five gaps: w = 610 gives cw = 100, chh = 75.
  const int cw = (w - 10) / 6, chh = cw * 3 / 4;
  if (s == 0) return CRect(0, 0, 3 * cw + 4, h - chh - 2);
  if (s == 1) return CRect(3 * cw + 6, 0, w, h - chh - 2);
  const int x = (s - 2) * (cw + 2);
  return CRect(x, h - chh, s == 7 ? w : x + cw, h);
}

}  // namespace

CRect WallSlotRect(int split, int width, int height, int slot) {
  if (slot < 0) return CRect();
  switch (split) {
    case 1: return slot == 0 ? CRect(0, 0, width, height) : CRect();
    case 4: case 9: case 16: return GridSlot(GridSide(split), width, height, slot);
    case 6: case 10: case 12: return slot < split ? BigCellSlot(split, width, height, slot) : CRect();
    case 8: return slot < 8 ? EightSlot(width, height, slot) : CRect();
    default: return CRect();
  }
}

CRect WallListCell(int width, int height, int stripWidth, int index, bool* fits) {
  const CRect area(stripWidth + 1, 1, width - 1, height - 1);
  const int w = area.Width();
  const int h = w * 3 / 4;
  const int top = area.top + index * (h + 4);
  const CRect cell(area.left, top, area.right, top + h);
  if (fits) *fits = cell.bottom <= area.bottom;
  return cell;
}
