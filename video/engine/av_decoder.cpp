/*
 * Decodes compressed video into a caller's buffer with FFmpeg. StartDecompress fixes the picture
 * size and output format and opens the codec; Decompress then feeds one input frame and collects
 * what comes out. A picture goes straight to RGB when its size and format allow it, otherwise
 * through the I420 buffer m_picture and from there to the output. StartDecompress, Decompress and
 * Stop take m_lock, so a stop or restart cannot free the codec in the middle of a decode.
 */
#include "av_decoder.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "vidcore_log.h"
#include "video_frame_head.h"

// The two scaler contexts survive Stop and restarts, so they are released here and not in
// CloseCodec.
CAvVideoDecoder::~CAvVideoDecoder() {
  Stop();
  sws_freeContext(m_scaler);
  sws_freeContext(m_rgbScaler);
}

// The old codec is closed before the new format is checked, so a refused format leaves the decoder
// stopped, not running with its former settings. m_started turns true after everything has
// succeeded.
int CAvVideoDecoder::StartDecompress(const VIDEO_BITMAP_FORMAT& output) {
  std::lock_guard<std::mutex> guard(m_lock);
  CloseCodec();
  m_started = false;
  const int width = output.bmiHeader.biWidth;
  // A negative height marks a top-down bitmap; its magnitude alone is used here.
  const int height = output.bmiHeader.biHeight < 0 ? -output.bmiHeader.biHeight : output.bmiHeader.biHeight;
  // Odd sides are refused because the 4:2:0 chroma planes have half the width and half the height.
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || width > kVideoMaxSide || height > kVideoMaxSide ||
      static_cast<long>(width) * height > kVideoMaxPixels) {
    vidcore::Log().Log(1, "decoder: output size %dx%d refused", width, height);
    return 0;
  }
  const PixelLayout layout = DestinationLayoutFor(output.bmiHeader.biCompression, output.bmiHeader.biBitCount);
  if (layout == PixelLayout::Unknown) {
    vidcore::Log().Log(1, "decoder: output format 0x%x/%d not supported", output.bmiHeader.biCompression,
                       output.bmiHeader.biBitCount);
    return 0;
  }
  m_output = output;
  m_width = width;
  m_height = height;
  m_convert = layout != PixelLayout::I420;
  m_rgbOutput = layout == PixelLayout::RGB32;
  m_converter.Init(PixelLayout::I420, layout);
  m_outputBytes = PictureBytes(layout, width, height);
  m_picture.assign(PictureBytes(PixelLayout::I420, width, height), 0);
  if (!OpenCodec()) return 0;
  m_started = true;
  return 1;
}

// Expects m_lock to be held and the previous codec closed, since it overwrites the three pointers.
// A failure releases whatever was already allocated.
bool CAvVideoDecoder::OpenCodec() {
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(m_avCodecId));
  if (codec == nullptr) return false;
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) {
    CloseCodec();
    return false;
  }
  m_context->width = m_width;
  m_context->height = m_height;
  // One frame in gives one picture out: no frame threading.
  m_context->thread_count = 1;
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    CloseCodec();
    return false;
  }
  return true;
}

// The FFmpeg free calls accept null and reset the pointers to null, so closing twice does no harm.
void CAvVideoDecoder::CloseCodec() {
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
}

void CAvVideoDecoder::Stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  CloseCodec();
  m_started = false;
}

