// CVideoDecoderH264: H.264 pictures decoded with libavcodec.
#pragma once
#include "av_decoder.h"

class CVideoDecoderH264 : public CAvVideoDecoder {
 public:
  CVideoDecoderH264();
};
