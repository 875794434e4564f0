// CColourPickerPopup: the borderless palette a CColourPickerXP opens: 40 named colours in 8
// columns, an automatic cell above them when the button has a default text and a more-colours cell
// below them (opening the colour dialog) when it has a custom text. It follows the mouse and the
// arrow keys, previews the hovered colour to the button and ends with OK or cancel, telling the
// button (by its handle: a button gone meanwhile just closes the popup) and destroying itself.
#pragma once
#include "ui.h"

struct PickerColourEntry {
  COLORREF colour;
  const char* name;
};
inline constexpr int kPickerColourCount = 40;
const PickerColourEntry* PickerColourTable();

class CColourPickerXP;

class CColourPickerPopup : public CWnd {
 public:
  // Cell indices besides 0..39.
  static constexpr int kAutomaticCell = -3;
  static constexpr int kCustomCell = -2;
  static constexpr int kNoCell = -1;

  CColourPickerPopup();
  // Opens the popup at the screen point; it deletes itself when its window is destroyed.
  BOOL Create(CPoint point, COLORREF colour, CWnd* picker, const char* defaultText, const char* customText,
              const char* regSection);

  // Layout and state, for the button's owner and for tests.
  CRect GetCellRect(int index) const;
  int GetCurrentSel() const { return m_nCurrentSel; }
  int GetChosenSel() const { return m_nChosenSel; }
  COLORREF GetCurrentColour() const { return m_crColour; }
  const CRect& GetBoxesRect() const { return m_rcBoxes; }
  CToolTipCtrl& GetToolTip() { return m_toolTip; }

  int m_nColumns = 8;
  int m_nRows = 5;
  int m_nBoxSize = 18;
  int m_nMargin = 2;
  int m_nCurrentSel = kNoCell;
  int m_nChosenSel = kNoCell;
  CString m_strDefaultText, m_strCustomText;
  CRect m_rcCustomText, m_rcDefaultText, m_rcWindow, m_rcBoxes;
  COLORREF m_crInitial = 0, m_crColour = 0;
  CToolTipCtrl m_toolTip;
  HWND m_hPicker = nullptr;
  BOOL m_bChildWindowVisible = FALSE;
  BOOL m_bFlatMenus = TRUE;
  COLORREF m_crBack = 0xF4F0EF;
  COLORREF m_crHiBorder, m_crHiFill, m_crHiText, m_crText, m_crChosenFill;
  CString m_strRegSection;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

 private:
  bool HasDefault() const { return !m_strDefaultText.IsEmpty(); }
  bool HasCustom() const { return !m_strCustomText.IsEmpty(); }
  bool Exists(int cell) const;
  void SetWindowSize();
  void CreateToolTips();
  void FindChosen();
  int HitTest(CPoint client) const;
  void ChangeSelection(int cell);
  void EndSelection(UINT message);
  void DrawCell(CDC* dc, int cell);
  void Paint(CDC* dc);
  void OnKeyDown(UINT key);
  void SendToPicker(UINT message, COLORREF colour);

  bool m_ending = false;
};
