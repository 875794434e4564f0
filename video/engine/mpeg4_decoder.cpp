/*
 * Ties the shared libavcodec decoder to MPEG-4 and turns away an output format with a zero width
 * or height before the base class starts.
 */
#include "mpeg4_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "vidcore_log.h"

CVideoDecoderDivX::CVideoDecoderDivX() : CAvVideoDecoder(AV_CODEC_ID_MPEG4) {}

int CVideoDecoderDivX::StartDecompress(const VIDEO_BITMAP_FORMAT& output) {
  // Only zero is refused; a negative height goes on to the base class.
  if (output.bmiHeader.biWidth == 0 || output.bmiHeader.biHeight == 0) {
    vidcore::Log().Print("CVideoDecoderDivX::StartDecompress m_biout.biout.width=%d, mbiout_biout.height=%d\n",
                         output.bmiHeader.biWidth, output.bmiHeader.biHeight);
    return 0;
  }
  return CAvVideoDecoder::StartDecompress(output);
}
