// Control bars in skin pictures: CDBStatusBar (a skin background; each pane's text drawn as a
// label up to its first ':' and a value after it, in two colours; a pane widens itself when its
// text changes length) and CSkinToolBar (buttons on a tiled skin pattern that runs on from the
// border into the client area, a masked 24-bit image list, captions from the string table).
#pragma once
#include "skin_bitmap.h"
#include "ui.h"

class CDBStatusBar : public CStatusBar {
 public:
  CDBStatusBar();
  ~CDBStatusBar() override;

  // Width of the docking frame's client area (or the whole side when stretched) by the height of
  // the background picture.
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;

  COLORREF m_crLabel = 0xFFE400;
  COLORREF m_crValue = 0xFFFFFF;
  int m_nBarHeight = 0;
  CSkinBitmap m_imgBack;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void DrawPaneText(CDC* dc, CRect rect, const CString& text);
};

class CSkinToolBar : public CToolBar {
 public:
  CSkinToolBar();
  ~CSkinToolBar() override;

  // The buttons of the tool bar resource, the images of the bitmap resource (0xC0C0C0 shows the
  // background), and with texts each button's caption: its string after the first '\n' (or the
  // whole string). FALSE when either resource is missing.
  BOOL LoadSkinToolBar(UINT toolBarId, UINT bitmapId, BOOL withTexts);

  CBrush m_brBack;

 protected:
  void OnNcPaint() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  // Custom drawing is left to the control: the parent never hears of it.
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  CImageList m_imgList;
};
