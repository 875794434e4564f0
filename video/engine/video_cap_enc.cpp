/*
 * Runs one capture-to-encoder pipeline on two threads joined by a one-buffer queue: Intake copies
 * on the device's thread, and RunLoop passes each queued picture to ProcessCaptureData. Start
 * brings the device up first, because its real format decides the converter and encoder, and opens
 * intake and the worker last; Stop closes intake first and joins the worker near its end. m_lock
 * stays held through the data callback and, being recursive, lets the callback call SetParam.
 * m_intakeBytes is the gate between the two sides: at 0, Intake drops what arrives and
 * ProcessCaptureData ignores what was already queued.
 */
#include "video_cap_enc.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "vidcore_log.h"
#include "video_buffer.h"
#include "video_frame_head.h"
#include "video_settings.h"

namespace {

// The pipeline whose worker runs on this thread, null elsewhere. Stop and SetParam test it, so a
// callback cannot stop its own pipeline but may stop another.
thread_local const CVideoCapEncBase* t_worker = nullptr;
std::atomic<IClock*> g_defaultClock{nullptr};

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

DWORD CapEncFrameRate(DWORD asked) { return asked < 1 || asked > kCapEncMaxFrameRate ? 18 : asked; }

CVideoCapEncBase::CVideoCapEncBase(void* user, VideoFrameCallback callback, const char* name, bool card)
    : m_user(user),
      m_callback(callback),
      m_name(name),
      m_card(card),
      m_clock(g_defaultClock.load() ? g_defaultClock.load() : &CSystemClock::Instance()),
      m_worker(this),
      m_queue(std::make_unique<CBufferQueue>(1, kQueueBytes)),
      m_renders(std::make_unique<CVideoRenderSet>()),
      m_output(kOutputBytes),
      m_convert(kPictureBytes),
      m_deinterlace(kPictureBytes) {
  m_param = VIDEO_CAPENC_PARAM{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

CVideoCapEncBase::~CVideoCapEncBase() {
  // The derived capture encoder has stopped the device already; make sure the worker is gone.
  m_queue->SetQuit();
  // Joined before m_lock is taken: the worker takes that lock for each picture, so waiting with it
  // held could deadlock.
  m_worker.Join();
  std::lock_guard<std::recursive_mutex> g(m_lock);
  CloseEncoderLocked();
}

void CVideoCapEncBase::SetDefaultClock(IClock* clock) { g_defaultClock.store(clock); }

bool CVideoCapEncBase::IsWorkerThread() const { return t_worker == this; }

void CVideoCapEncBase::SetMessage(HWND window, UINT message) {
  m_notifyWindow.store(window);
  m_notifyMessage.store(message);
}

// The cap only lowers the stored rate: after mode 0 has set 12, mode 1 leaves 12 in force until
// Start or SetParam brings new parameters. Pacing follows at the next 10-second measurement, since
// m_threshold is not recomputed here.
void CVideoCapEncBase::SetBandWidth(unsigned mode) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_bandwidth.store(mode);
  ApplyBandWidthLocked();
}

void CVideoCapEncBase::ApplyBandWidthLocked() {
  const unsigned mode = m_bandwidth.load();
  DWORD cap = 0;
  if (mode == 0) cap = 12;
  else if (mode == 1 || mode == 2) cap = 15;
  if (cap && m_param.dwWidth >= 640 && m_param.dwFrameRate > cap) m_param.dwFrameRate = cap;
}

void CVideoCapEncBase::SetSequence(DWORD sequence) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_sequence = sequence;
}

VIDEO_CAPENC_PARAM CVideoCapEncBase::GetParam() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_param;
}

CapEncStats CVideoCapEncBase::GetStats() const {
  // A lock of its own, because m_lock is held for a whole picture, callback included, and would
  // stall this reader and the device's thread in Intake.
  std::lock_guard<std::mutex> g(m_statsLock);
  return m_stats;
}

