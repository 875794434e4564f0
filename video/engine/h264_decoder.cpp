/*
 * Hands the base class libavcodec's H.264 codec id and adds nothing else.
 */
#include "h264_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

CVideoDecoderH264::CVideoDecoderH264() : CAvVideoDecoder(AV_CODEC_ID_H264) {}
