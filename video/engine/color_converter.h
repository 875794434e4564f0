// CVideoColorConverter: converts pictures between the layouts cameras deliver, codecs use and
// displays take (over FFmpeg's scaling library, one cached context per converter), and
// de-interlaces planar 4:2:0 pictures.
#pragma once
#include <cstddef>

#include "video_types.h"

struct SwsContext;

enum class PixelLayout { Unknown, I420, YV12, YUYV, UYVY, YVYU, RGB555, RGB565, BGR24, RGB32 };

// Bytes of a contiguous picture of the layout (planar: three planes one after another); 0 for
// Unknown or a size the layout cannot hold (4:2:x layouts need even sides).
size_t PictureBytes(PixelLayout layout, int width, int height);
const char* PixelLayoutName(PixelLayout layout);
// Layout of a source picture by its compression code and bit count; Unknown when not convertible.
PixelLayout SourceLayoutFor(DWORD code, int bitCount);
// Layout of a destination picture by its compression code and bit count; Unknown when not supported.
PixelLayout DestinationLayoutFor(DWORD code, int bitCount);

class CVideoColorConverter {
 public:
  CVideoColorConverter();
  ~CVideoColorConverter();
  CVideoColorConverter(const CVideoColorConverter&) = delete;
  CVideoColorConverter& operator=(const CVideoColorConverter&) = delete;

  // Chooses the source and destination layouts. False, and both layouts kept, when either code is
  // not one this converter reads or writes.
  bool Init(DWORD srcCode, DWORD dstCode, int srcBitCount, int dstBitCount);
  // Sets the layouts directly.
  bool Init(PixelLayout src, PixelLayout dst);

  // Converts one contiguous picture; 1 when converted, 0 when refused (unknown layout, bad size).
  int Convert(BYTE* dst, const BYTE* src, int width, int height);

  // De-interlaces a planar 4:2:0 picture: the lines of the second field are rebuilt from their
  // neighbours with the (-1 4 2 4 -1)/8 vertical filter. Fails (0, output untouched) for sizes not a
  // multiple of 4. dst may equal src.
  int Deinterlace(BYTE* dst, const BYTE* src, int width, int height);

  PixelLayout GetSourceLayout() const { return m_src; }
  PixelLayout GetDestinationLayout() const { return m_dst; }

 private:
  PixelLayout m_src = PixelLayout::I420;
  PixelLayout m_dst = PixelLayout::I420;
  SwsContext* m_context = nullptr;
};
