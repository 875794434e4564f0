/*
 * Codes and decodes I420 pictures by calling libavcodec directly, with H.264 through libx264 and
 * MPEG-4 for other codec values. Each class is opened once and then called per picture: Encode
 * copies the planes into a reused frame and gathers the packets, and Decode turns one coded
 * picture back into tightly packed I420. The context, frame and packet live from Open to the
 * destructor. Encode and Decode use them unchecked, so Open must have returned true first.
 */
#include "direct_codec.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

// The libav free functions accept null, so this also cleans up after an Open in which one of the
// three allocations failed.
CDirectEncoder::~CDirectEncoder() {
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
}

// With rate control 0, key interval 18 and qp 30 the result has keyint=18, min-keyint=1 and
// scenecut=0 and ends in qp=30. Other modes use the frame rate as min-keyint and 40 as scenecut. A
// zero frame rate counts as 15, and a zero key interval becomes one second of frames.
std::string CDirectEncoder::X264Params(const VIDEO_ENC_PARAM& param, int qp) {
  const int fps = param.frameRate > 0 ? static_cast<int>(param.frameRate) : 15;
  const int keyint = param.keyInterval > 0 ? static_cast<int>(param.keyInterval) : fps;
  char text[512];
  // No lookahead, no B-frames and slice threads instead of frame threads mean that x264 need not
  // hold pictures back, so each one can come out of the call that sent it.
  std::snprintf(text, sizeof text,
                "threads=2:sliced-threads=1:rc-lookahead=0:sync-lookahead=0:mbtree=0:ref=1:bframes=0:keyint=%d:"
                "min-keyint=%d:scenecut=%d:cabac=1:partitions=i8x8,p8x8,b8x8:8x8dct=1:direct=auto:me=umh:subme=1:"
                "fast-pskip=1:nr=0:qcomp=1.0:repeat-headers=1:annexb=1",
                keyint, param.rateControl == 0 ? 1 : fps, param.rateControl == 0 ? 0 : 40);
  std::string params = text;
  switch (param.rateControl) {
    case 0: params += ":qp=" + std::to_string(qp); break;
    case 1:
      // x264 expects kilobits per second: 512000 becomes 512, and anything under 1000 is raised to
      // 1.
      params += ":bitrate=" + std::to_string(std::max<uint32_t>(1, param.bitRate / 1000)) +
                ":qpmin=26:qpmax=32:qpstep=2:ratetol=1.0";
      break;
    default: params += ":crf=28"; break;
  }
  return params;
}

bool CDirectEncoder::Open(int codec, int width, int height, const VIDEO_ENC_PARAM& param, int qp) {
  av_log_set_level(AV_LOG_ERROR);  // x264's statistics at the end are not part of the figures
  const AVCodec* c = codec == VIDEO_CODEC_H264 ? avcodec_find_encoder_by_name("libx264")
                                               : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!c) return false;
  m_context = avcodec_alloc_context3(c);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) return false;
  const int fps = param.frameRate > 0 ? static_cast<int>(param.frameRate) : 15;
  m_context->width = width;
  m_context->height = height;
  m_context->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, which is why Encode can simply count pts up by one.
  m_context->time_base = AVRational{1, fps};
  m_context->framerate = AVRational{fps, 1};
  m_context->gop_size = param.keyInterval > 0 ? static_cast<int>(param.keyInterval) : fps;
  m_context->max_b_frames = 0;
  if (codec == VIDEO_CODEC_H264) {
    av_opt_set(m_context->priv_data, "x264-params", X264Params(param, qp).c_str(), 0);
  } else {
    m_context->thread_count = 1;
    if (param.rateControl == 0) {
      m_context->flags |= AV_CODEC_FLAG_QSCALE;
      // libavcodec takes fixed quality in lambda units, so a qp of 5 is passed as 5 * 118 = 590.
      m_context->global_quality = FF_QP2LAMBDA * qp;
    } else {
      m_context->bit_rate = param.bitRate < 1 ? 128000 : static_cast<int64_t>(param.bitRate);
    }
  }
  if (avcodec_open2(m_context, c, nullptr) < 0) return false;
  m_frame->format = AV_PIX_FMT_YUV420P;
  m_frame->width = width;
  m_frame->height = height;
  // Needs the format and size set just above. The rows it allocates may be wider than the picture.
  return av_frame_get_buffer(m_frame, 0) >= 0;
}

bool CDirectEncoder::Encode(const uint8_t* i420, std::vector<uint8_t>& out) {
  out.clear();
  // The encoder may still hold a reference to the last picture's buffer. This call then provides a
  // separate one, so the copy below cannot change it.
  if (av_frame_make_writable(m_frame) < 0) return false;
  const int w = m_context->width, h = m_context->height;
  // At 640 x 480 U starts at byte 307200 and V at 384000. Width and height must be even for this
  // layout to hold.
  const uint8_t* planes[3] = {i420, i420 + w * h, i420 + w * h + (w / 2) * (h / 2)};
  const int widths[3] = {w, w / 2, w / 2}, heights[3] = {h, h / 2, h / 2};
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < heights[p]; ++y)
      memcpy(m_frame->data[p] + y * m_frame->linesize[p], planes[p] + y * widths[p], static_cast<size_t>(widths[p]));
  m_frame->pts = m_pts++;
  if (avcodec_send_frame(m_context, m_frame) < 0) return false;
  while (avcodec_receive_packet(m_context, m_packet) == 0) {
    out.insert(out.end(), m_packet->data, m_packet->data + m_packet->size);
    av_packet_unref(m_packet);
  }
  // True means the picture was accepted; out may still be empty if no packet was ready.
  return true;
}

CDirectDecoder::~CDirectDecoder() {
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
}

bool CDirectDecoder::Open(int codec) {
  const AVCodec* c = avcodec_find_decoder(codec == VIDEO_CODEC_H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
  if (!c) return false;
  m_context = avcodec_alloc_context3(c);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) return false;
  // One thread avoids the delay of frame threading, so a picture can come back from the call that
  // supplied its data.
  m_context->thread_count = 1;
  return avcodec_open2(m_context, c, nullptr) >= 0;
}

bool CDirectDecoder::Decode(const uint8_t* data, size_t length, std::vector<uint8_t>& picture) {
  m_packet->data = const_cast<uint8_t*>(data);
  m_packet->size = static_cast<int>(length);
  const int sent = avcodec_send_packet(m_context, m_packet);
  // The packet only borrows the caller's bytes, so the pointer is cleared before any return.
  m_packet->data = nullptr;
  m_packet->size = 0;
  // At most one picture is taken per call. When none is ready the result is false and the caller's
  // picture stays unchanged.
  if (sent < 0 || avcodec_receive_frame(m_context, m_frame) < 0) return false;
  const int w = m_frame->width, h = m_frame->height;
  picture.resize(static_cast<size_t>(w) * h * 3 / 2);
  uint8_t* planes[3] = {picture.data(), picture.data() + w * h, picture.data() + w * h + (w / 2) * (h / 2)};
  const int widths[3] = {w, w / 2, w / 2}, heights[3] = {h, h / 2, h / 2};
  // Copies row by row because linesize may include padding, while the output has none.
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < heights[p]; ++y)
      memcpy(planes[p] + y * widths[p], m_frame->data[p] + y * m_frame->linesize[p], static_cast<size_t>(widths[p]));
  av_frame_unref(m_frame);
  return true;
}
