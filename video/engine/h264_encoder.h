// CVideoEncoderH264: planar I420 pictures coded to H.264 (Annex B) with x264, set for real time:
// a picture in gives a frame out.
#pragma once
#include <mutex>

#include "video_codec.h"

struct x264_t;
struct x264_picture_t;

class CVideoEncoderH264 : public CVideoEncoder {
 public:
  CVideoEncoderH264();
  ~CVideoEncoderH264() override;
  int Compress(VIDEO_CODE_FRAME& frame) override;
  void Stop() override;
  int StartCompress(const BITMAPINFOHEADER& input, const VIDEO_ENC_PARAM& param) override;
  void ForceKeyFrame(int quantiser) override;
  int GetLastQuantiser() const override { return m_lastQp; }

  // The quantiser x264 used for the last coded picture (for tests and the benchmark).
  int GetLastQp() const { return m_lastQp; }

 private:
  void StopLocked();

  std::mutex m_lock;
  x264_t* m_encoder = nullptr;
  x264_picture_t* m_picture = nullptr;
  int m_width = 0;
  int m_height = 0;
  long long m_count = 0;
  bool m_forceIdr = false;
  int m_forceQp = 0;  // quantiser of the forced IDR, 0: x264's own
  int m_lastQp = 0;
  int m_constantQp = 0;      // in constant-quantiser mode
  bool m_pictureQp = false;  // constant quantiser: every picture's type and quantiser set here
  int m_keyInterval = 18;
  int m_sinceKey = 0;        // pictures since the last key picture (0: none yet)
};