int CVideoCapEncBase::Start(const VIDEO_CAPENC_PARAM& param) {
  CLogWriter& log = vidcore::Log();
  VIDEO_CAPENC_PARAM run;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_param = param;
    m_param.dwFrameRate = CapEncFrameRate(m_param.dwFrameRate);
    if (m_param.dwFrameRate < 18) m_param.dwKeyInterval = 18;
    ApplyBandWidthLocked();
    run = m_param;
  }
  BITMAPINFOHEADER captured;
  bool topFirst = true;
  if (!StartDevice(run, captured, topFirst)) return 0;
  const int width = captured.biWidth;
  const int height = std::abs(captured.biHeight);
  const PixelLayout layout = SourceLayoutFor(captured.biCompression, captured.biBitCount);
  const size_t sourceBytes = PictureBytes(layout, width, height);
  const size_t i420Bytes = PictureBytes(PixelLayout::I420, width, height);
  // The I420 limit protects m_convert and m_deinterlace, which have a fixed size: 1920 x 1080
  // needs 3110400 bytes and fits, 1920 x 1200 needs 3456000 and is refused. A biSizeImage below
  // sourceBytes would let the conversion read past the picture.
  if (sourceBytes == 0 || i420Bytes == 0 || width > kVideoMaxSide || height > kVideoMaxSide || i420Bytes > kPictureBytes || captured.biSizeImage < sourceBytes) {
    log.Log(1, "<%s::Start>,captured pictures of %d x %d (%u bytes) cannot be processed\n", m_name, width, height,
            captured.biSizeImage);
    StopDevice();
    return 0;
  }
  if (captured.biCompression != FOURCC_I420 && !m_converter.Init(captured.biCompression, FOURCC_I420, captured.biBitCount, 12)) {
    log.Log(1, "<%s::Start>,no conversion from the captured format to I420\n", m_name);
    StopDevice();
    return 0;
  }
  m_captured = captured;
  m_captured.biHeight = height;
  m_topFirst = topFirst;
  m_sourceBytes = sourceBytes;
  m_renders->SetFormat(m_captured, topFirst);
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!OpenEncoderLocked()) {
      log.Log(1, "打开编码器失败");
      StopDevice();
      return 0;
    }
  }
  vidcore::g_deinterlace.store(true);
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_checkTick = m_clock->NowMs();
  }
  // Must come before the worker starts: with the quit state of the last Stop still set, GetFull
  // would return null and RunLoop would end at once.
  vidbuf::ResetQuit(*m_queue);
  // A picture left queued by the last stop belongs to the old capture.
  while (CDataBuffer* stale = m_queue->GetFull(0)) m_queue->PutFree(stale);
  // Opens intake. The device has been running since StartDevice, but Intake dropped its pictures
  // while this was 0 and the format and encoder were not ready.
  m_intakeBytes.store(captured.biSizeImage);
  if (!m_worker.Start()) {
    log.Log(1, "<%s::Start>,worker thread did not start\n", m_name);
    Stop();
    return 0;
  }
  m_running.store(true);
  return 1;
}

int CVideoCapEncBase::SetParam(const VIDEO_CAPENC_PARAM& param) {
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // m_param holds the rate in force, after clamping and the bandwidth cap. If 25 was asked and
    // capped to 15, asking for 25 again differs and takes the restart path.
    const bool same = m_running.load() && param.dwWidth == m_param.dwWidth && param.dwHeight == m_param.dwHeight &&
                      param.dwDevice == m_param.dwDevice && param.dwFrameRate == m_param.dwFrameRate;
    if (same) {
      if (param.dwInput != m_param.dwInput) RouteInput(param.dwInput);
      CloseEncoderLocked();
      m_param = param;
      m_param.dwFrameRate = CapEncFrameRate(m_param.dwFrameRate);
      ApplyBandWidthLocked();
      return OpenEncoderLocked();
    }
  }
  if (IsWorkerThread()) {
    vidcore::Log().Log(1, "<%s::SetParam>,a restart of capture from inside the data callback is refused\n", m_name);
    return 0;
  }
  Stop();
  return Start(param);
}

void CVideoCapEncBase::Stop() {
  // The join below would wait for the very thread that is calling.
  if (IsWorkerThread()) {
    vidcore::Log().Log(1, "<%s::Stop>,stopping from inside the data callback is refused\n", m_name);
    return;
  }
  // A restarting SetParam passes through here too, so the rate reports end with it until
  // SetMessage is called again.
  m_notifyWindow.store(nullptr);
  m_notifyMessage.store(0);
  m_intakeBytes.store(0);
  m_queue->SetQuit();
  StopDevice();
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    CloseEncoderLocked();
  }
  m_worker.Join();
  m_running.store(false);
}

