// Drawing whiteboard background pictures: the content decides the format, every size is checked
// before anything large is decoded, and a picture that cannot be drawn gives white.
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <emf2svg.h>

#include "ui_dc.h"
#include "ui_gdi.h"
#include "wb_bytes.h"
#include "wb_log.h"
#include "wb_picture.h"
#include "wb_picture_wmf.h"

namespace {

constexpr uint32_t kWmfPlaceableKey = 0x9AC6CDD7u;
constexpr int64_t kLogPixels = 96;

// Only the leading bytes are looked at, so a match picks the converter and says nothing of the
// records behind them. An EMF cannot match as well: its type 1 fills four bytes, which makes the
// word at offset 2 zero instead of 9.
bool IsWmf(const uint8_t* data, size_t size) {
  if (size >= 22 && GetU32(data) == kWmfPlaceableKey) return true;
  // A standard header: type 1 (memory) or 2 (disk), header size 9 words, version 0x0100 or 0x0300.
  if (size < 18) return false;
  // Words are put together low byte first, so neither the host's byte order nor the alignment of
  // the data matters.
  const uint16_t type = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const uint16_t words = static_cast<uint16_t>(data[2] | (data[3] << 8));
  const uint16_t version = static_cast<uint16_t>(data[4] | (data[5] << 8));
  return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

bool SideOk(int64_t side) { return side > 0 && side <= kMaxPictureSide; }

// Renders SVG text over the whole image.
bool RenderSvg(const char* svg, size_t length, QImage& out, std::string& reason) {
  if (length > kMaxPictureSvgBytes) {
    reason = "vector picture too large";
    return false;
  }
  QSvgRenderer renderer(QByteArray(svg, static_cast<qsizetype>(length)));
  if (!renderer.isValid()) {
    reason = "vector picture does not render";
    return false;
  }
  // The drawing is stretched to the target like a raster picture: a square one fills an 800 x 200
  // image from edge to edge.
  renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
  QPainter p(&out);
  renderer.render(&p, QRectF(0, 0, out.width(), out.height()));
  return true;
}

// Needs data that passed IsEmfHeader, whose minimum length covers the frame at offsets 24 to 39.
// The frame only decides whether to convert; the drawing then fills the target whatever the
// frame's proportions.
bool RenderEmf(const uint8_t* data, size_t size, QImage& out, std::string& reason) {
  // The frame (0.01 mm) says how large the page is; checked before it is converted.
  const int64_t width = (int64_t{GetI32(data + 32)} - GetI32(data + 24)) * kLogPixels / 2540;
  // The edges are subtracted in 64 bits because two 32-bit values can lie further apart than 32
  // bits hold. A frame 29700 high (297 mm) gives 29700 * 96 / 2540 = 1122 pixels, truncated.
  const int64_t height = (int64_t{GetI32(data + 36)} - GetI32(data + 28)) * kLogPixels / 2540;
  // A frame with swapped edges passes through its absolute size; a difference below 27 truncates
  // to 0 pixels and is refused.
  if (!SideOk(std::abs(width)) || !SideOk(std::abs(height))) {
    reason = "EMF page size out of range";
    return false;
  }
  generatorOptions options{};
  options.svgDelimiter = true;
  char* svg = nullptr;
  size_t svgLength = 0;
  std::vector<char> copy(data, data + size);  // the converter takes a writable buffer
  const int converted = emf2svg(copy.data(), copy.size(), &svg, &svgLength, &options);
  // Takes over the converter's malloc'ed text at once, so the failure return below frees it too.
  std::unique_ptr<char, decltype(&std::free)> hold(svg, &std::free);
  if (!converted || svg == nullptr) {
    reason = "EMF does not convert";
    return false;
  }
  return RenderSvg(svg, svgLength, out, reason);
}

bool RenderWmf(const uint8_t* data, size_t size, QImage& out, std::string& reason) {
  std::string svg;
  if (!ConvertWmfToSvg(data, size, kMaxPictureSide, kMaxPictureSvgBytes, svg, reason)) return false;
  return RenderSvg(svg.data(), svg.size(), out, reason);
}

bool RenderRaster(const uint8_t* data, size_t size, QImage& out, std::string& reason) {
  // fromRawData does not copy, so the caller's bytes must stay in place until the reader is done
  // with them, which is within this function.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QSize header = reader.size();
  if (!header.isValid()) {
    reason = reader.canRead() ? "picture size unknown" : "not a picture";
    return false;
  }
  if (!SideOk(header.width()) || !SideOk(header.height())) {
    reason = "picture size out of range";
    return false;
  }
  QImage image = reader.read();
  // A picture with acceptable sides can still fail here, for instance on damaged pixel data or
  // Qt's allocation limit; Qt's own text then becomes the reason.
  if (image.isNull()) {
    reason = reader.errorString().toStdString();
    return false;
  }
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(QRect(0, 0, out.width(), out.height()), image);
  return true;
}

}  // namespace

// The image is reset first, so a refused target leaves it null; from the allocation on, each
// failure leaves it white. Callers tell the two apart by isNull.
bool RenderPicture(const uint8_t* data, size_t size, int width, int height, QImage& out, std::string& reason) {
  out = QImage();
  // The product is taken in 64 bits. 10240 x 10240 is exactly the limit and still passes.
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPictureTargetPixels) {
    reason = "target size out of range";
    return false;
  }
  out = QImage(width, height, QImage::Format_RGB32);
  out.fill(Qt::white);
  if (data == nullptr || size == 0) {
    reason = "empty picture";
    return false;
  }
  if (size > kMaxPictureBytes) {
    reason = "picture larger than 64 MiB";
    return false;
  }
  bool drawn;
  // The raster reader comes last because it takes whatever the two header tests did not claim and
  // reports "not a picture" itself.
  if (IsEmfHeader(data, size)) drawn = RenderEmf(data, size, out, reason);
  else if (IsWmf(data, size)) drawn = RenderWmf(data, size, out, reason);
  else drawn = RenderRaster(data, size, out, reason);
  if (!drawn) out.fill(Qt::white);
  return drawn;
}

