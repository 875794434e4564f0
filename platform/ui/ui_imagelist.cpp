/*
 * Holds equal-sized pictures as separate images whose alpha channel plays the part of the mask: a
 * colour key or mask bitmap is turned into alpha 0 while the pictures are added. Create has to set
 * the cell size first, because adding answers -1 without one. Drawing takes a copy of the stored
 * picture, applies the mask, background or highlight style to it and passes it to the device
 * context as a temporary icon.
 */
#include "ui_imagelist.h"

#include <QPainter>

#include "ui_dc.h"
#include "ui_icon.h"

BOOL CImageList::Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return FALSE;
  m_cx = cx;
  m_cy = cy;
  m_masked = (flags & ILC_MASK) != 0;
  m_images.clear();
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  m_images.clear();
  m_cx = m_cy = 0;
  return TRUE;
}

BOOL CImageList::GetIconSize(int* cx, int* cy) const {
  if (cx) *cx = m_cx;
  if (cy) *cy = m_cy;
  return m_cx > 0;
}

int CImageList::AddImages(const QImage& source, const QImage* maskImage, bool useKey, COLORREF key) {
  if (m_cx <= 0 || source.isNull()) return -1;
  int first = GetImageCount();
  // Only whole cells count, but a narrow bitmap still gives one picture. With 16-pixel cells, a
  // width of 50 gives 3 pictures and drops the last 2 columns; a width of 10 gives 1.
  int count = std::max(1, source.width() / m_cx);
  for (int n = 0; n < count; ++n) {
    QImage img(m_cx, m_cy, QImage::Format_ARGB32);
    // Pixels the source does not reach keep this transparent value.
    img.fill(0);
    for (int y = 0; y < m_cy && y < source.height(); ++y) {
      for (int x = 0; x < m_cx && n * m_cx + x < source.width(); ++x) {
        // The source's own alpha is overruled; only the key or the mask bitmap can make a pixel
        // transparent, and only in a list created with ILC_MASK.
        QRgb p = source.pixel(n * m_cx + x, y) | 0xFF000000u;
        bool transparent = false;
        if (m_masked && useKey) transparent = (p & 0xFFFFFF) == (ColorRefToArgb(key) & 0xFFFFFF);
        if (m_masked && maskImage && n * m_cx + x < maskImage->width() && y < maskImage->height())
          transparent = (maskImage->pixel(n * m_cx + x, y) & 0xFFFFFF) != 0;
        img.setPixel(x, y, transparent ? 0u : p);
      }
    }
    m_images.push_back(img);
  }
  return first;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
  auto img = bitmap ? bitmap->Image() : nullptr;
  return img ? AddImages(*img, nullptr, true, mask) : -1;
}

int CImageList::Add(CBitmap* bitmap, CBitmap* mask) {
  auto img = bitmap ? bitmap->Image() : nullptr;
  auto m = mask ? mask->Image() : nullptr;
  return img ? AddImages(*img, m.get(), false, 0) : -1;
}

int CImageList::Add(HICON icon) {
  if (!icon || m_cx <= 0) return -1;
  // The icon's alpha is kept even in a list without ILC_MASK, and its proportions give way to the
  // cell size.
  m_images.push_back(icon->image.scaled(m_cx, m_cy).convertToFormat(QImage::Format_ARGB32));
  return GetImageCount() - 1;
}

BOOL CImageList::Replace(int index, CBitmap* bitmap, CBitmap* mask) {
  if (index < 0 || index >= GetImageCount()) return FALSE;
  // A scratch list with the same cell size and masking cuts the bitmap just as Add would. Its
  // first picture is used, and a failure leaves the old one in place.
  CImageList one;
  one.Create(m_cx, m_cy, m_masked ? ILC_MASK : 0, 1, 0);
  if (one.Add(bitmap, mask) < 0) return FALSE;
  m_images[static_cast<size_t>(index)] = one.m_images.front();
  return TRUE;
}

BOOL CImageList::Remove(int index) {
  // Emptying the list this way keeps the cell size, so pictures can be added again without Create.
  if (index == -1) {
    m_images.clear();
    return TRUE;
  }
  if (index < 0 || index >= GetImageCount()) return FALSE;
  m_images.erase(m_images.begin() + index);
  return TRUE;
}

COLORREF CImageList::SetBkColor(COLORREF color) {
  COLORREF old = m_bkColor;
  m_bkColor = color;
  return old;
}

QImage CImageList::Image(int index) const {
  if (index < 0 || index >= GetImageCount()) return QImage();
  return m_images[static_cast<size_t>(index)];
}

BOOL CImageList::Draw(CDC* dc, int index, POINT pt, UINT style) {
  if (!dc || index < 0 || index >= GetImageCount()) return FALSE;
  QImage img = m_images[static_cast<size_t>(index)];
  if (style & ILD_MASK) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qAlpha(img.pixel(x, y)) ? 0xFF000000u : 0xFFFFFFFFu);
  } else {
    // The filled background makes the picture wholly opaque, so a blend style below tints the
    // background too.
    if (m_bkColor != CLR_NONE && !(style & ILD_TRANSPARENT)) {
      QImage under(img.size(), QImage::Format_ARGB32);
      under.fill(ColorRefToArgb(m_bkColor));
      QPainter p(&under);
      p.drawImage(0, 0, img);
      p.end();
      img = under;
    }
    if (style & (ILD_BLEND25 | ILD_BLEND50)) {
      // Mix opaque pixels with the highlight colour: half for BLEND50, a quarter for BLEND25.
      QRgb hl = ColorRefToArgb(GetSysColor(COLOR_HIGHLIGHT));
      int part = (style & ILD_BLEND50) ? 2 : 4;
      for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
          QRgb c = img.pixel(x, y);
          if (!qAlpha(c)) continue;
          // For a channel of 100 and a highlight of 200, a half mix gives (100 + 200) / 2 = 150
          // and a quarter mix gives (300 + 200) / 4 = 125.
          auto mix = [&](int a, int b) { return (a * (part - 1) + b) / part; };
          img.setPixel(x, y, qRgb(mix(qRed(c), qRed(hl)), mix(qGreen(c), qGreen(hl)), mix(qBlue(c), qBlue(hl))));
        }
      }
    }
  }
  HICON icon = CreateIconFromImage(img);
  dc->DrawIcon(pt.x, pt.y, icon);
  DestroyIcon(icon);
  return TRUE;
}

HICON CImageList::ExtractIcon(int index) {
  if (index < 0 || index >= GetImageCount()) return nullptr;
  // The caller owns this icon; it is a separate object that outlives changes to the list.
  return CreateIconFromImage(m_images[static_cast<size_t>(index)]);
}
