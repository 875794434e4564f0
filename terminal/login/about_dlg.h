// CAboutDlg (template 100, no controls, no caption): the terminal's about box, a borderless
// picture "Skins\About.bmp" (looked up like every skin file). The window takes the bitmap's size
// (the template's when the bitmap is missing) and one click anywhere closes it.
#pragma once
#include "skin_dialog.h"

inline constexpr const char* kAboutBitmapPath = "Skins\\About.bmp";

class CAboutDlg : public CNamedDialog {
 public:
  CAboutDlg();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
};
