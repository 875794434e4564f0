// The video wall's cell rectangles for each layout code, in the wall's client coordinates (W x H):
// grids 4, 9, 16; a big cell with a right column and a bottom row for 6, 10, 12; 8 with two top
// cells and a bottom row; 1 the whole area; and the list layout. Integer arithmetic as the wall
// paints and places.
#pragma once
#include "afx_geometry.h"

// Slots of a layout code (1, 4, 6, 8, 9, 10, 12, 16); 0 for other codes.
int WallSlotCount(int split);
// The rectangle of slot s. Grids compute any s (items beyond the slots keep computed rectangles);
// the other codes only s below WallSlotCount (else an empty rectangle).
CRect WallSlotRect(int split, int width, int height, int slot);
// The list layout: cell i of the area left of the strip (stripWidth) and one pixel in, before the
// wall shrinks it by 4; *fits tells whether its bottom stays inside that area.
CRect WallListCell(int width, int height, int stripWidth, int index, bool* fits);
