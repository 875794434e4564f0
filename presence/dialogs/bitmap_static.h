// CBitmapStatic: a static control that shows one bitmap file from its top-left corner over its
// client area (the main window's user picture).
#pragma once
#include "ui.h"

class CBitmapStatic : public CStatic {
 public:
  // Loads the skin path (under the program folder; "\skins\User.bmp") and repaints. FALSE when it
  // does not load: the control then shows its parent's colour.
  BOOL SetBitmap(const char* path);

  CBitmap m_bitmap;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Draw(CDC* dc);
};