// On failure bytes is empty and reason is set. An empty file counts as read, with no bytes;
// RenderPicture then refuses it as "empty picture".
bool ReadPictureFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  if (path == nullptr || *path == '\0') {
    reason = "no file";
    return false;
  }
  // Opening at the end makes tellg give the length, so the limit is checked before the buffer is
  // allocated.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    reason = std::strerror(errno);
    return false;
  }
  const std::streamoff length = in.tellg();
  if (length < 0 || static_cast<uint64_t>(length) > kMaxPictureBytes) {
    reason = length < 0 ? "cannot read" : "picture larger than 64 MiB";
    return false;
  }
  bytes.resize(static_cast<size_t>(length));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) {
    reason = "cannot read";
    bytes.clear();
    return false;
  }
  return true;
}

namespace {

void BlitImage(CDC* dc, const QImage& image, int x, int y) {
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap bitmap;
  bitmap.Attach(CreateBitmapFromImage(image));
  CBitmap* old = memory.SelectObject(&bitmap);
  dc->BitBlt(x, y, image.width(), image.height(), &memory, 0, 0, SRCCOPY);
  // The bitmap is declared after the memory DC and so is destroyed before it; it must be selected
  // out by then.
  memory.SelectObject(old);
}

// A reason passed in means loading already failed: rendering is skipped and a white image of the
// target size is made instead, under the same pixel limit.
bool DrawRendered(CDC* dc, const char* name, const uint8_t* data, size_t size, std::string reason, int x, int y,
                  int width, int height) {
  QImage image;
  bool drawn = false;
  if (reason.empty()) drawn = RenderPicture(data, size, width, height, image, reason);
  else if (width > 0 && height > 0 && int64_t{width} * height <= kMaxPictureTargetPixels) {
    image = QImage(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
  }
  if (!drawn) WBLog().Log(1, "cannot load picture %s: %s", name ? name : "", reason.c_str());
  // The image is null only when the target size was refused; nothing is painted then, though the
  // line is still logged.
  if (dc != nullptr && dc->GetSafeHdc() != nullptr && !image.isNull()) BlitImage(dc, image, x, y);
  return drawn;
}

}  // namespace

// The result of ReadPictureFile is not needed here, since a failure leaves a reason and
// DrawRendered goes by that.
bool DrawPicture(CDC* dc, const char* path, int x, int y, int width, int height) {
  std::vector<uint8_t> bytes;
  std::string reason;
  ReadPictureFile(path, bytes, reason);
  return DrawRendered(dc, path, bytes.data(), bytes.size(), reason, x, y, width, height);
}

bool DrawPictureBytes(CDC* dc, const uint8_t* data, size_t size, const char* name, int x, int y, int width,
                      int height) {
  return DrawRendered(dc, name, data, size, std::string(), x, y, width, height);
}
