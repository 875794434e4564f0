// Peak signal-to-noise ratio between two pictures, for tests, tools and benchmarks.
#pragma once
#include <cstddef>

#include "win32_types.h"

// PSNR in dB over `count` bytes; 99 for identical inputs.
double Psnr(const BYTE* a, const BYTE* b, size_t count);
