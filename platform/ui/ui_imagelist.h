// CImageList: equal-sized images in one strip, with masks (from a colour key or a mask bitmap)
// and the blended draw styles.
#pragma once
#include <QImage>
#include <vector>

#include "afx.h"
#include "ui_gdi.h"

class CDC;
class CWnd;

class CImageList {
 public:
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL DeleteImageList();
  int GetImageCount() const { return static_cast<int>(m_images.size()); }
  BOOL GetIconSize(int* cx, int* cy) const;
  // Adds every cx-wide image of the bitmap; pixels of the mask colour become transparent.
  int Add(CBitmap* bitmap, COLORREF mask);
  // Adds with a mask bitmap: a white mask pixel is transparent.
  int Add(CBitmap* bitmap, CBitmap* mask);
  int Add(HICON icon);
  BOOL Replace(int index, CBitmap* bitmap, CBitmap* mask);
  BOOL Remove(int index);
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return m_bkColor; }
  // ILD_NORMAL / ILD_TRANSPARENT draw through the mask; ILD_BLEND25/50 mix with the highlight
  // colour; ILD_MASK draws the mask itself.
  BOOL Draw(CDC* dc, int index, POINT pt, UINT style);
  HICON ExtractIcon(int index);
  // The image with transparency (alpha 0 where masked).
  QImage Image(int index) const;

  // Dragging (ui_dragimage.cpp): one drag picture in the process at a time, a copy of one image
  // shown half transparent over every window, its hot spot at the point given in the lock window's
  // coordinates (window rectangle, not client area). DragShowNolock hides and shows it during a
  // drag; GetDragImage answers the picture being dragged and where it stands (screen) for tests.
  BOOL BeginDrag(int image, CPoint hotSpot);
  static BOOL DragEnter(CWnd* lock, CPoint point);
  static BOOL DragMove(CPoint point);
  static BOOL DragLeave(CWnd* lock);
  static void EndDrag();
  static BOOL DragShowNolock(BOOL show);
  static CImageList* GetDragImage(POINT* point, POINT* hotSpot);

 private:
  int AddImages(const QImage& source, const QImage* maskImage, bool useKey, COLORREF key);
  int m_cx = 0;
  int m_cy = 0;
  bool m_masked = false;
  COLORREF m_bkColor = CLR_NONE;
  std::vector<QImage> m_images;  // ARGB32, alpha 0 where masked
};
