// CSkinBitmap: one skin image cut once into three slices along x or y, drawn into a rectangle of
// any size by keeping the end slices and repeating the middle one along the axis, and stretching
// across the axis.
#pragma once
#include "ui.h"

class CSkinBitmap {
 public:
  CSkinBitmap() = default;
  virtual ~CSkinBitmap() = default;
  CSkinBitmap(const CSkinBitmap&) = delete;
  CSkinBitmap& operator=(const CSkinBitmap&) = delete;

  // Loads the file through the skin resolver (current folder, then the program's folder) and cuts
  // it. A file that cannot be loaded, or cut positions the image cannot hold, leave the slices as
  // they were.
  void Load(const char* path, int slice1, int slice2, BOOL alongX);
  // The same with a bitmap the caller loaded and keeps.
  void SetBitmap(HBITMAP bitmap, int slice1, int slice2, BOOL alongX);
  void Draw(CDC* dc, int x, int y, int width, int height);
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  BOOL IsEmpty() const;

 private:
  bool Cut(HBITMAP source, int slice1, int slice2, BOOL alongX);

  BOOL m_bAlongX = FALSE;
  int m_nWidth = 0;
  int m_nHeight = 0;
  CBitmap m_bmpMiddle;
  CBitmap m_bmpFirst;
  CBitmap m_bmpLast;
  int m_nSlice1 = 0;
  int m_nSlice2 = 0;
};
