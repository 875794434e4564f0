// CFlatIconButton: an owner-drawn push button without a skin: a flat face filled with a colour
// per state (hovered or pressed, focused, otherwise), a centred word-wrapped caption in the
// matching colour, its own cursor, and the caption moved by the push offset while pressed. The
// background, border and caption are drawn by virtual layers a derived class may replace.
#pragma once
#include "ui.h"

class CFlatIconButton : public CButton {
 public:
  enum { BTNST_COLOR_BK_IN, BTNST_COLOR_FG_IN, BTNST_COLOR_BK_OUT, BTNST_COLOR_FG_OUT, BTNST_COLOR_BK_FOCUS,
         BTNST_COLOR_FG_FOCUS, BTNST_MAX_COLORS };
  // Results of the setters.
  static constexpr DWORD BTNST_OK = 0;
  static constexpr DWORD BTNST_INVALIDRESOURCE = 1;
  static constexpr DWORD BTNST_INVALIDINDEX = 3;
  static constexpr DWORD BTNST_BADPARAM = 6;

  CFlatIconButton();
  ~CFlatIconButton() override;

  DWORD SetFlat(BOOL flat, BOOL repaint = TRUE);
  // Style 0: (1, 1); 1: (0, 2); 2: (0, 0); anything else changes nothing and returns 6.
  DWORD SetPushOffset(int style, BOOL repaint = TRUE);
  // Index 0 to 5 (low byte) of the colour table; 6 or more changes nothing and returns 3.
  DWORD SetColor(int index, COLORREF color, BOOL repaint = TRUE);
  // 0 leaves no cursor; otherwise loads the cursor resource; 1 when that failed.
  DWORD SetCursorResource(int resourceId, BOOL repaint = TRUE);
  DWORD ResetColors(BOOL repaint = TRUE);

  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  virtual DWORD DrawBackground(CDC* dc, CRect* rect);
  virtual DWORD DrawBorder(CDC* dc, CRect* rect);
  virtual DWORD DrawText(CDC* dc, const char* caption, CRect* itemRect, CRect* captionRect, BOOL pressed,
                         BOOL disabled);

  BOOL m_bFlat = TRUE;
  BOOL m_bHover = FALSE;
  BOOL m_bPressed = FALSE;
  BOOL m_bFocused = FALSE;
  BOOL m_bDisabled = FALSE;
  BOOL m_bDefault = FALSE;
  CPoint m_ptPushOffset{0, 0};
  COLORREF m_colors[BTNST_MAX_COLORS] = {};
  HCURSOR m_hCursor = nullptr;

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void CancelHover();
  void Repaint(BOOL repaint);
};
