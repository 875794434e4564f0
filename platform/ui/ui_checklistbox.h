// The check list box: a list box (owner-drawn fixed rows with strings) that draws a check box in
// front of each row's text. A click on the box, or the space bar on the selected row, toggles it
// and tells the parent with WM_COMMAND CLBN_CHKCHANGE. Item data stays the caller's: the check
// states are kept beside the rows and follow inserts, deletes and a reset, whichever way they are
// sent. Create it with LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, or subclass a template list box of
// that style.
#pragma once
#include <vector>

#include "ui_listbox.h"

inline constexpr UINT CLBN_CHKCHANGE = 40;

class CCheckListBox : public CListBox {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // 0 unchecked, 1 checked; -1 for an index out of range.
  int GetCheck(int index) const;
  void SetCheck(int index, int check);
  // The width of the check box column at a row's left edge.
  static constexpr int kCheckColumn = 18;

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Toggle(int index);
  std::vector<int> m_checks;  // one per row, in row order
};
