#include "h264_encoder.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

extern "C" {
#include <x264.h>
}

#include "vidcore_log.h"
#include "video_settings.h"

namespace {
void SilentLog(void*, int, const char*, va_list) {}
}  // namespace

CVideoEncoderH264::CVideoEncoderH264() : m_picture(new x264_picture_t) {}

CVideoEncoderH264::~CVideoEncoderH264() {
  Stop();
  delete m_picture;
}

int CVideoEncoderH264::StartCompress(const BITMAPINFOHEADER& input, const VIDEO_ENC_PARAM& param) {
  std::lock_guard<std::mutex> guard(m_lock);
  StopLocked();
  const int width = input.biWidth;
  const int height = input.biHeight < 0 ? -input.biHeight : input.biHeight;
  m_constantQp = 0;
  m_pictureQp = false;
  m_sinceKey = 0;
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) {
    vidcore::Log().Log(1, "H.264 encoder: picture size %dx%d refused", width, height);
    return 0;
  }
  const int fps = param.frameRate > 0 ? static_cast<int>(param.frameRate) : 15;

  x264_param_t p;
  x264_param_default(&p);
  p.i_threads = 2;
  // Real time: slices instead of frame threads, no look-ahead and no macroblock tree, so that every
  // picture put in comes out as a frame at once.
  p.b_sliced_threads = 1;
  p.i_sync_lookahead = 0;
  p.rc.i_lookahead = 0;
  p.rc.b_mb_tree = 0;
  p.b_vfr_input = 0;
  p.i_csp = X264_CSP_I420;
  p.i_width = width;
  p.i_height = height;
  p.i_frame_total = 0;
  p.i_fps_num = static_cast<uint32_t>(fps);
  p.i_fps_den = 1;
  p.i_frame_reference = 1;
  p.i_keyint_max = param.keyInterval > 0 ? static_cast<int>(param.keyInterval) : fps;
  p.i_keyint_min = fps;
  p.i_bframe = 0;
  p.b_cabac = 1;
  p.b_repeat_headers = 1;  // SPS and PPS before every IDR
  p.b_annexb = 1;
  p.pf_log = &SilentLog;  // x264 insists on a log function; nothing is logged
  p.p_log_private = nullptr;
  p.i_log_level = X264_LOG_NONE;
  p.analyse.intra = X264_ANALYSE_I8x8;
  p.analyse.inter = X264_ANALYSE_I8x8 | X264_ANALYSE_PSUB16x16 | X264_ANALYSE_BSUB16x16;
  p.analyse.b_transform_8x8 = 1;
  p.analyse.i_direct_mv_pred = X264_DIRECT_PRED_AUTO;
  p.analyse.i_me_method = X264_ME_UMH;
  p.analyse.i_subpel_refine = 1;
  p.analyse.b_fast_pskip = 1;
  p.analyse.i_noise_reduction = 0;
  // x264 takes the bit rate in kbit/s; the parameter is bit/s.
  p.rc.i_bitrate = static_cast<int>(param.bitRate / 1000);
  if (p.rc.i_bitrate < 1) p.rc.i_bitrate = 1;
  p.rc.f_qcompress = 1.0f;
  switch (param.rateControl) {
    case 0:
      // Constant quantiser, set picture by picture: x264's own constant-quantiser mode bounds
      // every quantiser near the constant one, and a key picture forced after an oversized frame
      // must be able to go up to 51. Key pictures sit 3 below (x264's I/P offset), and come every
      // key interval (no scene cuts), so that the encoder knows each picture's type beforehand.
      m_constantQp = vidcore::g_h264Quality.load();
      if (m_constantQp < 0) m_constantQp = 0;
      if (m_constantQp > 51) m_constantQp = 51;
      p.rc.i_rc_method = X264_RC_ABR;
      p.rc.i_qp_min = 0;
      p.rc.i_qp_max = 51;
      p.rc.i_aq_mode = X264_AQ_NONE;
      p.i_keyint_max = X264_KEYINT_MAX_INFINITE;
      p.i_keyint_min = 1;
      p.i_scenecut_threshold = 0;
      m_pictureQp = true;
      m_keyInterval = param.keyInterval > 0 ? static_cast<int>(param.keyInterval) : fps;
      break;
    case 1:
      p.rc.i_rc_method = X264_RC_ABR;
      p.rc.i_qp_min = 26;
      p.rc.i_qp_max = 32;
      p.rc.i_qp_step = 2;
      p.rc.i_qp_constant = 0;
      p.rc.f_rate_tolerance = 1.0f;
      break;
    case 2:
      p.rc.i_rc_method = X264_RC_CRF;
      p.rc.f_rf_constant = 28.0f;
      break;
    default: break;
  }
  m_encoder = x264_encoder_open(&p);
  if (m_encoder == nullptr) return 0;
  if (x264_picture_alloc(m_picture, X264_CSP_I420, width, height) < 0) {
    x264_encoder_close(m_encoder);
    m_encoder = nullptr;
    return 0;
  }
  m_width = width;
  m_height = height;
  m_count = 0;
  m_forceIdr = false;
  m_forceQp = 0;
  m_lastQp = 0;
  vidcore::g_denoise.store(false);
  return 1;
}

