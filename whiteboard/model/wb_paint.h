// What painting drawing objects needs besides the objects themselves: the icons the stamp tool
// places, and the limits every painted coordinate is clamped to.
#pragma once
#include <cstdint>

// The stamp tool's icon id.
inline constexpr int kStampIconId = 136;

// Painted coordinates, pen widths and arrow heads are clamped to +-2^24 pixels, far beyond any
// page; peers and files may send any 32-bit value.
inline constexpr int64_t kMaxPaintCoord = int64_t{1} << 24;
// Largest font height (pixels) a text object is painted with.
inline constexpr int kMaxPaintFontHeight = 4096;
// Largest side of a zoomed icon, in pixels (the scaled copy is a picture of its own).
inline constexpr int kMaxPaintIconSide = 1024;

// Registers the whiteboard's icons (the stamp, kStampIconId) with the window layer. Every program
// or library that paints drawing objects calls it once before painting; calling it again does no
// harm. An icon object whose id is not registered draws nothing.
void RegisterWhiteboardIcons();

// c * numerator / denominator in 64 bits (division truncating toward zero), clamped to
// +-kMaxPaintCoord. The denominator must be positive.
int32_t ScalePaintCoord(int64_t c, int numerator, int denominator);
