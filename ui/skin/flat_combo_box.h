// CCJFlatComboBox: the combo box of the skinned dialogs. Attached to a dialog's combo box, it paints a
// flat face (three rings, a 16-px arrow area with a frame of the drop-arrow strip 526: flat, hot
// while the pointer is over it or it has the focus, pressed while the button is down), draws its
// items 14 pixels high in the UI font, swallows Alt+letter while focused and completes typed text
// from its list. Derived classes replace DrawItem (and MeasureItem) to draw their own items.
#pragma once
#include "ui.h"

class CCJFlatComboBox : public CComboBox {
 public:
  // The hot-tracking timer and its period.
  static constexpr UINT_PTR kHotTimer = 1;
  static constexpr UINT kHotPeriod = 10;
  static constexpr int kItemHeight = 14;
  static constexpr int kArrowWidth = 16;

  CCJFlatComboBox();
  ~CCJFlatComboBox() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

  BOOL m_bButtonDown = FALSE;
  BOOL m_bHotDrawn = FALSE;
  BOOL m_bFocus = FALSE;
  BOOL m_bAutoComplete = TRUE;
  COLORREF m_crFace = 0xEFEBEF;
  COLORREF m_crBackEnabled = 0xFFFFFF;
  COLORREF m_crBackDisabled = 0xEFEBEF;
  CImageList m_imgArrow;

 protected:
  enum Look { kFlat = 0, kHot = 1, kPressed = 2 };

  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  void DrawCombo(CDC* dc, Look look);
  void OnPaint();
  void OnHotTimer();
  void OnEditUpdate();
  bool CursorInside() const;

 private:
  BOOL m_bDeleting = FALSE;  // the last key pressed was Backspace or Delete
};
