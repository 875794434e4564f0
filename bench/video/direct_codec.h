// The peer of the codec benchmarks: libavcodec driven directly in the same process, as a user's own
// program would, with vidcore's encoder settings (libx264 through libavcodec with the same x264
// parameters; libavcodec's MPEG-4 encoder with the same rate control) and libavcodec's decoders on
// one thread. Pictures are I420.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "video_types.h"

class CDirectEncoder {
 public:
  ~CDirectEncoder();
  // codec: VIDEO_CODEC_H264 or VIDEO_CODEC_MPEG4; qp is the constant quantiser of rate control 0.
  bool Open(int codec, int width, int height, const VIDEO_ENC_PARAM& param, int qp);
  // Codes one picture; out holds the coded frame (empty when the encoder held it back).
  bool Encode(const uint8_t* i420, std::vector<uint8_t>& out);
  // The x264 parameters given for H.264 (the same as vidcore's encoder uses).
  static std::string X264Params(const VIDEO_ENC_PARAM& param, int qp);

 private:
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int64_t m_pts = 0;
};

class CDirectDecoder {
 public:
  ~CDirectDecoder();
  bool Open(int codec);
  // Decodes one coded frame into picture (I420, resized to fit); false when no picture came out.
  bool Decode(const uint8_t* data, size_t length, std::vector<uint8_t>& picture);

 private:
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
};
