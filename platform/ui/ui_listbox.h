// The list box ("ListBox"): one column of rows holding strings or item data, single selection,
// reporting LBN_SELCHANGE and LBN_DBLCLK to its parent with LBS_NOTIFY. Owner-drawn fixed rows
// (LBS_OWNERDRAWFIXED) are measured once through WM_MEASUREITEM and drawn through WM_DRAWITEM
// (ODT_LISTBOX) by the parent, or by the CListBox object through reflection. The mouse, the wheel
// and the arrow keys move the selection or scroll; a vertical scroll bar in the non-client area
// shows when more rows exist than fit. The height is never rounded to whole rows (the
// LBS_NOINTEGRALHEIGHT behaviour): a last row that fits in part shows in part.
#pragma once
#include "ui_wnd.h"

void EnsureListBoxClass();

class CListBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(const char* text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, const char* text) {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(LB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  int GetItemRect(int index, RECT* r) const {
    return static_cast<int>(::SendMessage(m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
  }
  // The nearest row to a client point; outside is TRUE when the point is on no row.
  UINT ItemFromPoint(CPoint pt, BOOL& outside) const;
  int GetTextLen(int index) const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(index))); }
  void GetText(int index, CString& text) const;
  // From the row after start (-1: the first), the first row whose text starts with the prefix,
  // case-insensitively, wrapping round; without strings, the first whose item data equals it.
  int FindString(int start, const char* prefix) const {
    return static_cast<int>(::SendMessage(m_hWnd, LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(prefix)));
  }
  int SetItemHeight(int index, UINT height) {
    return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), MAKELPARAM(height, 0)));
  }
  int GetItemHeight(int index) const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETITEMHEIGHT, static_cast<WPARAM>(index))); }
  int GetTopIndex() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETTOPINDEX)); }
  int SetTopIndex(int index) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index))); }

  // Owner-drawn rows: the parent's WM_DRAWITEM and WM_MEASUREITEM are reflected here.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis) {}

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
