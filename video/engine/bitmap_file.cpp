#include "bitmap_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "color_converter.h"

namespace {

void PutU16(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void PutU32(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

}  // namespace

int WriteBitmapFile(int topFirst, const BYTE* pixels, const VIDEO_BITMAP_FORMAT& format, const char* path) {
  if (pixels == nullptr || path == nullptr) return 0;
  const int width = format.bmiHeader.biWidth;
  const int height = format.bmiHeader.biHeight < 0 ? -format.bmiHeader.biHeight : format.bmiHeader.biHeight;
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
  const size_t stride = (rowBytes + 3) & ~static_cast<size_t>(3);
  const size_t imageBytes = stride * height;

  std::vector<BYTE> file;
  file.reserve(kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes + imageBytes);
  file.push_back('B');
  file.push_back('M');
  PutU32(file, static_cast<DWORD>(kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes + imageBytes));
  PutU16(file, 0);
  PutU16(file, 0);
  PutU32(file, static_cast<DWORD>(kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes));
  PutU32(file, 40);
  PutU32(file, static_cast<DWORD>(width));
  PutU32(file, static_cast<DWORD>(height));  // positive: rows bottom first
  PutU16(file, 1);
  PutU16(file, static_cast<WORD>(bitCount));
  PutU32(file, BI_RGB);
  PutU32(file, static_cast<DWORD>(imageBytes));
  for (int i = 0; i < 4; ++i) PutU32(file, 0);
  const size_t pixelStart = file.size();
  file.resize(pixelStart + imageBytes, 0);
  for (int i = 0; i < height; ++i) {
    const int from = topFirst ? height - 1 - i : i;
    std::memcpy(file.data() + pixelStart + i * stride, source + static_cast<size_t>(from) * rowBytes, rowBytes);
  }

  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "wb"), &std::fclose);
  if (!f) return 0;
  if (std::fwrite(file.data(), 1, file.size(), f.get()) != file.size()) return 0;
  return 1;
}
