/*
 * Builds a picture format whose image size and colour masks follow from its dimensions, depth and
 * compression.
 */
#include "video_types.h"

VIDEO_BITMAP_FORMAT MakeBitmapFormat(int width, int height, DWORD compression, WORD bitCount) {
  VIDEO_BITMAP_FORMAT f;
  f.bmiHeader.biWidth = width;
  f.bmiHeader.biHeight = height;
  f.bmiHeader.biCompression = compression;
  f.bmiHeader.biBitCount = bitCount;
  // Negative sizes count by magnitude, widened first because negating INT_MIN overflows: 320 x
  // -240 at 12 bits gives 115200 bytes.
  const long long w = width < 0 ? -static_cast<long long>(width) : width;
  const long long h = height < 0 ? -static_cast<long long>(height) : height;
  f.bmiHeader.biSizeImage = static_cast<DWORD>(w * h * bitCount / 8);
  if (compression == BI_BITFIELDS && bitCount == 16) {
    f.masks[0] = 0xF800;
    f.masks[1] = 0x07E0;
    f.masks[2] = 0x001F;
  }
  return f;
}
