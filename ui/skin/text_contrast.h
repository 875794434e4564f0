// Text colours that read on their background: WCAG's contrast ratio (relative luminance of sRGB),
// and a colour darkened just enough to read on a light background.
#pragma once
#include "win32_types.h"

// The contrast ratio of two colours (COLORREF, 0x00BBGGRR), from 1 to 21; 4.5 is the least for
// text to read.
double ContrastRatio(COLORREF a, COLORREF b);
inline constexpr double kReadableContrast = 4.5;

// `colour` with red, green and blue scaled down together (it keeps its hue) until it reads at
// `ratio` or better on `background`; a colour that reads already comes back as it is. Meant for a
// light background (on a dark one the result may be black and still not read).
COLORREF ReadableOn(COLORREF colour, COLORREF background, double ratio = kReadableContrast);
