// CVideoDecoderDivX: MPEG-4 Part 2 pictures decoded with libavcodec in place of the DivX library.
#pragma once
#include "av_decoder.h"

class CVideoDecoderDivX : public CAvVideoDecoder {
 public:
  CVideoDecoderDivX();
  int StartDecompress(const VIDEO_BITMAP_FORMAT& output) override;
};
