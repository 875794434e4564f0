// CColorListCtrl: a report-view list whose column header is a CSkinHeaderCtrl, painted from bitmap
// resource 543 (12 x 25) with white captions in 9-point "宋体". The room selection dialog uses it.
#pragma once
#include <string>

#include "ui.h"

// The header background, registered by RegisterSkinResources.
inline constexpr UINT IDB_HEADER_BACKGROUND = 543;

class CSkinHeaderCtrl : public CHeaderCtrl {
 public:
  CSkinHeaderCtrl();
  ~CSkinHeaderCtrl() override = default;

  // Draws one column: the background over (left, 0) .. (right - 1, bottom - top), a separator at
  // right - 1 in the DC's current pen, and the caption when the column is wider than 0.
  virtual void DrawHeaderItem(CDC* dc, int left, int top, int right, int bottom, HDITEM* item);

  // A caption as the header shows it: at most this many characters, cut on a character boundary.
  static constexpr int kCaptionChars = 80;
  static std::string CutCaption(const std::string& text);

  BOOL m_bWiden = TRUE;
  COLORREF m_crLight;
  COLORREF m_crDark;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;

 private:
  static void DrawBackground(CDC* dc, CBitmap& back, int x, int y, int width, int height);
};

class CColorListCtrl : public CListCtrl {
 public:
  CColorListCtrl() = default;
  ~CColorListCtrl() override;

  CSkinHeaderCtrl m_header;
  BOOL m_bHeaderSubclassed = FALSE;

 protected:
  void PreSubclassWindow() override;
  int OnCreate(LPCREATESTRUCT cs) override;

 private:
  void SubclassHeader();
};
