// CMiddleTabCtrl: the data pane's tab strip: tabs along the bottom on a skinned header, painted
// off-screen with black captions, and the "全屏" (101) and "恢复" (102) buttons at the header's
// right end, whose clicks reach the parent frame as WM_COMMAND while CanOperate allows it.
#pragma once
#include "page_tab_ctrl.h"
#include "skin_bitmap.h"
#include "skin_button.h"

inline constexpr UINT IDC_DATA_FULL_SCREEN = 101;
inline constexpr UINT IDC_DATA_RESTORE = 102;

class CMiddleTabCtrl : public CPageTabCtrl {
 public:
  CMiddleTabCtrl();
  ~CMiddleTabCtrl() override;
  void GetPageRect(RECT* r) override;
  // The strip behind the tabs (empty without TCS_BOTTOM).
  CRect GetHeaderRect();

  CSkinButton m_btnFullScreen;
  CSkinButton m_btnRestore;
  CSkinBitmap m_bmpHeader;
  HCURSOR m_hArrowCursor = nullptr;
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
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
