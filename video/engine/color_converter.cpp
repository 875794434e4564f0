/*
 * Turns compression codes into layouts, and layouts into byte counts, plane pointers and FFmpeg
 * pixel formats, then uses these to copy or convert pictures whose rows have no padding. Init
 * stores the two layouts and Convert reads them on each call: it checks the size against both,
 * copies when they are equal, and otherwise describes both buffers and hands them to swscale. The
 * swscale context stays in m_context between calls. Deinterlace uses none of this state and
 * filters the three planes of its arguments one by one.
 */
#include "color_converter.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

AVPixelFormat LibraryFormat(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::I420:
    case PixelLayout::YV12: return AV_PIX_FMT_YUV420P;  // YV12 swaps the chroma plane pointers
    case PixelLayout::YUYV: return AV_PIX_FMT_YUYV422;
    case PixelLayout::UYVY: return AV_PIX_FMT_UYVY422;
    case PixelLayout::YVYU: return AV_PIX_FMT_YVYU422;
    case PixelLayout::RGB555: return AV_PIX_FMT_RGB555LE;
    case PixelLayout::RGB565: return AV_PIX_FMT_RGB565LE;
    case PixelLayout::BGR24: return AV_PIX_FMT_BGR24;
    case PixelLayout::RGB32: return AV_PIX_FMT_BGR0;  // bytes B, G, R, unused
    // Convert does not get this far with Unknown, because PictureBytes gives 0 for it and the call
    // is refused first.
    case PixelLayout::Unknown: break;
  }
  return AV_PIX_FMT_NONE;
}

bool IsPlanar(PixelLayout l) { return l == PixelLayout::I420 || l == PixelLayout::YV12; }
bool IsPacked422(PixelLayout l) {
  return l == PixelLayout::YUYV || l == PixelLayout::UYVY || l == PixelLayout::YVYU;
}

// Describes a contiguous picture as plane pointers and row lengths.
void Describe(PixelLayout layout, const BYTE* base, int width, int height, const uint8_t* planes[4], int strides[4]) {
  // Packed layouts fill only entry 0, so the rest must be null and zero rather than left
  // uninitialised for swscale.
  for (int i = 0; i < 4; ++i) {
    planes[i] = nullptr;
    strides[i] = 0;
  }
  const size_t luma = static_cast<size_t>(width) * height;
  switch (layout) {
    case PixelLayout::I420:
    case PixelLayout::YV12: {
      const uint8_t* u = base + luma;
      // Each chroma plane has half the width and half the height, a quarter of the luma bytes: at
      // 640x480 luma takes 307200, so the chroma planes start at 307200 and 384000.
      const uint8_t* v = u + luma / 4;
      if (layout == PixelLayout::YV12) std::swap(u, v);
      planes[0] = base;
      planes[1] = u;
      planes[2] = v;
      strides[0] = width;
      strides[1] = strides[2] = width / 2;
      break;
    }
    case PixelLayout::YUYV:
    case PixelLayout::UYVY:
    case PixelLayout::YVYU:
    case PixelLayout::RGB555:
    case PixelLayout::RGB565:
      planes[0] = base;
      strides[0] = width * 2;
      break;
    case PixelLayout::BGR24:
      planes[0] = base;
      // Rows follow each other without alignment, which matches the luma * 3 of PictureBytes: a
      // row 5 pixels wide takes 15 bytes, not 16.
      strides[0] = width * 3;
      break;
    case PixelLayout::RGB32:
      planes[0] = base;
      strides[0] = width * 4;
      break;
    case PixelLayout::Unknown: break;
  }
}