void CVideoCapEncBase::Intake(const BYTE* data, size_t length) {
  const size_t expect = m_intakeBytes.load();
  CDataBuffer* buffer = nullptr;
  if (data && expect != 0 && length == expect) buffer = m_queue->GetFree(0);
  if (buffer && !vidbuf::SetData(*buffer, data, static_cast<DWORD>(length))) {
    // Handed back, or the queue's only buffer would be lost and later pictures would all be
    // dropped.
    m_queue->PutFree(buffer);
    buffer = nullptr;
  }
  if (!buffer) {
    std::lock_guard<std::mutex> g(m_statsLock);
    ++m_stats.dropped;
    return;
  }
  // Stamped before PutFull, so the worker finds it with the picture. One value is enough: the next
  // picture cannot be stamped until RunLoop has read this one and freed the single buffer.
  m_intakeUs.store(SteadyUs());
  {
    std::lock_guard<std::mutex> g(m_statsLock);
    ++m_stats.intake;
  }
  m_queue->PutFull(buffer);
}

DWORD CVideoCapEncBase::RunLoop() {
  t_worker = this;
  for (;;) {
    CDataBuffer* buffer = m_queue->GetFull(INFINITE);
    if (!buffer) break;
    m_workUs = m_intakeUs.load();
    ProcessCaptureData(buffer->GetData(), buffer->GetLength());
    m_queue->PutFree(buffer);
    std::lock_guard<std::mutex> s(m_statsLock);
    ++m_stats.processed;
  }
  t_worker = nullptr;
  return 0;
}

// Needs m_lock held, m_captured filled and the previous encoder closed, since m_encoder is
// overwritten. The frame rate must already have gone through CapEncFrameRate, which keeps the
// division below away from zero.
int CVideoCapEncBase::OpenEncoderLocked() {
  DWORD codecId = 0;
  if (!GetEncoderType(static_cast<int>(m_param.dwEncoder), codecId)) return 0;
  const int fps = static_cast<int>(m_param.dwFrameRate);
  // Captured pictures per picture used. At 15 asked this is 1.67: the accumulator skips picture 1,
  // uses 2, skips 3, uses 4 and 5, so about 3 of 5 pass.
  m_threshold = 25.0 / fps;
  m_accumulator = 0;
  m_checkTick = m_clock->NowMs();
  VIDEO_ENC_PARAM ep;
  ep.rateControl = m_param.dwRateControl;
  ep.frameRate = m_param.dwFrameRate;
  ep.keyInterval = m_param.dwKeyInterval;
  ep.quality = m_param.dwQuality;
  ep.spare = 80;
  ep.bitRate = m_param.dwBitRate;
  BITMAPINFOHEADER in = m_captured;
  in.biCompression = FOURCC_I420;
  in.biBitCount = 12;
  in.biSizeImage = static_cast<DWORD>(PictureBytes(PixelLayout::I420, in.biWidth, in.biHeight));
  m_encoder = CreateVideoEncoder(static_cast<int>(codecId), in, ep);
  if (!m_encoder) {
    vidcore::Log().Log(1, "打开编码器失败");
    return 0;
  }
  m_codec = static_cast<int>(codecId);
  // The row order the capture layer reports: 1 top row first (every V4L2 format, the pattern),
  // 0 bottom row first (a bottom-up RGB device, the capture card).
  m_flip = m_topFirst ? 1 : 0;
  m_headerLength = kVideoFrameHeadExplicitBytes;
  return 1;
}

void CVideoCapEncBase::CloseEncoderLocked() {
  DestroyVideoEncoder(m_encoder);
  m_headerLength = kVideoFrameHeadBytes;
}

void CVideoCapEncBase::HandleOversizeLocked(DWORD frameLength, bool key) {
  // The transport cannot carry it: the next picture becomes a key picture, and after an oversized
  // key picture each forced one is coded 6 quantiser steps coarser until one fits.
  int quantiser = 0;
  if (key) {
    const int last = m_encoder->GetLastQuantiser();
    // A last quantiser of 30 gives 36, and 48 gives 51. The value stays 0, the encoder's own
    // choice, when the oversized picture was not a key picture or its quantiser is unknown.
    if (last > 0) quantiser = last + 6 > 51 ? 51 : last + 6;
  }
  m_encoder->ForceKeyFrame(quantiser);
  {
    std::lock_guard<std::mutex> g(m_statsLock);
    ++m_stats.oversized;
  }
  vidcore::Log().Log(1, "<%s::ProcessCaptureData>,frame of %u bytes is above %u; the next picture is coded as a key picture (quantiser %d)\n",
                     m_name, frameLength, kCapEncMaxSendFrame, quantiser);
}

