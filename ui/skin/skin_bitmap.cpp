/*
 * Cuts a picture into two ends and a middle, then draws it at any length without distorting the
 * ends. Load and SetBitmap both go through Cut, which copies the slices into bitmaps of its own,
 * so the source is not needed afterwards. Draw puts the slices together in an off-screen strip at
 * their natural size and stretches that only across the axis.
 */
#include "skin_bitmap.h"

#include "memory_dc.h"

BOOL CSkinBitmap::IsEmpty() const {
  return !m_bmpFirst.m_hObject || !m_bmpMiddle.m_hObject || !m_bmpLast.m_hObject ? TRUE : FALSE;
}

void CSkinBitmap::Load(const char* path, int slice1, int slice2, BOOL alongX) {
  HBITMAP loaded = LoadImage(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  if (!loaded) return;
  Cut(loaded, slice1, slice2, alongX);
  DeleteObject(loaded);
}

void CSkinBitmap::SetBitmap(HBITMAP bitmap, int slice1, int slice2, BOOL alongX) { Cut(bitmap, slice1, slice2, alongX); }

bool CSkinBitmap::Cut(HBITMAP source, int slice1, int slice2, BOOL alongX) {
  BITMAP bm;
  if (!GetObjectBitmap(source, &bm)) return false;
  int length = alongX ? bm.bmWidth : bm.bmHeight;
  // The cuts must leave three non-empty slices inside the image; anything else is a bad skin
  // file, treated as a failed load.
  if (!(0 < slice1 && slice1 < slice2 && slice2 < length)) return false;
  // The old slices go only after all checks have passed, so a rejected picture leaves the earlier
  // one in use.
  m_bmpFirst.DeleteObject();
  m_bmpMiddle.DeleteObject();
  m_bmpLast.DeleteObject();
  m_bAlongX = alongX;
  m_nSlice1 = slice1;
  m_nSlice2 = slice2;
  m_nWidth = bm.bmWidth;
  m_nHeight = bm.bmHeight;
  CDC src, dst;
  src.CreateCompatibleDC(nullptr);
  dst.CreateCompatibleDC(nullptr);
  src.SelectObject(source);
  struct Part { CBitmap* bmp; int from; int to; };
  Part parts[3] = {{&m_bmpFirst, 0, slice1}, {&m_bmpMiddle, slice1, slice2}, {&m_bmpLast, slice2, length}};
  for (const Part& p : parts) {
    int w = alongX ? p.to - p.from : m_nWidth;
    int h = alongX ? m_nHeight : p.to - p.from;
    // Made compatible with src while the source is selected in it; a fresh memory DC holds a
    // monochrome bitmap and would give one-bit slices.
    p.bmp->CreateCompatibleBitmap(&src, w, h);
    CBitmap* old = dst.SelectObject(p.bmp);
    dst.BitBlt(0, 0, w, h, &src, alongX ? p.from : 0, alongX ? 0 : p.from, SRCCOPY);
    dst.SelectObject(old);
  }
  return true;
}

void CSkinBitmap::Draw(CDC* dc, int x, int y, int cx, int cy) {
  if (!dc || cx < 1 || cy < 1) return;
  if (IsEmpty()) {
    dc->FillSolidRect(x, y, cx, cy, GetSysColor(COLOR_BTNFACE));
    return;
  }
  int length = m_bAlongX ? m_nWidth : m_nHeight;
  int l1 = m_nSlice1, lm = m_nSlice2 - m_nSlice1, l2 = length - m_nSlice2;
  int target = m_bAlongX ? cx : cy;
  int across = m_bAlongX ? m_nHeight : m_nWidth;
  CMemoryDC strip(m_bAlongX ? target : across, m_bAlongX ? across : target);
  if (!strip.IsValid()) return;
  // Places one slice at an offset along the axis, clipped to a length.
  auto place = [&](CBitmap& slice, int offset, int clipLength) {
    CPoint pt = m_bAlongX ? CPoint(offset, 0) : CPoint(0, offset);
    CSize size = m_bAlongX ? CSize(clipLength, across) : CSize(across, clipLength);
    strip.DrawState(pt, size, &slice, DST_BITMAP | DSS_NORMAL);
  };
  // Too short for both ends, so each gets half: with ends of 5 and a target of 8, the last slice
  // covers 3 to 8 and the first, clipped to 4, is laid over it.
  if (target <= 2 * std::min(l1, l2)) {
    place(m_bmpLast, target - l2, l2);
    place(m_bmpFirst, 0, target / 2);
  } else if (target <= l1 + l2) {
    // The ends overlap here and the shorter one is drawn second, so it stays whole and the longer
    // one loses the difference.
    if (l1 > l2) {
      place(m_bmpFirst, 0, l1);
      place(m_bmpLast, target - l2, l2);
    } else {
      place(m_bmpLast, target - l2, l2);
      place(m_bmpFirst, 0, l1);
    }
  } else {
    place(m_bmpFirst, 0, l1);
    // With ends of 5, a middle of 20 and a target of 50, the middle lands at 5, 25 and 45, and the
    // last slice then covers 45 to 50. The loop ends because Cut accepts no empty middle.
    for (int off = l1; off < target; off += lm) place(m_bmpMiddle, off, lm);
    place(m_bmpLast, target - l2, l2);
  }
  if (m_bAlongX) dc->StretchBlt(x, y, cx, cy, &strip, 0, 0, target, across, SRCCOPY);
  else dc->StretchBlt(x, y, cx, cy, &strip, 0, 0, across, target, SRCCOPY);
}
