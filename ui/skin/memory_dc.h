// CMemoryDC: an off-screen device context holding a bitmap of a given size, in which skinned
// classes compose a picture before copying it out with one blit. Sizes outside 1..10239 give no
// device context; drawing into it or copying from it then does nothing.
#pragma once
#include "ui.h"

class CMemoryDC : public CDC {
 public:
  CMemoryDC(int width, int height);
  ~CMemoryDC() override;
  bool IsValid() const { return m_hDC != nullptr; }

  CBitmap m_bitmap;
  CBitmap* m_pOldBitmap = nullptr;
  int m_nHeight = 0;
  int m_nWidth = 0;
};
