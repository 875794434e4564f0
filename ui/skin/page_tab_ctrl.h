// CPageTabCtrl: a tab control in which every tab owns one child window, its page (kept in the
// tab's item data), with an optional 16 x 16 icon. Selecting a tab shows and focuses its page,
// hides the others and fits the shown page into GetPageRect, as does every resize.
#pragma once
#include <memory>

#include "ui.h"

class CPageTabCtrl : public CTabCtrl {
 public:
  CPageTabCtrl();
  ~CPageTabCtrl() override;

  // Inserts a tab at index (0 .. count; count appends) whose page is the window. An icon is copied
  // at 16 x 16 into the control's image list and the caller's icon destroyed. FALSE for an index
  // out of range (nothing added, the icon left to the caller).
  BOOL AddPage(HWND page, int index, const char* caption, HICON icon);
  // Makes the tab current, shows and focuses its page, hides every other page and fits the page.
  void SelectPage(int index);
  // The area, in the control's client coordinates, into which the shown page is fitted.
  virtual void GetPageRect(RECT* r);
  // The page of a tab, or null.
  HWND GetPage(int index) const;
  // A tab's caption, up to 1024 characters (cut on a character boundary).
  CString GetItemCaption(int index) const;

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // The reflected TCN_SELCHANGE: shows the page of the new current tab.
  virtual void OnSelChange();
  void FitCurrentPage();

 private:
  std::unique_ptr<CImageList> m_images;  // made with the first icon, given to the control
};
