// Two owner-drawn buttons whose face is a picture from a bitmap file laid over a background with
// pure black transparent, stretched to the button. CFileBitmapButton has a picture per state and
// copies its share of the dialog's background picture under it; resting the mouse on it gives it
// the keyboard focus, so its focus picture is also its hover picture. CHoverBitmapButton has one
// picture on the skinned dialog colour and shows the hand cursor. Both are attached to owner-draw
// controls and keep the style they are given.
#pragma once
#include "ui.h"

// Copies the part of a button's background picture that lies under the button (from origin in the
// picture) into item; nothing when there is no picture or the origin lies outside it.
void DrawButtonBackground(CDC* dc, const CRect& item, CBitmap& background, CPoint origin);

class CFileBitmapButton : public CButton {
 public:
  CFileBitmapButton() = default;
  ~CFileBitmapButton() override;

  // Replaces the four pictures; focus and disabled are optional (null). Returns 1.
  BOOL LoadBitmaps(const char* normal, const char* pressed, const char* focus = nullptr,
                   const char* disabled = nullptr);
  // Uses the caller's background picture (which the caller keeps and frees) from the button's
  // top-left corner (x, y) in it. FALSE for a null handle.
  BOOL SetBackground(HBITMAP background, int x, int y);

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  BOOL m_bTracking = FALSE;
  CBitmap m_bmpNormal;
  CBitmap m_bmpFocus;
  CBitmap m_bmpPressed;
  CBitmap m_bmpDisabled;
  CBitmap m_bmpBack;  // attached, never freed here
  CPoint m_ptBack{0, 0};

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CHoverBitmapButton : public CButton {
 public:
  CHoverBitmapButton();
  ~CHoverBitmapButton() override = default;

  // Loads the picture from the file. Returns 1.
  BOOL LoadBitmap(const char* path);
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  CBitmap m_bmpFace;
  COLORREF m_crBack;
  HCURSOR m_hCursor = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
