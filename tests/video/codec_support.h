// Helpers for the codec tests: pattern pictures, coding one picture, Annex B parsing.
#pragma once
#include <vector>

#include "test_pattern.h"
#include "video_codec.h"

namespace codec_test {

inline std::vector<BYTE> Pattern(uint32_t n, int w, int h) {
  std::vector<BYTE> p(PictureBytes(PixelLayout::I420, w, h));
  GenerateTestPattern(n, w, h, PixelLayout::I420, false, p.data(), p.size());
  return p;
}

inline BITMAPINFOHEADER InputFormat(int w, int h) {
  BITMAPINFOHEADER in;
  in.biWidth = w;
  in.biHeight = h;
  in.biBitCount = 12;
  in.biCompression = FOURCC_I420;
  return in;
}

struct Coded {
  int result = 0;
  std::vector<BYTE> bytes;
  bool key = false;
};

inline Coded Encode(CVideoEncoder& e, std::vector<BYTE>& picture, DWORD room = 0) {
  std::vector<BYTE> out(room ? room : picture.size() * 2);
  VIDEO_CODE_FRAME f;
  f.input = picture.data();
  f.inputLength = static_cast<DWORD>(picture.size());
  f.output = out.data();
  f.outputCapacity = static_cast<DWORD>(out.size());
  Coded c;
  c.result = e.Compress(f);
  c.bytes.assign(out.begin(), out.begin() + f.outputLength);
  c.key = f.key != 0;
  return c;
}

// Decodes one coded frame into `out` (its whole size offered); the decoder's result, and the
// output length through `length`.
inline int Decode(CVideoDecoder& d, std::vector<BYTE>& coded, std::vector<BYTE>& out, DWORD* length = nullptr) {
  VIDEO_CODE_FRAME f;
  f.input = coded.data();
  f.inputLength = static_cast<DWORD>(coded.size());
  f.output = out.data();
  f.outputCapacity = static_cast<DWORD>(out.size());
  const int r = d.Decompress(f);
  if (length) *length = f.outputLength;
  return r;
}

// NAL unit types of an Annex B stream, in order.
inline std::vector<int> NalTypes(const std::vector<BYTE>& s) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      types.push_back(s[i + 3] & 0x1F);
      i += 2;
    }
  return types;
}

}  // namespace codec_test
