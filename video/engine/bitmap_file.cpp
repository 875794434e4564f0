/*
 * Builds the complete .bmp image in memory, then writes it with a single call. Pixels that are not
 * plain 16, 24 or 32-bit RGB go through CVideoColorConverter first, so the header and row code
 * deals with one kind of source: contiguous rows without padding.
 */
#include "bitmap_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "byte_order.h"
#include "color_converter.h"


int WriteBitmapFile(int topFirst, const BYTE* pixels, const VIDEO_BITMAP_FORMAT& format, const char* path) {
  if (pixels == nullptr || path == nullptr) return 0;
  const int width = format.bmiHeader.biWidth;
  // Only the magnitude of biHeight is used; topFirst alone decides the row order.
  const int height = format.bmiHeader.biHeight < 0 ? -format.bmiHeader.biHeight : format.bmiHeader.biHeight;
  // The limit also keeps the 32-bit size fields from overflowing: 16384 x 16384 at 4 bytes is 2^30
  // bytes.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
  int bitCount = format.bmiHeader.biBitCount;
  const BYTE* source = pixels;
  std::vector<BYTE> converted;
  const bool plainRgb = format.bmiHeader.biCompression == BI_RGB && (bitCount == 16 || bitCount == 24 || bitCount == 32);
  if (!plainRgb) {
    CVideoColorConverter converter;
    if (!converter.Init(SourceLayoutFor(format.bmiHeader.biCompression, bitCount), PixelLayout::BGR24)) return 0;
    converted.resize(PictureBytes(PixelLayout::BGR24, width, height));
    if (!converter.Convert(converted.data(), pixels, width, height)) return 0;
    source = converted.data();
    bitCount = 24;
  }
  const size_t rowBytes = static_cast<size_t>(width) * bitCount / 8;
  // Rounds up to 4 bytes: 5 pixels at 24 bits are 15 bytes and take 16.
  const size_t stride = (rowBytes + 3) & ~static_cast<size_t>(3);
  const size_t imageBytes = stride * height;

  CByteWriter file;
  file.U8('B');
  file.U8('M');
  file.U32(static_cast<DWORD>(kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes + imageBytes));
  file.U16(0);
  file.U16(0);
  file.U32(static_cast<DWORD>(kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes));
  file.U32(40);
  file.U32(static_cast<DWORD>(width));
  file.U32(static_cast<DWORD>(height));  // positive: rows bottom first
  file.U16(1);
  file.U16(static_cast<WORD>(bitCount));
  file.U32(BI_RGB);
  file.U32(static_cast<DWORD>(imageBytes));
  for (int i = 0; i < 4; ++i) file.U32(0);
  std::string& bytes = file.Bytes();
  const size_t pixelStart = bytes.size();
  // The zero fill supplies the row padding, since the loop copies only rowBytes of each stride.
  bytes.resize(pixelStart + imageBytes, '\0');
  for (int i = 0; i < height; ++i) {
    const int from = topFirst ? height - 1 - i : i;
    std::memcpy(bytes.data() + pixelStart + i * stride, source + static_cast<size_t>(from) * rowBytes, rowBytes);
  }

  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "wb"), &std::fclose);
  if (!f) return 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return 0;
  return 1;
}
