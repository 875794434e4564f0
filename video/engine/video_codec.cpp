/*
 * Turns a codec id into a started encoder or decoder and later shuts it down. Each factory creates
 * the class for the id, sets its type and starts it; a codec that fails to start is deleted at
 * once, so the caller gets either a ready object or null. The caller owns the object and returns
 * it through the matching destroy function.
 */
#include "video_codec.h"

#include "h264_decoder.h"
#include "h264_encoder.h"
#include "mpeg4_decoder.h"
#include "mpeg4_encoder.h"
#include "vidcore_log.h"

const EncoderTableEntry EncoderTable[2] = {{VIDEO_CODEC_MPEG4, "MPEG4"}, {VIDEO_CODEC_H264, "H264"}};

int GetEncoderCount() { return 2; }

int GetEncoderType(int index, DWORD& codecId) {
  // A new table entry needs this bound, GetEncoderCount and the declared array size changed
  // together.
  if (index < 0 || index > 1) return 0;
  codecId = EncoderTable[index].codecId;
  return 1;
}

CVideoEncoder* CreateVideoEncoder(int codecId, const BITMAPINFOHEADER& input, const VIDEO_ENC_PARAM& param) {
  CVideoEncoder* encoder = nullptr;
  if (codecId == VIDEO_CODEC_H264)
    encoder = new CVideoEncoderH264();
  else if (codecId == VIDEO_CODEC_MPEG4)
    encoder = new CVideoEncoderDivX();
  else
    return nullptr;
  encoder->SetType(codecId);
  if (!encoder->StartCompress(input, param)) {
    vidcore::Log().Log(1, "pEncoder->StartCompress( biIn,param )");
    // Deleted without Stop, so a StartCompress that fails must leave nothing that only Stop would
    // release.
    delete encoder;
    return nullptr;
  }
  return encoder;
}

CVideoDecoder* CreateVideoDecoder(int codecId, const VIDEO_BITMAP_FORMAT& output) {
  CVideoDecoder* decoder = nullptr;
  if (codecId == VIDEO_CODEC_H264) {
    decoder = new CVideoDecoderH264();
  } else if (codecId == VIDEO_CODEC_MPEG4) {
    decoder = new CVideoDecoderDivX();
  } else {
    vidcore::Log().Log(1, "打开解码器失败，没有解码器类型:%d", codecId);
    return nullptr;
  }
  decoder->SetType(codecId);
  if (!decoder->StartDecompress(output)) {
    delete decoder;
    return nullptr;
  }
  return decoder;
}

int DecodeFrame(CVideoDecoder* decoder, VIDEO_CODE_FRAME& frame) {
  if (decoder == nullptr) return 0;
  return decoder->Decompress(frame);
}

void DestroyVideoDecoder(CVideoDecoder*& decoder) {
  if (decoder == nullptr) return;
  decoder->Stop();
  delete decoder;
  decoder = nullptr;
}

void DestroyVideoEncoder(CVideoEncoder*& encoder) {
  if (encoder == nullptr) return;
  encoder->Stop();
  delete encoder;
  encoder = nullptr;
}
