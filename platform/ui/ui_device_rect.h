// Device points and rectangles from coordinates of any 32-bit value. A QRect keeps its right edge
// as left + width - 1 in int and Qt's raster engine works in fixed point, so the layer hands Qt no
// coordinate beyond +-kMaxDeviceCoord: sums are formed in 64 bits and clamped to it. Every window
// and picture is far smaller, so what can show of a rectangle is unchanged. Not for callers
// outside platform/ui.
#pragma once
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <cstdint>

#include "afx_geometry.h"

namespace ui_internal {

inline constexpr int64_t kMaxDeviceCoord = int64_t{1} << 26;

inline int ClampDeviceCoord(int64_t v) { return static_cast<int>(std::clamp(v, -kMaxDeviceCoord, kMaxDeviceCoord)); }

// The rectangle between two corners, normalised, with its corners clamped.
inline QRect DeviceRectFromCorners(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int left = ClampDeviceCoord(std::min(x0, x1)), right = ClampDeviceCoord(std::max(x0, x1));
  const int top = ClampDeviceCoord(std::min(y0, y1)), bottom = ClampDeviceCoord(std::max(y0, y1));
  return QRect(left, top, right - left, bottom - top);
}

inline QRect DeviceRect(const RECT& r) { return DeviceRectFromCorners(r.left, r.top, r.right, r.bottom); }

// The rectangle with each corner clamped, not normalised: what shows of a rectangle, or of a frame
// drawn along its edges, on any window stays the same, and its sizes and edges +-1 stay within int.
inline CRect ClampedRect(const RECT& r) {
  return CRect(ClampDeviceCoord(r.left), ClampDeviceCoord(r.top), ClampDeviceCoord(r.right), ClampDeviceCoord(r.bottom));
}

}  // namespace ui_internal
