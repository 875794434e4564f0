// CMenuBar: a tool bar that stands in for its frame's menu bar. When it is created it takes the
// frame's menu (the frame has none afterwards; the bar frees the menu when it goes) and makes one
// button per top-level item, drawn from three button pictures (normal, hot, pressed). A popup
// item's button opens that popup below itself; while one is open, pointing at another popup
// item's button closes it and opens that one. The menus have no keyboard access of their own.
#pragma once
#include "ui.h"

class CMenuBar : public CToolBar {
 public:
  static constexpr UINT_PTR kSwitchTimer = 1000;

  CMenuBar();
  ~CMenuBar() override;

  // Buttons nobody handles stay enabled.
  void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) override;

  int m_cxButton = 0;
  int m_cyButton = 0;
  CBitmap m_bmpButton[3];  // normal, hot, pressed
  int m_nBarHeight = 0;
  CBrush m_brBack;
  int m_nOpenItem = -1;
  HMENU m_hMenu = nullptr;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnNcPaint() override;
  void OnTimer(UINT_PTR id) override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  LRESULT OnDropDown(const NMTOOLBAR* nm);
  LRESULT OnCustomDraw(NMTBCUSTOMDRAW* cd);
  int m_nSwitchTo = -1;  // the item whose popup opens once the open one has closed
};
