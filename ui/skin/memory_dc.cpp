/*
 * Composes on an off-screen bitmap, leaving the device context null when the size is refused or
 * creation fails.
 */
#include "memory_dc.h"

namespace {
constexpr int kMaxMemoryDcSide = 10240;
}

CMemoryDC::CMemoryDC(int width, int height) {
  // Without a device context this DC draws nothing and blits nothing.
  m_hDC = nullptr;
  if (width < 1 || height < 1 || width >= kMaxMemoryDcSide || height >= kMaxMemoryDcSide) return;
  if (!CreateCompatibleDC(nullptr) || !m_bitmap.CreateCompatibleBitmap(this, width, height)) {
    DeleteDC();
    return;
  }
  m_hDC = reinterpret_cast<HDC>(static_cast<CDC*>(this));
  m_pOldBitmap = SelectObject(&m_bitmap);
  m_nWidth = width;
  m_nHeight = height;
}

CMemoryDC::~CMemoryDC() {
  // GDI cannot delete a bitmap that is still selected, so the old one goes back in first.
  if (m_pOldBitmap) SelectObject(m_pOldBitmap);
  m_bitmap.DeleteObject();
  DeleteDC();
}
