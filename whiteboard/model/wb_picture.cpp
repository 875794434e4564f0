#include "wb_picture.h"

#include <QByteArray>
#include <QImageReader>
#include <QSvgRenderer>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <emf2svg.h>

#include "wb_bytes.h"

namespace {

// EMR_HEADER: u32 type 1, u32 size, RECTL bounds at 8, RECTL frame at 24 (0.01 mm), u32 signature
// " EMF" at 40.
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmfSignature = 0x464D4520;
constexpr size_t kEmfHeaderMin = 88;
// Screen resolution the conversion assumes: 96 pixels per inch on every machine, so a picture
// converts to the same size wherever the page is opened.
constexpr int64_t kLogPixels = 96;
// Largest picture (32 bits per pixel) the raster reader is asked to decode, in MiB.
constexpr int kImageAllocationLimitMb = 256;

int32_t HimetricToPixels(int64_t himetric) { return Sat32((himetric * kLogPixels + 1270) / 2540); }

bool EmfSize(std::vector<char>& bytes, WBSize& size) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const int64_t width = int64_t{GetI32(p + 32)} - GetI32(p + 24);
  const int64_t height = int64_t{GetI32(p + 36)} - GetI32(p + 28);
  // The page must also convert and render: libemf2svg turns it into SVG, which Qt must accept.
  generatorOptions options{};
  options.svgDelimiter = true;
  options.imgWidth = 0;
  options.imgHeight = 0;
  char* svg = nullptr;
  size_t svgLength = 0;
  const int converted = emf2svg(bytes.data(), bytes.size(), &svg, &svgLength, &options);
  bool valid = false;
  if (converted && svg != nullptr) {
    QSvgRenderer renderer(QByteArray(svg, static_cast<qsizetype>(svgLength)));
    valid = renderer.isValid();
  }
  std::free(svg);
  if (!valid) return false;
  size = {HimetricToPixels(width), HimetricToPixels(height)};
  return true;
}

}  // namespace

bool IsEmfHeader(const uint8_t* data, size_t size) {
  return size >= kEmfHeaderMin && GetU32(data) == kEmrHeader && GetU32(data + 40) == kEmfSignature;
}

bool ReadPictureSize(const char* path, WBSize& size) {
  if (path == nullptr || *path == '\0') return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[kEmfHeaderMin];
  in.read(head, sizeof head);
  if (IsEmfHeader(reinterpret_cast<const uint8_t*>(head), static_cast<size_t>(in.gcount()))) {
    in.seekg(0);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return EmfSize(bytes, size);
  }
  QImageReader reader(QString::fromLocal8Bit(path));
  reader.setAutoDetectImageFormat(true);
  reader.setDecideFormatFromContent(true);
  // The header's size is checked before anything is decoded (Qt's own process-wide allocation
  // limit, which the program may set, applies as well and is left alone).
  const QSize header = reader.size();
  if (header.isValid() && int64_t{header.width()} * header.height() * 4 > (int64_t{kImageAllocationLimitMb} << 20))
    return false;
  const QImage image = reader.read();
  if (image.isNull()) return false;
  size = {image.width(), image.height()};
  return true;
}