// Fills m_picture with tightly packed I420. For 352 x 288 the Y plane takes 101376 bytes, U starts
// at 101376 and V at 101376 + 25344 = 126720.
bool CAvVideoDecoder::TakePicture() {
  const AVFrame* f = m_frame;
  if (f->width <= 0 || f->height <= 0 || f->data[0] == nullptr) return false;
  BYTE* y = m_picture.data();
  BYTE* u = y + static_cast<size_t>(m_width) * m_height;
  BYTE* v = u + static_cast<size_t>(m_width) * m_height / 4;
  const bool plain420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
  if (plain420 && f->width == m_width && f->height == m_height) {
    // Copy row by row: the decoder's rows are longer than the picture's.
    for (int r = 0; r < m_height; ++r) std::memcpy(y + static_cast<size_t>(r) * m_width, f->data[0] + static_cast<ptrdiff_t>(r) * f->linesize[0], m_width);
    for (int r = 0; r < m_height / 2; ++r) {
      std::memcpy(u + static_cast<size_t>(r) * (m_width / 2), f->data[1] + static_cast<ptrdiff_t>(r) * f->linesize[1], m_width / 2);
      std::memcpy(v + static_cast<size_t>(r) * (m_width / 2), f->data[2] + static_cast<ptrdiff_t>(r) * f->linesize[2], m_width / 2);
    }
    return true;
  }
  // Another layout (4:2:2, 4:4:4, ...) or another size than announced: scale and convert.
  m_scaler = sws_getCachedContext(m_scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), m_width,
                                  m_height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (m_scaler == nullptr) {
    vidcore::Log().Log(1, "decoder: cannot convert decoded %dx%d format %d", f->width, f->height, f->format);
    return false;
  }
  uint8_t* planes[4] = {y, u, v, nullptr};
  int strides[4] = {m_width, m_width / 2, m_width / 2, 0};
  return sws_scale(m_scaler, f->data, f->linesize, 0, f->height, planes, strides) > 0;
}

// Saves the detour through m_picture for RGB32 output. False means that the caller should fall
// back to TakePicture, not that decoding failed.
bool CAvVideoDecoder::ConvertStraight(BYTE* output) {
  const AVFrame* f = m_frame;
  const bool plain420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
  if (!m_rgbOutput || !plain420 || f->width != m_width || f->height != m_height || f->data[0] == nullptr) return false;
  // The same size: the library's direct 4:2:0-to-RGB path (no scaling filter is involved).
  m_rgbScaler = sws_getCachedContext(m_rgbScaler, m_width, m_height, static_cast<AVPixelFormat>(f->format), m_width,
                                     m_height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (m_rgbScaler == nullptr) return false;
  uint8_t* planes[4] = {output, nullptr, nullptr, nullptr};
  int strides[4] = {m_width * 4, 0, 0, 0};
  return sws_scale(m_rgbScaler, f->data, f->linesize, 0, m_height, planes, strides) > 0;
}

int CAvVideoDecoder::Decompress(VIDEO_CODE_FRAME& frame) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_started || m_context == nullptr) return 0;
  if (frame.input == nullptr || frame.inputLength == 0 || frame.output == nullptr) return 0;
  // A capacity of 0 means the caller gave none; the buffer must then hold at least m_outputBytes.
  const size_t room = frame.outputCapacity ? frame.outputCapacity : m_outputBytes;
  if (room < m_outputBytes) return 0;

  m_input.assign(frame.input, frame.input + frame.inputLength);
  // FFmpeg's bitstream readers may read past the end of the data, so the copy gets zeroed padding
  // that is not counted in the packet size.
  m_input.resize(frame.inputLength + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  av_packet_unref(m_packet);
  m_packet->data = m_input.data();
  m_packet->size = static_cast<int>(frame.inputLength);
  if (avcodec_send_packet(m_context, m_packet) < 0) {
    m_packet->data = nullptr;
    m_packet->size = 0;
    return 0;
  }
  // The packet is reused but its data belongs to m_input, so the pointer is dropped before that
  // vector changes again.
  m_packet->data = nullptr;
  m_packet->size = 0;
  bool got = false;
  bool converted = false;  // already in the output
  // Runs until the decoder has nothing more to give. If several pictures come out, each replaces
  // the one before, and got and converted describe the last.
  for (;;) {
    const int r = avcodec_receive_frame(m_context, m_frame);
    if (r < 0) break;  // EAGAIN: no picture yet; anything else: nothing to hand on
    converted = ConvertStraight(frame.output);
    got = converted || TakePicture();
    av_frame_unref(m_frame);
  }
  if (!got) return 0;
  // m_picture holds the result unless ConvertStraight already wrote the output: it is converted
  // for other layouts and copied as it is for I420.
  if (!converted && m_convert) {
    if (!m_converter.Convert(frame.output, m_picture.data(), m_width, m_height)) return 0;
  } else if (!converted) {
    std::memcpy(frame.output, m_picture.data(), m_picture.size());
  }
  frame.outputLength = static_cast<DWORD>(m_outputBytes);
  return 1;
}
