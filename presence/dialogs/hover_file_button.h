// CHoverFileButton: lobby's caption button (minimise 1010, close 1011, and the main window's),
// an owner-drawn button painted from bitmap files with pure black transparent over the part of its
// parent's background behind it. Normal and pressed are required (without either nothing is
// drawn); hover and disabled are optional and fall back to normal. The hover look follows mouse
// tracking with a hover time of 1 ms.
#pragma once
#include "ui.h"

class CHoverFileButton : public CButton {
 public:
  CHoverFileButton() = default;
  ~CHoverFileButton() override;

  // Loads the four pictures (hover and disabled may be null). Returns TRUE; a file that does not
  // load leaves its picture empty (one log line per file).
  BOOL LoadBitmaps(const char* normal, const char* pressed, const char* hover = nullptr,
                   const char* disabled = nullptr);
  // The parent's background picture (kept and freed by the caller) and the button's top-left
  // corner in it; null for none.
  void SetBackground(HBITMAP background, int x, int y);

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  CBitmap m_bmpNormal;
  CBitmap m_bmpPressed;
  CBitmap m_bmpHover;
  CBitmap m_bmpDisabled;
  CBitmap m_bmpBack;  // attached, never freed here
  CPoint m_ptBack{0, 0};
  BOOL m_bHover = FALSE;  // set while mouse tracking is active

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
