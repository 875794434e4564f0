// CDBFrame: the skinned top-level frame. It removes the system caption when it is created and
// draws its own instead: an active and an inactive caption picture, a title picture at the left,
// three border pictures, rounded corners and the three caption buttons of the skinned dialog base
// (19 x 19 at y 9, with tooltips). Its close button calls the virtual OnSysClose, which a derived
// frame overrides to ask first; the base posts WM_CLOSE. Maximised, it covers the work area with
// one pixel to spare on each side.
#pragma once
#include "skin_bitmap.h"
#include "skin_dialog.h"
#include "ui.h"

class CDBFrame : public CFrameWnd {
 public:
  CDBFrame();
  ~CDBFrame() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  // The close button's operation; posts WM_CLOSE to the frame.
  virtual void OnSysClose();

  int GetCaptionHeight() const { return m_bmpCaptionActive.GetHeight(); }

  int m_nCornerWidth = 11;
  int m_nCornerHeight = 11;
  CRgn m_rgnWindow;
  CToolTipCtrl m_tooltip;
  CSkinBitmap m_bmpCaptionActive;
  CSkinBitmap m_bmpCaptionInactive;
  CSkinBitmap m_bmpTitle;
  CSkinBitmap m_bmpBorder[3];           // left, right, bottom
  int m_rcMargins[4] = {4, 0, 5, 4};    // left, top (above the caption), right, bottom
  CCaptionButton m_btnMinimize;
  CMaxRestoreButton m_btnMaxRestore;
  CCaptionButton m_btnClose;
  CSize m_sizeMinimize{19, 19};
  CSize m_sizeClose{19, 19};
  CSize m_sizeMaxRestore{19, 19};
  BOOL m_bActive = TRUE;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params) override;
  void OnNcPaint() override;
  void OnActivate(UINT state, CWnd* other, BOOL minimized) override;
  void OnSize(UINT type, int cx, int cy) override;
  LRESULT OnNcHitTest(CPoint point) override;
  void OnGetMinMaxInfo(MINMAXINFO* info) override;
  BOOL OnCmdMsg(UINT id, int code) override;

  // Places the caption buttons' hit and tooltip rectangles for the current width.
  void LayoutCaptionButtons();
  void DrawCaption(CDC* dc);
  void DrawCaptionButtons(CDC* dc);
  void DrawBorders(CDC* dc);

 private:
  CPoint WindowToClient(int x, int y) const;
  bool HasBoxes() const { return (GetStyle() & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0; }
};