int CVideoEncoderH264::Compress(VIDEO_CODE_FRAME& frame) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_encoder == nullptr) return 0;
  const size_t luma = static_cast<size_t>(m_width) * m_height;
  if (frame.input == nullptr || frame.inputLength < luma * 3 / 2 || frame.output == nullptr) return 0;
  frame.outputLength = 0;
  frame.key = 0;

  m_picture->i_pts = m_count++;
  if (m_pictureQp) {
    const bool key = m_forceIdr || m_sinceKey == 0 || m_sinceKey >= m_keyInterval;
    int qp = m_constantQp;
    if (key) qp = (m_forceIdr && m_forceQp > 0) ? m_forceQp : (m_constantQp > 3 ? m_constantQp - 3 : 0);
    m_picture->i_type = key ? X264_TYPE_IDR : X264_TYPE_AUTO;
    m_picture->i_qpplus1 = qp + 1;
    m_sinceKey = key ? 1 : m_sinceKey + 1;
  } else {
    m_picture->i_type = m_forceIdr ? X264_TYPE_IDR : X264_TYPE_AUTO;
    m_picture->i_qpplus1 = (m_forceIdr && m_forceQp > 0) ? m_forceQp + 1 : X264_QP_AUTO;
  }
  const BYTE* src = frame.input;
  for (int r = 0; r < m_height; ++r)
    std::memcpy(m_picture->img.plane[0] + r * m_picture->img.i_stride[0], src + static_cast<size_t>(r) * m_width, m_width);
  src += luma;
  for (int plane = 1; plane <= 2; ++plane) {
    for (int r = 0; r < m_height / 2; ++r)
      std::memcpy(m_picture->img.plane[plane] + r * m_picture->img.i_stride[plane],
                  src + static_cast<size_t>(r) * (m_width / 2), m_width / 2);
    src += luma / 4;
  }

  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t out;
  const int size = x264_encoder_encode(m_encoder, &nals, &count, m_picture, &out);
  if (size < 0) {
    vidcore::Log().Log(1, "H.264 encoder: encoding failed");
    return 0;
  }
  if (size == 0 || count == 0) return 1;
  // x264 reports the quantiser it used when it has one; else the forced or the constant one.
  if (m_picture->i_qpplus1 > 0) m_lastQp = m_picture->i_qpplus1 - 1;
  else if (out.i_qpplus1 > 0) m_lastQp = out.i_qpplus1 - 1;
  const size_t room = frame.outputCapacity ? frame.outputCapacity : luma;
  if (static_cast<size_t>(size) > room) {
    // Dropped: the next picture must be an IDR so that the receiver can start again.
    vidcore::Log().Log(1, "H.264 encoder: frame of %d bytes does not fit %zu, dropped", size, room);
    m_forceIdr = true;
    return 1;
  }
  // The payloads are already in Annex B form and lie one after another.
  std::memcpy(frame.output, nals[0].p_payload, static_cast<size_t>(size));
  frame.outputLength = static_cast<DWORD>(size);
  frame.key = out.i_type == X264_TYPE_IDR ? 1 : 0;
  if (frame.key) {
    m_forceIdr = false;
    m_forceQp = 0;
  }
  return 1;
}

void CVideoEncoderH264::ForceKeyFrame(int quantiser) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_forceIdr = true;
  m_forceQp = quantiser > 0 ? (quantiser > 51 ? 51 : quantiser) : 0;
}

void CVideoEncoderH264::StopLocked() {
  if (m_encoder == nullptr) return;
  x264_picture_clean(m_picture);
  x264_encoder_close(m_encoder);
  m_encoder = nullptr;
}

void CVideoEncoderH264::Stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  StopLocked();
}
