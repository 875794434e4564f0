// A deterministic test picture: a pure function of frame number, size and layout. A band of 75 %
// colour bars, a strip that moves with the frame number, and at the top a barcode of the frame
// number's 32 bits (most significant first) so that a receiver can tell every frame apart.
#pragma once
#include <cstddef>
#include <cstdint>

#include "color_converter.h"

struct PatternRgb {
  BYTE r, g, b;
};

// Colour of one pixel of the pattern (rows counted from the top).
PatternRgb TestPatternPixel(uint32_t frameNumber, int x, int y, int width, int height);

// BT.601 studio-range Y, U, V of an RGB colour (integer form).
void Bt601FromRgb(int r, int g, int b, BYTE& y, BYTE& u, BYTE& v);

// Writes the pattern in `layout` (rows top first, or bottom first when bottomUp). False when the
// layout cannot hold the size or room is too small.
bool GenerateTestPattern(uint32_t frameNumber, int width, int height, PixelLayout layout, bool bottomUp, BYTE* out,
                         size_t room);

// Reads the frame number back from the luma plane of a top-first picture (decoded or converted);
// false when the barcode cannot be read (size below 64 x 16).
bool ReadTestPatternNumber(const BYTE* luma, int width, int height, uint32_t& frameNumber);

// Rows of the barcode band at the top of the picture.
int TestPatternBarcodeRows(int height);