void CVideoCapEncBase::ProcessCaptureData(BYTE* data, DWORD length) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // Checked again under the lock, because Stop may have closed intake after this picture was
  // queued.
  if (length != m_intakeBytes.load() || length < m_sourceBytes) return;
  // Pacing: the first 10 s assume 25 pictures a second, then the measured rate.
  ++m_count;
  const DWORD now = m_clock->NowMs();
  // The unsigned difference stays right when the millisecond tick wraps around.
  if (now - m_checkTick >= 10000) {
    const int fps = static_cast<int>(m_param.dwFrameRate);
    // Pictures counted over 10 s, divided by 10 and by the wanted rate: 300 counted at 15 wanted
    // gives 2.0, every second picture. A source slower than wanted gives less than 1, and every
    // picture passes.
    m_threshold = (static_cast<double>(m_count) / (fps > 0 ? fps : 1)) * 0.1;
    m_accumulator = 0;
    const HWND window = m_notifyWindow.load();
    const UINT message = m_notifyMessage.load();
    if (window && message) {
      IVideoWindowHost* host = m_host ? m_host : GetVideoWindowHost();
      host->PostMessage(window, message, static_cast<WPARAM>(m_count / 10), 0);
    }
    m_count = 0;
    m_checkTick = now;
  }
  m_accumulator += 1.0;
  if (m_accumulator < m_threshold) return;
  m_accumulator -= m_threshold;
  {
    std::lock_guard<std::mutex> s(m_statsLock);
    ++m_stats.used;
  }

  // Everything from here runs at the captured size, as encoder and header do.
  const int width = m_captured.biWidth;
  const int height = m_captured.biHeight;
  const DWORD pictureBytes = static_cast<DWORD>(PictureBytes(PixelLayout::I420, width, height));
  // Points at the newest result as the stages run. A failed conversion abandons the picture, while
  // a failed de-interlace goes on with the previous one. The width and card tests below let at
  // most one of de-interlace and de-noise run on a picture.
  BYTE* picture = data;
  if (m_captured.biCompression != FOURCC_I420) {
    if (!m_converter.Convert(m_convert.data(), data, width, height)) return;
    picture = m_convert.data();
  }
  if (vidcore::g_deinterlace.load() && (m_card || width >= 640)) {
    if (m_converter.Deinterlace(m_deinterlace.data(), picture, width, height)) picture = m_deinterlace.data();
  }
  if (!m_card && vidcore::g_denoise.load() && width < 640) m_denoise.Process(picture, width, height);
  // Drawn before the callback test, so the preview keeps running while the data callback is off.
  m_renders->Draw(picture);

  if (!m_encoder || !m_callbackOn.load()) return;
  BYTE* frame = m_output.data() + kOutputOffset;
  VIDEO_CODE_FRAME f;
  f.input = picture;
  f.inputLength = pictureBytes;
  f.output = frame + m_headerLength;
  f.outputCapacity = static_cast<DWORD>(kOutputBytes - kOutputOffset - m_headerLength);
  if (!m_encoder->Compress(f)) {
    vidcore::Log().Log(1, "<%s::ProcessCaptureData>,Compress failed!\n", m_name);
    return;
  }
  VIDEO_FRAME_HEAD head;
  head.dwSourceId = 0;
  head.dwSequence = m_sequence++;
  head.bFlip = m_flip;
  head.bFlags = MakeVideoFlags(f.key != 0, m_codec, kVideoSizeCodeExplicit);
  head.wReserved = 0;
  head.wWidth = static_cast<WORD>(width);
  head.wHeight = static_cast<WORD>(height);
  // Written after Compress, which decides the key flag; the space in front of the payload was left
  // free for it, so header and picture are contiguous.
  WriteVideoFrameHead(head, frame, m_headerLength);
  if (f.outputLength == 0) return;
  const DWORD frameLength = static_cast<DWORD>(m_headerLength) + f.outputLength;
  if (frameLength > kCapEncMaxSendFrame) HandleOversizeLocked(frameLength, f.key != 0);
  if (!m_callback) return;
  {
    std::lock_guard<std::mutex> s(m_statsLock);
    ++m_stats.delivered;
  }
  // Nothing may use the encoder state after this call: a SetParam made inside the callback can
  // replace m_encoder and m_headerLength.
  m_callback(m_user, frame, frameLength, f.key ? 1 : 0);
}
