// Fuzz entry over the bitmap file reader that every skin picture and stored bitmap goes through.
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "ui_bmp.h"

namespace {

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// An 8-bit palette file of 3 x 2 pixels, top-down (negative height).
std::string PaletteBitmap() {
  const std::string palette = Le32(0x000000) + Le32(0xFF0000) + Le32(0x00FF00) + Le32(0x0000FF);
  const std::string rows = std::string("\x00\x01\x02\x00", 4) + std::string("\x03\x02\x01\x00", 4);
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  return "BM" + Le32(offset + static_cast<uint32_t>(rows.size())) + Le32(0) + Le32(offset) + Le32(40) + Le32(3) +
         Le32(static_cast<uint32_t>(-2)) + Le16(1) + Le16(8) + Le32(0) + Le32(static_cast<uint32_t>(rows.size())) +
         Le32(2835) + Le32(2835) + Le32(4) + Le32(0) + palette + rows;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  QImage image(5, 3, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(40 * x, 80 * y, 7, 200));
  std::vector<std::string> seeds;
  for (int bits : {24, 32}) {
    const std::vector<uint8_t> file = EncodeBmp(image, bits);
    seeds.push_back(FuzzBytes(file.data(), file.size()));
  }
  seeds.push_back(PaletteBitmap());
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const QImage image = DecodeBmp(data, size, &error);
  if (!image.isNull()) {
    // Touch every pixel the reader says it made.
    uint32_t sum = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) sum += image.pixel(x, y);
    (void)sum;
  }
  return 0;
}
