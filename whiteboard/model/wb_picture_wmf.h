// WMF pictures converted to SVG through libwmf. Kept apart because libwmf's headers define macros
// (U8, U16, U32, ...) that collide with this system's own names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The SVG form of a WMF; false with a reason when it does not read, its display size (at 96
// pixels per inch) exceeds maxSide on a side, or the SVG would exceed maxSvgBytes.
bool ConvertWmfToSvg(const uint8_t* data, size_t size, int maxSide, size_t maxSvgBytes, std::string& svg,
                     std::string& reason);
