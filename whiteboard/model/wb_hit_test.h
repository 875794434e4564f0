// Hit tests of the drawing objects: a thick segment against a rectangle, and a polygon region
// (odd-even fill) against a rectangle.
#pragma once
#include <cstddef>

#include "wb_geometry.h"
#include "win32_types.h"

// TRUE when the segment from a to b, drawn with the pen width, touches the rectangle.
BOOL LineHitsRect(const WBRect& rect, const WBPoint& a, const WBPoint& b, int width);

// TRUE when the region of the closed polygon through the points, filled odd-even, and the
// rectangle have an area in common.
BOOL PolygonTouchesRect(const WBPoint* pts, size_t count, const WBRect& rect);
