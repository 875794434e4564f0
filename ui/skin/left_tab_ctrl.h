// CLeftTabCtrl: the left panel's tab control: tabs across the full width along the top, each
// painted from the skin (selected and not selected) with its icon and a white (selected) or
// yellow caption, the page framed on a light grey ground, the hand cursor over the tabs.
#pragma once
#include "page_tab_ctrl.h"
#include "skin_bitmap.h"

class CLeftTabCtrl : public CPageTabCtrl {
 public:
  CLeftTabCtrl();
  ~CLeftTabCtrl() override;
  void GetPageRect(RECT* r) override;

  HCURSOR m_hHandCursor = nullptr;
  CSkinBitmap m_tabNormal;
  CSkinBitmap m_tabSelected;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  LRESULT OnNcHitTest(CPoint screenPoint) override;

 private:
  void UpdateTabSize();
};

// Draws one skinned tab: the skin over the rectangle, then the icon and the caption centred
// together (the caption in the DC's current colour), in the UI font on a transparent ground.
void DrawSkinTab(CDC* dc, CSkinBitmap& skin, const CRect& r, const CString& caption, HICON icon);
// The cursor of a skinned tab control: the hand over a tab's icon or label, else the arrow.
BOOL SetTabCursor(CTabCtrl* tabs, HCURSOR hand, HCURSOR other);
