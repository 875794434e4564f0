// CVideoEncoderDivX: planar I420 pictures coded to MPEG-4 Part 2 with libavcodec in place of the
// DivX library; no B pictures, the VOL header in every key picture.
#pragma once
#include "video_codec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CVideoEncoderDivX : public CVideoEncoder {
 public:
  ~CVideoEncoderDivX() override;
  int Compress(VIDEO_CODE_FRAME& frame) override;
  void Stop() override;
  int StartCompress(const BITMAPINFOHEADER& input, const VIDEO_ENC_PARAM& param) override;
  // In constant-quantiser mode the key picture takes the quantiser (1..31); with a bit rate the
  // rate control keeps choosing it.
  void ForceKeyFrame(int quantiser) override;
  int GetLastQuantiser() const override { return m_lastQuantiser; }

  // Bit rate (bit/s) the encoder was opened with, after bounding.
  long GetBitRate() const { return m_bitRate; }

 private:
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int m_width = 0;
  int m_height = 0;
  long long m_count = 0;
  long m_bitRate = 0;
  bool m_forceKey = false;  // a dropped frame makes the next picture a key picture
  int m_forceQuantiser = 0;
  int m_lastQuantiser = 0;
};
