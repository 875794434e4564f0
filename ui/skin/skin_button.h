// CSkinButton: the owner-drawn push button whose face comes from a skin strip of four equal
// frames (normal, pressed, hover, disabled), each drawn into any width by the 8/12 three-slice
// rule. It follows the mouse by capturing it for its hover look, cuts a caption that does not fit
// with "..." and then offers the whole caption as a tooltip, and works as a two-state toggle when
// created as a check box (BS_CHECKBOX, BS_AUTOCHECKBOX, BS_AUTO3STATE). CCommonButton loads the
// common strip itself: the OK, Cancel and action button of the skinned dialogs.
#pragma once
#include "skin_bitmap.h"
#include "ui.h"

class CSkinButton : public CButton {
 public:
  CSkinButton();
  ~CSkinButton() override;

  // Cuts the strip into the four frames; keepWidth: when the window is attached it keeps its
  // width and takes the strip's height, else it takes one frame's size. Call it before the window
  // is created or subclassed: it neither resizes nor repaints.
  void LoadStrip(const char* path, BOOL keepWidth);
  // Sets the caption colour and returns the previous one; no repaint.
  COLORREF SetTextColor(COLORREF color);

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  INT_PTR OnToolHitTest(CPoint point, TOOLINFO* ti) const override;

  CSkinBitmap m_frame[4];
  BOOL m_bHover = FALSE;
  BOOL m_bTextClipped = FALSE;
  BOOL m_bToggle = FALSE;
  BOOL m_bChecked = FALSE;
  BOOL m_bKeepWidth = TRUE;
  CFont m_font;
  COLORREF m_crText = 0xFFFFFF;
  BOOL m_bMouseDown = FALSE;

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void DrawPushFace(CDC* dc, const CRect& client, UINT state);
  void DrawToggleFace(CDC* dc, const CRect& client, UINT state);
  void FlipToggle();
};

class CCommonButton : public CSkinButton {
 public:
  CCommonButton();
};
