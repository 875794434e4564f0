// Background pictures of our own for the tests and the picture loader's fuzz seeds: a 100 x 100
// picture holding a red rectangle over its top-left 80 x 80 (PNG, EMF, WMF), and headers that
// claim 100000 x 100000 pixels.
#pragma once
#include <cstdint>
#include <vector>

std::vector<uint8_t> SamplePngRectangle();
std::vector<uint8_t> SampleEmfRectangle();
std::vector<uint8_t> SampleWmfRectangle();
std::vector<uint8_t> SampleHugePngHeader();
std::vector<uint8_t> SampleHugeEmfHeader();
std::vector<uint8_t> SampleHugeWmfHeader();
