// Decoder over libavcodec shared by the H.264 and the MPEG-4 decoders: one compressed picture in,
// at most one planar picture out, always brought to the announced size and to I420 before it is
// handed on (unchanged for an I420 output, converted for any other).
#pragma once
#include <mutex>
#include <vector>

#include "color_converter.h"
#include "video_codec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CAvVideoDecoder : public CVideoDecoder {
 public:
  ~CAvVideoDecoder() override;
  int Decompress(VIDEO_CODE_FRAME& frame) override;
  void Stop() override;
  int StartDecompress(const VIDEO_BITMAP_FORMAT& output) override;

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

 protected:
  // libavcodec's codec id for the derived codec.
  explicit CAvVideoDecoder(int avCodecId) : m_avCodecId(avCodecId) {}

 private:
  bool OpenCodec();
  void CloseCodec();
  // Brings the decoded frame to I420 at the announced size in m_picture.
  bool TakePicture();
  // A 4:2:0 frame of the announced size straight into 32-bit RGB output, in one conversion from
  // the decoder's own planes; false when the frame or the output is not of that kind.
  bool ConvertStraight(BYTE* output);

  std::mutex m_lock;
  int m_avCodecId;
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_scaler = nullptr;
  SwsContext* m_rgbScaler = nullptr;  // decoder planes to 32-bit RGB, same size
  bool m_rgbOutput = false;
  CVideoColorConverter m_converter;
  VIDEO_BITMAP_FORMAT m_output;
  int m_width = 0;
  int m_height = 0;
  size_t m_outputBytes = 0;
  bool m_convert = false;
  bool m_started = false;
  std::vector<BYTE> m_picture;  // I420 at the announced size
  std::vector<BYTE> m_input;    // padded copy of the input
};
