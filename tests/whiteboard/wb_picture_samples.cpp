#include "wb_picture_samples.h"

#include <QBuffer>
#include <QImage>
#include <zlib.h>

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBE32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr uint32_t kRed = 0x000000FF;  // COLORREF

// EMF: header, a solid red brush and a red pen selected, a rectangle, end.
std::vector<uint8_t> Emf(int32_t frameRight, int32_t frameBottom) {
  std::vector<uint8_t> b;
  Put32(b, 1);    // EMR_HEADER
  Put32(b, 88);
  for (int32_t v : {0, 0, 99, 99}) Put32(b, static_cast<uint32_t>(v));                    // bounds
  for (int32_t v : {0, 0, frameRight, frameBottom}) Put32(b, static_cast<uint32_t>(v));  // frame, 0.01 mm
  Put32(b, 0x464D4520);  // " EMF"
  Put32(b, 0x10000);
  Put32(b, 0);  // total bytes, set below
  Put32(b, 6);  // records
  Put16(b, 3);  // handles
  Put16(b, 0);
  Put32(b, 0);  // description
  Put32(b, 0);
  Put32(b, 0);  // palette entries
  Put32(b, 1024);  // device pixels
  Put32(b, 768);
  Put32(b, 271);  // device millimetres (96 DPI)
  Put32(b, 203);
  Put32(b, 39);  // EMR_CREATEBRUSHINDIRECT
  Put32(b, 24);
  Put32(b, 1);
  Put32(b, 0);  // BS_SOLID
  Put32(b, kRed);
  Put32(b, 0);
  Put32(b, 37);  // EMR_SELECTOBJECT
  Put32(b, 12);
  Put32(b, 1);
  Put32(b, 37);  // EMR_SELECTOBJECT: the stock null pen
  Put32(b, 12);
  Put32(b, 0x80000008);
  Put32(b, 43);  // EMR_RECTANGLE
  Put32(b, 24);
  for (int32_t v : {0, 0, 80, 80}) Put32(b, static_cast<uint32_t>(v));
  Put32(b, 14);  // EMR_EOF
  Put32(b, 20);
  Put32(b, 0);
  Put32(b, 16);
  Put32(b, 20);
  Set32(b, 48, static_cast<uint32_t>(b.size()));
  return b;
}

// WMF: placeable header (bounding box in units of `inch` per inch), standard header, window
// origin and extent, a solid red brush and the null pen, a rectangle, end.
std::vector<uint8_t> Wmf(int16_t right, int16_t bottom, uint16_t inch) {
  std::vector<uint8_t> b;
  Put32(b, 0x9AC6CDD7);
  Put16(b, 0);
  for (int16_t v : {int16_t{0}, int16_t{0}, right, bottom}) Put16(b, static_cast<uint16_t>(v));
  Put16(b, inch);
  Put32(b, 0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
  Put16(b, checksum);
  const size_t header = b.size();
  Put16(b, 1);       // memory metafile
  Put16(b, 9);       // header words
  Put16(b, 0x0300);  // version
  Put32(b, 0);       // size in words, set below
  Put16(b, 2);       // objects
  Put32(b, 8);       // largest record
  Put16(b, 0);
  auto record = [&](uint16_t function, std::initializer_list<uint16_t> params) {
    Put32(b, static_cast<uint32_t>(3 + params.size()));
    Put16(b, function);
    for (uint16_t p : params) Put16(b, p);
  };
  record(0x020B, {0, 0});                                                    // SETWINDOWORG y, x
  record(0x020C, {static_cast<uint16_t>(bottom), static_cast<uint16_t>(right)});  // SETWINDOWEXT y, x
  // A white rectangle over the whole picture first: the converter frames what is drawn.
  record(0x02FA, {5, 0, 0, 0, 0});                                           // CREATEPENINDIRECT PS_NULL
  record(0x012D, {0});                                                       // SELECTOBJECT pen
  record(0x02FC, {0, 0xFFFF, 0x00FF, 0});                                    // CREATEBRUSHINDIRECT white
  record(0x012D, {1});                                                       // SELECTOBJECT brush
  record(0x041B, {static_cast<uint16_t>(bottom), static_cast<uint16_t>(right), 0, 0});  // RECTANGLE
  record(0x01F0, {1});                                                       // DELETEOBJECT white brush
  record(0x02FC, {0, kRed & 0xFFFF, kRed >> 16, 0});                          // CREATEBRUSHINDIRECT red
  record(0x012D, {1});                                                       // SELECTOBJECT brush
  record(0x041B, {static_cast<uint16_t>(bottom * 8 / 10), static_cast<uint16_t>(right * 8 / 10), 0, 0});  // RECTANGLE
  record(0x0000, {});                                                        // EOF
  const uint32_t words = static_cast<uint32_t>((b.size() - header) / 2);
  Set32(b, header + 6, words);
  return b;
}

}  // namespace

std::vector<uint8_t> SamplePngRectangle() {
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> SampleEmfRectangle() { return Emf(2646, 2646); }
std::vector<uint8_t> SampleWmfRectangle() { return Wmf(100, 100, 96); }

std::vector<uint8_t> SampleHugePngHeader() {
  // Signature and an IHDR chunk claiming 100000 x 100000, 8-bit RGB, with its CRC; no pixels.
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  PutBE32(b, 13);
  const size_t type = b.size();
  for (char c : {'I', 'H', 'D', 'R'}) b.push_back(static_cast<uint8_t>(c));
  PutBE32(b, 100000);
  PutBE32(b, 100000);
  for (uint8_t v : {8, 2, 0, 0, 0}) b.push_back(v);
  PutBE32(b, static_cast<uint32_t>(crc32(0, b.data() + type, static_cast<uInt>(b.size() - type))));
  return b;
}

std::vector<uint8_t> SampleHugeEmfHeader() { return Emf(100000 * 2540 / 96, 100000 * 2540 / 96); }
std::vector<uint8_t> SampleHugeWmfHeader() { return Wmf(30000, 30000, 30); }
