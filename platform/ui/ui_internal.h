// The seam between the window core and the drawing layer: how a device context reaches a window's
// backing store. Not for callers outside platform/ui.
#pragma once
#include <QImage>
#include <QRegion>
#include <memory>

#include "afx.h"

class QPainter;

namespace ui_internal {

struct WindowSurface {
  std::shared_ptr<QImage> image;  // the whole window, non-client area included
  QPoint clientOrigin;            // client area's top-left in window coordinates
  QSize clientSize;
};

// The window's backing store, sized to the window. False for a dead handle.
bool GetWindowSurface(HWND hwnd, WindowSurface* out);
// Marks part of the backing store (window coordinates) as changed, so it is shown.
void PresentWindow(HWND hwnd, const QRect& windowRect);
// Takes and clears the window's update region (client coordinates) and erase flag.
QRegion TakeUpdateRegion(HWND hwnd, bool* erase);

// Paints the window's video layers (ui_video_layer) and returns the part of the window (widget
// coordinates) their pictures cover whole: the window's own paint there is hidden by them and need
// not be drawn (the two do not overlap, so either may be drawn first).
QRegion PaintVideoLayers(HWND hwnd, QPainter& painter, QPoint clientOrigin);

}  // namespace ui_internal
