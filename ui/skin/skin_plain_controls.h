// The small skinned controls: CSkinEdit (an edit with a two-tone frame in the skin's border colour
// and a white, or light grey when read-only or disabled, background), CSkinGroupBox (a rounded
// frame with its caption in dark blue) and CColorStatic (one line of white text centred on blue;
// the member list shows one as a small pop-up label such as "会议主持人").
#pragma once
#include "ui.h"

inline constexpr COLORREF SKIN_GROUP_CAPTION = 0xA14516;
inline constexpr COLORREF SKIN_COLOR_STATIC_FILL = 0xFF6464;

class CSkinEdit : public CEdit {
 public:
  CSkinEdit();
  ~CSkinEdit() override = default;

  CBrush m_brReadOnly;
  CBrush m_brNormal;
  COLORREF m_crBorder;

 protected:
  void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) override;
  void OnNcPaint() override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CSkinGroupBox : public CButton {
 protected:
  void OnPaint() override;
};

// The owner creates it as a pop-up tool window, sets m_strText and shows, hides or invalidates it.
class CColorStatic : public CWnd {
 public:
  CString m_strText = "Static";

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
};
