// CComboBox: a Qt combo box behind the Win32 combo-box messages (CB_*), reporting CBN_* to its
// parent; owner-drawn items are drawn by the parent through WM_DRAWITEM.
#pragma once
#include "ui_wnd.h"

void EnsureComboBoxClass();

// The window layer's own combo-box message: wParam TRUE hands the face to the window's WM_PAINT (the
// Qt combo keeps only its edit field and list, and mouse messages reach the window).
inline constexpr UINT CB_LAYER_SETOWNFACE = WM_USER + 0x700;

class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddString(const char* text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, const char* text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(int index) { return static_cast<int>(SendMessage(CB_DELETESTRING, static_cast<WPARAM>(index))); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  void GetLBText(int index, CString& text) const;
  int FindStringExact(int after, const char* text) const {
    return static_cast<int>(::SendMessage(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
  }
  int SelectString(int after, const char* text) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text)));
  }
  uintptr_t GetItemData(int index) const {
    return static_cast<uintptr_t>(::SendMessage(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, uintptr_t data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(::SendMessage(m_hWnd, CB_GETDROPPEDSTATE)); }
  BOOL LimitText(int max) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max))); }
  // Owner-drawn combo boxes (CBS_OWNERDRAWFIXED) draw their items here; WM_DRAWITEM from the parent
  // is reflected to it.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis) {}
  // Fixed owner-drawn combo boxes measure their rows once here (WM_MEASUREITEM reflected).
  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis) {}

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
