// Icons: a 32-bit picture with transparency, the standard icons, and cursors.
#pragma once
#include <QImage>

#include "afx.h"

struct HICON__ {
  QImage image;  // ARGB32 premultiplied; transparent pixels are the icon's mask
  bool stock = false;
};

// IDI_* standard icons drawn by the layer (32 x 32), or icons registered under a resource id.
HICON LoadIcon(HINSTANCE instance, int id);
HICON CreateIconFromImage(const QImage& image);
BOOL DestroyIcon(HICON icon);
// A copy of an icon (type IMAGE_ICON; other types give null) scaled to cx x cy (0: its own size).
// LR_COPYDELETEORG destroys the icon it was given once copied (a stock icon stays).
HICON CopyImage(HICON icon, UINT type, int cx, int cy, UINT flags);
void RegisterIconResource(int id, const QImage& image);
// True when the program registered an icon under the id (the standard IDI_* icons are not).
bool IsIconResource(int id);

struct HCURSOR__ {
  int shape = 0;  // Qt::CursorShape
  // A cursor drawn by the program (RegisterCursorImage): the picture and its hot spot; null for
  // the shapes.
  QImage image;
  int hotX = 0;
  int hotY = 0;
  int id = 0;
};
// The standard IDC_* cursors, or a cursor registered under a resource id; null for neither. Every
// cursor is shared: DestroyCursor leaves it loaded.
HCURSOR LoadCursor(HINSTANCE instance, int id);
// Registers a resource id for a pointer shape (a Qt::CursorShape value).
void RegisterCursorResource(int id, int shape);
// Registers a resource id for a cursor picture of the program's own (ARGB32; transparent pixels
// show what lies below) with its hot spot.
void RegisterCursorImage(int id, const QImage& image, int hotX, int hotY);
BOOL DestroyCursor(HCURSOR cursor);
// Sets the pointer shape shown over the window under the pointer; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