void FilterPlane(BYTE* dst, const BYTE* src, int width, int height) {
  // Work from a copy so that dst may equal src.
  std::vector<BYTE> copy(src, src + static_cast<size_t>(width) * height);
  // Lines beyond the edges are taken from inside, keeping their field: two lines away falls back
  // to the line itself, one line away to the line on the other side.
  auto line = [&](int y) { return copy.data() + static_cast<size_t>(y) * width; };
  for (int y = 0; y < height; ++y) {
    BYTE* out = dst + static_cast<size_t>(y) * width;
    // Even lines are the field that is kept and pass through unchanged; only odd lines are
    // rebuilt, so y - 1 below is at least 0.
    if ((y & 1) == 0) {
      std::memcpy(out, line(y), width);
      continue;
    }
    const BYTE* c = line(y);
    const BYTE* m1 = line(y - 1);
    const BYTE* p1 = y + 1 < height ? line(y + 1) : m1;
    const BYTE* m2 = y >= 2 ? line(y - 2) : c;
    const BYTE* p2 = y + 2 < height ? line(y + 2) : c;
    for (int x = 0; x < width; ++x) {
      // The weights add up to 8 and the + 4 rounds, so a flat area of 100 gives 804 >> 3 = 100.
      // The negative outer weights can overshoot: with 255 on the three inner lines and 0 on the
      // outer two the result is 2554 >> 3 = 319, hence the clamp to 0..255.
      int v = (-m2[x] + 4 * m1[x] + 2 * c[x] + 4 * p1[x] - p2[x] + 4) >> 3;
      out[x] = static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

}  // namespace

size_t PictureBytes(PixelLayout layout, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t luma = static_cast<size_t>(width) * height;
  if (IsPlanar(layout)) {
    // Both sides are halved for chroma, so both must be even; packed 4:2:2 below shares chroma
    // only between horizontal pairs and needs just an even width. At 640x480 the planar result is
    // 460800 bytes.
    if ((width & 1) || (height & 1)) return 0;
    return luma * 3 / 2;
  }
  if (IsPacked422(layout) && (width & 1)) return 0;
  switch (layout) {
    case PixelLayout::YUYV:
    case PixelLayout::UYVY:
    case PixelLayout::YVYU:
    case PixelLayout::RGB555:
    case PixelLayout::RGB565: return luma * 2;
    case PixelLayout::BGR24: return luma * 3;
    case PixelLayout::RGB32: return luma * 4;
    default: return 0;
  }
}

const char* PixelLayoutName(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::I420: return "I420";
    case PixelLayout::YV12: return "YV12";
    case PixelLayout::YUYV: return "YUYV";
    case PixelLayout::UYVY: return "UYVY";
    case PixelLayout::YVYU: return "YVYU";
    case PixelLayout::RGB555: return "RGB555";
    case PixelLayout::RGB565: return "RGB565";
    case PixelLayout::BGR24: return "RGB24";
    case PixelLayout::RGB32: return "RGB32";
    case PixelLayout::Unknown: break;
  }
  return "unknown";
}

PixelLayout SourceLayoutFor(DWORD code, int bitCount) {
  if (code == FOURCC_YUY2 || code == FOURCC_YUYV) return PixelLayout::YUYV;
  if (code == FOURCC_UYVY) return PixelLayout::UYVY;
  if (code == FOURCC_YVYU) return PixelLayout::YVYU;
  if (code == FOURCC_I420 || code == FOURCC_IYUV) return PixelLayout::I420;
  if (code == FOURCC_YV12) return PixelLayout::YV12;
  // Uncompressed RGB has one code for several depths, so here the bit count decides; other depths,
  // such as 8, fall through to Unknown.
  if (code == BI_RGB) {
    if (bitCount == 16) return PixelLayout::RGB555;
    if (bitCount == 24) return PixelLayout::BGR24;
    if (bitCount == 32) return PixelLayout::RGB32;
  }
  if (code == BI_BITFIELDS && bitCount == 16) return PixelLayout::RGB565;
  return PixelLayout::Unknown;
}

PixelLayout DestinationLayoutFor(DWORD code, int bitCount) {
  if (code == FOURCC_I420 || code == FOURCC_IYUV) return PixelLayout::I420;
  if (code == FOURCC_YV12) return PixelLayout::YV12;
  if (code == BI_BITFIELDS) return PixelLayout::RGB565;
  if (code == BI_RGB) {
    // Differs from SourceLayoutFor, which reads the same code and depth as RGB555; with 16-bit
    // BI_RGB on both sides Convert therefore converts instead of copying.
    if (bitCount == 16) return PixelLayout::RGB565;
    if (bitCount == 24) return PixelLayout::BGR24;
    if (bitCount == 32) return PixelLayout::RGB32;
    return PixelLayout::Unknown;
  }
  if (code == FOURCC_YUYV || code == FOURCC_YUY2) return PixelLayout::YUYV;
  if (code == FOURCC_UYVY) return PixelLayout::UYVY;
  if (code == FOURCC_YVYU) return PixelLayout::YVYU;
  return PixelLayout::Unknown;
}

CVideoColorConverter::CVideoColorConverter() = default;

// The context may still be null when no real conversion has run; sws_freeContext accepts that.
CVideoColorConverter::~CVideoColorConverter() { sws_freeContext(m_context); }

bool CVideoColorConverter::Init(DWORD srcCode, DWORD dstCode, int srcBitCount, int dstBitCount) {
  // An unrecognised code arrives as Unknown in the other overload, which rejects it before either
  // member is changed.
  return Init(SourceLayoutFor(srcCode, srcBitCount), DestinationLayoutFor(dstCode, dstBitCount));
}

bool CVideoColorConverter::Init(PixelLayout src, PixelLayout dst) {
  if (src == PixelLayout::Unknown || dst == PixelLayout::Unknown) return false;
  m_src = src;
  m_dst = dst;
  return true;
}

int CVideoColorConverter::Convert(BYTE* dst, const BYTE* src, int width, int height) {
  if (dst == nullptr || src == nullptr) return 0;
  // Zero bytes stands for an unknown layout, an empty size or odd sides the layout cannot hold.
  // Both layouts are checked because one may accept a size the other refuses, for example an odd
  // width with BGR24 and I420.
  if (PictureBytes(m_src, width, height) == 0 || PictureBytes(m_dst, width, height) == 0) return 0;
  if (m_src == m_dst) {
    // memmove rather than memcpy, so that dst and src may overlap or be the same buffer.
    std::memmove(dst, src, PictureBytes(m_src, width, height));
    return 1;
  }
  const AVPixelFormat sf = LibraryFormat(m_src);
  const AVPixelFormat df = LibraryFormat(m_dst);
  // Returns the same context while size and formats stay the same, and otherwise frees it and
  // makes a new one. The result must go back into m_context, since the old pointer may no longer
  // be valid.
  m_context = sws_getCachedContext(m_context, width, height, sf, width, height, df,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (m_context == nullptr) return 0;
  const uint8_t* sp[4];
  int ss[4];
  const uint8_t* dp[4];
  int ds[4];
  Describe(m_src, src, width, height, sp, ss);
  Describe(m_dst, dst, width, height, dp, ds);
  // Describe yields const pointers for both buffers; casting here is sound because these point
  // into dst, which the caller passed as writable.
  uint8_t* dpw[4] = {const_cast<uint8_t*>(dp[0]), const_cast<uint8_t*>(dp[1]), const_cast<uint8_t*>(dp[2]), nullptr};
  const int rows = sws_scale(m_context, sp, ss, 0, height, dpw, ds);
  return rows > 0 ? 1 : 0;
}

int CVideoColorConverter::Deinterlace(BYTE* dst, const BYTE* src, int width, int height) {
  if (dst == nullptr || src == nullptr) return 0;
  // Multiples of 4 keep the chroma height even as well, so in each plane the last line is an odd
  // one and is rebuilt from the line above it.
  if (width <= 0 || height <= 0 || (width % 4) || (height % 4)) return 0;
  const size_t luma = static_cast<size_t>(width) * height;
  FilterPlane(dst, src, width, height);
  FilterPlane(dst + luma, src + luma, width / 2, height / 2);
  FilterPlane(dst + luma + luma / 4, src + luma + luma / 4, width / 2, height / 2);
  return 1;
}
