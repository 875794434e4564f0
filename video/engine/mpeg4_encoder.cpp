/*
 * Codes I420 pictures to MPEG-4 one at a time. StartCompress builds the codec context, one
 * reusable input frame and a packet; Compress copies a picture into the frame, sends it and drains
 * the coder into the caller's buffer. ForceKeyFrame only leaves a request, which the next Compress
 * spends. A non-null context marks the encoder as open, so Compress returns 0 before StartCompress
 * and after Stop.
 */
#include "mpeg4_encoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "vidcore_log.h"

namespace {
constexpr const char* kCompressFailed = "CVideoEncoderDivX::Compress( VIDEO_CODE_FRAME &frame )编码失败";
// The quantiser the constant-quantiser mode uses (within 1..31).
constexpr int kFixedQuantiser = 10;
}  // namespace

CVideoEncoderDivX::~CVideoEncoderDivX() { Stop(); }

int CVideoEncoderDivX::StartCompress(const BITMAPINFOHEADER& input, const VIDEO_ENC_PARAM& param) {
  Stop();
  const int width = input.biWidth;
  const int height = input.biHeight < 0 ? -input.biHeight : input.biHeight;
  // I420 halves both dimensions for chroma, so odd sizes are refused. A negative, top-down height
  // was made positive above.
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) return 0;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (codec == nullptr) return 0;
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) {
    Stop();
    return 0;
  }
  const int fps = param.frameRate > 0 ? static_cast<int>(param.frameRate) : 15;
  m_bitRate = param.bitRate < 1 ? 128000 : static_cast<long>(param.bitRate);
  m_context->width = width;
  m_context->height = height;
  m_context->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one picture, which is why Compress can number pts 0, 1, 2 and so on.
  m_context->time_base = AVRational{1, fps};
  m_context->framerate = AVRational{fps, 1};
  // Without a key interval there is one key picture a second.
  m_context->gop_size = param.keyInterval > 0 ? static_cast<int>(param.keyInterval) : fps;
  m_context->max_b_frames = 0;
  m_context->thread_count = 1;
  if (param.rateControl == 0) {
    // Constant quantiser.
    m_context->flags |= AV_CODEC_FLAG_QSCALE;
    // libavcodec takes the quality in lambda units: 118 * 10 = 1180.
    m_context->global_quality = FF_QP2LAMBDA * kFixedQuantiser;
  } else {
    // Average bit rate for mode 1 and for every other mode.
    m_context->bit_rate = m_bitRate;
    m_context->rc_max_rate = 0;
  }
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    Stop();
    return 0;
  }
  m_frame->format = AV_PIX_FMT_YUV420P;
  m_frame->width = width;
  m_frame->height = height;
  if (av_frame_get_buffer(m_frame, 0) < 0) {
    Stop();
    return 0;
  }
  m_width = width;
  m_height = height;
  m_count = 0;
  m_forceKey = false;
  m_forceQuantiser = 0;
  m_lastQuantiser = param.rateControl == 0 ? kFixedQuantiser : 0;
  return 1;
}

int CVideoEncoderDivX::Compress(VIDEO_CODE_FRAME& frame) {
  if (m_context == nullptr) {
    vidcore::Log().Log(1, "%s", kCompressFailed);
    return 0;
  }
  // For 352x288, luma is 101376 bytes and the input must hold 152064.
  const size_t luma = static_cast<size_t>(m_width) * m_height;
  if (frame.input == nullptr || frame.inputLength < luma * 3 / 2 || frame.output == nullptr) return 0;
  frame.outputLength = 0;
  frame.key = 0;
  // The coder may still hold a reference to the last picture's buffers; this gives the frame fresh
  // ones instead of overwriting those.
  if (av_frame_make_writable(m_frame) < 0) return 0;
  const BYTE* src = frame.input;
  // Rows are copied singly because linesize may be padded beyond the width.
  for (int r = 0; r < m_height; ++r)
    std::memcpy(m_frame->data[0] + r * m_frame->linesize[0], src + static_cast<size_t>(r) * m_width, m_width);
  src += luma;
  for (int plane = 1; plane <= 2; ++plane) {
    for (int r = 0; r < m_height / 2; ++r)
      std::memcpy(m_frame->data[plane] + r * m_frame->linesize[plane], src + static_cast<size_t>(r) * (m_width / 2),
                  m_width / 2);
    src += luma / 4;
  }
  m_frame->pts = m_count++;
  m_frame->pict_type = m_forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (m_context->flags & AV_CODEC_FLAG_QSCALE) {
    const int q = (m_forceKey && m_forceQuantiser > 0) ? m_forceQuantiser : kFixedQuantiser;
    m_frame->quality = FF_QP2LAMBDA * q;
    m_lastQuantiser = q;
  }
  // Cleared before the packet loop, so that a dropped packet can ask for a key picture again.
  m_forceKey = false;
  m_forceQuantiser = 0;
  if (avcodec_send_frame(m_context, m_frame) < 0) {
    vidcore::Log().Log(1, "%s", kCompressFailed);
    return 0;
  }
  // With outputCapacity 0 the caller's buffer must hold at least width * height bytes.
  const size_t room = frame.outputCapacity ? frame.outputCapacity : luma;
  for (;;) {
    const int r = avcodec_receive_packet(m_context, m_packet);
    // This is also the normal end: the coder reports EAGAIN once it wants the next picture.
    if (r < 0) break;
    if (static_cast<size_t>(m_packet->size) <= room) {
      std::memcpy(frame.output, m_packet->data, static_cast<size_t>(m_packet->size));
      frame.outputLength = static_cast<DWORD>(m_packet->size);
      frame.key = (m_packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
    } else {
      vidcore::Log().Log(1, "MPEG-4 encoder: frame of %d bytes does not fit %zu, dropped", m_packet->size, room);
      // Later pictures would be predicted from one the receiver never got. Compress still returns
      // 1, with outputLength 0.
      m_forceKey = true;
    }
    av_packet_unref(m_packet);
  }
  return 1;
}

void CVideoEncoderDivX::ForceKeyFrame(int quantiser) {
  m_forceKey = true;
  m_forceQuantiser = quantiser > 0 ? (quantiser > 31 ? 31 : quantiser) : 0;
}

void CVideoEncoderDivX::Stop() {
  // These calls accept null and reset the pointers, so Stop may run twice or on a half-built
  // encoder.
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
}
