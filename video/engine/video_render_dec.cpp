/*
 * Queues copies of incoming frames and decodes and draws them on one worker thread. Run parses
 * each buffer and hands it to RealDraw, which checks the sequence number, rebuilds display and
 * decoder on a format change, and decodes. Frames that RealDraw refuses wait in m_pending and are
 * tried again after a later frame is accepted. SetWindow has to be called for anything to be drawn
 * from the queue, since it starts the thread. Locks nest in the order pending, draw, codec, then
 * record or notify.
 */
#include "video_render_dec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap_file.h"
#include "vidcore_log.h"
#include "video_buffer.h"
#include "video_frame_head.h"

namespace {
// A frame longer than this is dropped in Write: no picture the readers accept needs it, and a
// buffer grown to it would stay that large.
constexpr DWORD kMaxFrameBytes = 16u << 20;
// Leaves out the valid and key bits, so 0xCB (key) and 0x8B (non-key) both reduce to 0x0B and
// count as one format.
constexpr BYTE kFormatBits = 0x3F;  // codec bits and size code of bFlags
}  // namespace

CVideoRenderDec::CVideoRenderDec(IClock* clock, IVideoWindowHost* host)
    : CBufferQueue(kQueueBuffers, kQueueBufferBytes),
      m_clock(clock ? clock : &CSystemClock::Instance()),
      m_host(host ? host : GetVideoWindowHost()),
      m_display(m_host) {}

CVideoRenderDec::~CVideoRenderDec() { Destroy(); }

void CVideoRenderDec::Write(const BYTE* frame, DWORD length) {
  if (!frame || length <= kVideoFrameHeadBytes) return;
  // Counted before the drop tests, so the reported rate is what arrived, not what was queued.
  UpdateStatistics(length);
  if (length > kMaxFrameBytes) {
    m_dropped.fetch_add(1);
    return;
  }
  CDataBuffer* buffer = GetFree(0);
  if (!buffer) {
    m_dropped.fetch_add(1);
    return;
  }
  if (!vidbuf::SetData(*buffer, frame, length)) {
    // The buffer has to go back on failure too, or the fixed queue would be one buffer short from
    // then on.
    PutFree(buffer);
    m_dropped.fetch_add(1);
    return;
  }
  PutFull(buffer);
}

void CVideoRenderDec::UpdateStatistics(DWORD length) {
  std::lock_guard<std::mutex> lock(m_notifyLock);
  const DWORD now = m_clock->NowMs();
  if (m_statStart == 0) m_statStart = now;
  m_statBytes += length;
  m_statFrames += 1;
  // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFF00 to 0x00000300 gives 0x400,
  // or 1024 ms.
  const DWORD elapsed = now - m_statStart;
  if (elapsed < 1000) return;
  // Bits per millisecond equal kilobits per second. The rate goes into the high word and the frame
  // count into the low word: 125,000 bytes in 25 frames over 1000 ms give 1000 kbit/s and the
  // value (1000 << 16) + 25.
  const DWORD kbps = static_cast<DWORD>(m_statBytes * 8 / elapsed);
  const LPARAM value = static_cast<LPARAM>(static_cast<DWORD>(m_statFrames + (kbps << 16)));
  if (m_notifyWindow && m_host->IsWindow(m_notifyWindow))
    m_host->PostMessage(m_notifyWindow, m_notifyMessage, m_notifyParam, value);
  m_statStart = now;
  m_statBytes = 0;
  m_statFrames = 0;
}

void CVideoRenderDec::Notify(LPARAM value) {
  std::lock_guard<std::mutex> lock(m_notifyLock);
  if (m_notifyWindow && m_host->IsWindow(m_notifyWindow))
    m_host->PostMessage(m_notifyWindow, m_notifyMessage, m_notifyParam, value);
}

DWORD CVideoRenderDec::Run() {
  DWORD refusedLogged = 0;
  for (;;) {
    CDataBuffer* buffer = GetFull(INFINITE);
    if (!buffer) return 0;
    BYTE* data = buffer->GetData();
    const DWORD length = buffer->GetLength();
    VideoFrameInfo info;
    const VideoFrameError error = ParseVideoFrame(data, length, info);
    if (error != VideoFrameError::None) {
      // Never kept: a frame that cannot be trusted must not push drawable frames out of the list.
      const DWORD n = m_refused.fetch_add(1) + 1;
      // Limits the log under a run of bad frames: counting from zero, refusals 1, 101 and 201 are
      // logged.
      if (n == 1 || n - refusedLogged >= 100) {
        vidcore::Log().Log(1, "renderer: frame of %u bytes dropped: %s (%u so far)", length,
                           VideoFrameErrorText(error), n);
        refusedLogged = n;
      }
      PutFree(buffer);
      m_processed.fetch_add(1);
      continue;
    }
    const DWORD sequence = info.head.dwSequence;
    // A 0 does not only mean that the frame came early; a failed display, decoder or decode also
    // sends the frame to the pending list.
    if (!RealDraw(data, length)) {
      {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // The list is sorted by ascending sequence, so the front entry dropped when it is full is
        // the one with the lowest number.
        if (m_pending.size() >= kMaxPending) m_pending.pop_front();
        auto at = std::find_if(m_pending.begin(), m_pending.end(),
                               [sequence](const PendingFrame& p) { return p.sequence >= sequence; });
        try {
          m_pending.insert(at, PendingFrame{sequence, std::vector<BYTE>(data, data + length)});
        } catch (const std::bad_alloc&) {
          vidcore::Log().Log(1, "renderer: no memory to keep a frame of %u bytes", length);
        }
      }
      PutFree(buffer);
      m_processed.fetch_add(1);
      Sleep(10);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(m_pendingLock);
      if (!m_pending.empty()) {
        // If 10, 12, 13, 11 arrive, 12 and 13 are kept, and once 11 is drawn both follow in order.
        // They stay listed until a later accepted frame or the size limit removes them. The list
        // lock is held while RealDraw takes the draw lock, so code holding the draw lock must not
        // take this one.
        m_pending.remove_if([sequence](const PendingFrame& p) { return p.sequence < sequence; });
        for (PendingFrame& p : m_pending) RealDraw(p.bytes.data(), static_cast<DWORD>(p.bytes.size()));
      }
    }
    PutFree(buffer);
    m_processed.fetch_add(1);
  }
}

int CVideoRenderDec::RealDraw(const BYTE* frame, DWORD length) {
  VideoFrameInfo info;
  if (!frame || ParseVideoFrame(frame, length, info) != VideoFrameError::None) return 0;
  std::lock_guard<std::recursive_mutex> drawLock(m_drawLock);
  std::lock_guard<std::recursive_mutex> codecLock(m_codecLock);
  std::memcpy(m_curHead, frame, sizeof m_curHead);

  // A non-key frame must follow the last accepted number.
  if (!info.key && info.head.dwSequence != m_lastSequence + 1) return 0;
  // Advanced before the display and decoder steps, so a frame that fails further down still lets
  // the next number pass the test above.
  m_lastSequence = info.head.dwSequence;
  m_sequenceSeen = true;
  // All explicit sizes share code 7, so the flags cannot tell 800 x 600 from 1024 x 768; the sides
  // are remembered separately for the comparison.
  if ((info.head.bFlags & kVideoSizeCodeMask) == kVideoSizeCodeExplicit) {
    m_curExplicitW = info.head.wWidth;
    m_curExplicitH = info.head.wHeight;
  }
  const bool sameFormat = (m_curHead[9] & kFormatBits) == (m_prevHead[9] & kFormatBits) &&
                          m_curExplicitW == m_prevExplicitW && m_curExplicitH == m_prevExplicitH;

  if (!sameFormat || !m_display.HasRoutine()) {
    // A new format can only start at a key frame; until one comes, the existing display is left
    // alone.
    if (!info.key) return 0;
    VIDEO_BITMAP_FORMAT requested;  // every field zero but those set here
    requested.bmiHeader.biSize = static_cast<DWORD>(kVideoBitmapFormatBytes);
    requested.bmiHeader.biWidth = info.width;
    requested.bmiHeader.biHeight = info.height;
    requested.bmiHeader.biPlanes = 1;
    requested.bmiHeader.biCompression = FOURCC_I420;
    m_display.Destroy();
    if (!m_display.Create(m_window, requested)) return 0;
    m_display.SetWindowPos(m_target);
    m_width.store(static_cast<WORD>(info.width));
    m_height.store(static_cast<WORD>(info.height));
  }

  // The zeroed m_prevHead looks like codec 0 with size code 0, so for a first frame of that format
  // it is the null decoder that leads to creation.
  if (!sameFormat || !m_decoder) {
    // Stored only after the display step: if Create failed above, the old head remains and the
    // format still counts as changed for the next key frame.
    std::memcpy(m_prevHead, m_curHead, sizeof m_prevHead);
    m_prevExplicitW = m_curExplicitW;
    m_prevExplicitH = m_curExplicitH;
    DestroyVideoDecoder(m_decoder);
    // The old picture no longer matches m_outputFormat, so OnEraseBk and SavePicture must leave it
    // alone until a new decode succeeds.
    m_hasPicture = false;
    m_display.GetFormat(m_outputFormat);
    m_decoder = CreateVideoDecoder(info.codec, m_outputFormat);
    if (!m_decoder) return 0;
    m_outputBytes = m_outputFormat.bmiHeader.biSizeImage;
    Notify(0);
  }

  if (!m_decoder || m_outputBytes == 0) return 0;
  // Every picture is decoded into a buffer of its own: the layer shows the last one where it lies
  // and a paint may still be reading the one before.
  std::shared_ptr<BYTE> next = m_pictures.Take(m_outputBytes);
  if (!next) return 0;
  {
    // The tap gets the whole frame, header included, before decoding and even if decoding then
    // fails. It runs with the draw and codec locks held as well, so a slow callback holds up
    // painting.
    std::lock_guard<std::recursive_mutex> recordLock(m_recordLock);
    if (m_record && m_recordCallback) m_recordCallback(m_recordUser, const_cast<BYTE*>(frame), length);
  }
  VIDEO_CODE_FRAME code;
  code.input = const_cast<BYTE*>(info.payload);
  code.inputLength = static_cast<DWORD>(info.payloadLength);
  code.output = next.get();
  code.outputCapacity = static_cast<DWORD>(m_outputBytes);
  if (DecodeFrame(m_decoder, code) != 1) return 0;
  // Replaced only after a successful decode, so a failed one leaves the previous picture available
  // for repainting.
  m_output = std::move(next);
  m_hasPicture = true;
  m_pictureTopFirst = info.head.bFlip ? 1 : 0;
  // With drawing off, frames are still decoded, which keeps the decoder in step with the stream.
  if (m_render.load()) {
    m_display.SetRowsTopFirst(m_pictureTopFirst);
    try {
      m_display.Draw(m_output.get(), m_output);
    } catch (...) {
      vidcore::Log().Print("CVideoRenderDec::RealDraw Draw Error......\n");
    }
  }
  return 1;
}

void CVideoRenderDec::SetWindow(HWND window) {
  if (!m_host->IsWindow(window)) return;
  // Must precede Start, because Run returns at the first null buffer from the queue.
  vidbuf::ResetQuit(*this);
  {
    std::lock_guard<std::recursive_mutex> lock(m_drawLock);
    // An existing display is not moved to the new window; m_window is used when RealDraw next
    // creates one.
    m_window = window;
    RECT client;
    if (m_host->GetClientRect(window, &client)) m_target = client;
  }
  {
    std::lock_guard<std::mutex> lock(m_notifyLock);
    m_statStart = m_clock->NowMs();
  }
  m_thread.Start();
}

void CVideoRenderDec::SetWindowPos(const RECT& rect) {
  std::lock_guard<std::recursive_mutex> lock(m_drawLock);
  m_target = rect;
  // An empty side is widened to one pixel, so left = right = 10 becomes 10 to 11.
  if (m_target.right == m_target.left) m_target.right = m_target.left + 1;
  if (m_target.bottom == m_target.top) m_target.bottom = m_target.top + 1;
  m_display.SetWindowPos(m_target);
}

void CVideoRenderDec::SetText(const char* text) {
  std::lock_guard<std::recursive_mutex> lock(m_drawLock);
  m_display.SetText(text);
}

void CVideoRenderDec::EnableRender(int on) { m_render.store(on); }

void CVideoRenderDec::SetNotify(HWND window, UINT message, DWORD_PTR param) {
  std::lock_guard<std::mutex> lock(m_notifyLock);
  m_notifyWindow = window;
  m_notifyMessage = message;
  m_notifyParam = param;
}

void CVideoRenderDec::SetRecord(int on, void* user, VideoRecordCallback callback) {
  std::lock_guard<std::recursive_mutex> lock(m_recordLock);
  m_record = on;
  m_recordUser = user;
  m_recordCallback = callback;
}

void CVideoRenderDec::OnEraseBk() {
  std::lock_guard<std::recursive_mutex> lock(m_drawLock);
  if (!m_sequenceSeen || !m_render.load() || !m_hasPicture) return;
  m_display.SetRowsTopFirst(m_pictureTopFirst);
  m_display.Draw(m_output.get(), m_output);
}

// Writes the file at once under the draw lock, so the picture cannot be replaced meanwhile. The
// result is 1 even when nothing was written; a write failure shows only in the log.
int CVideoRenderDec::SavePicture(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(m_drawLock);
  if (path) {
    std::strncpy(m_stillPath, path, sizeof m_stillPath - 1);
    m_stillPath[sizeof m_stillPath - 1] = 0;
  }
  if (path && m_render.load() && m_hasPicture) {
    if (!WriteBitmapFile(m_pictureTopFirst, m_output.get(), m_outputFormat, path))
      vidcore::Log().Log(1, "renderer: still picture %s not written", path);
  }
  return 1;
}

void CVideoRenderDec::Destroy() {
  SetQuit(false);
  // Joined before display and decoder are freed, because Run uses both, and without the draw lock,
  // because RealDraw needs that lock to finish.
  m_thread.Join();
  {
    std::lock_guard<std::recursive_mutex> lock(m_drawLock);
    m_display.Destroy();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_codecLock);
    DestroyVideoDecoder(m_decoder);
  }
}

std::vector<DWORD> CVideoRenderDec::GetPendingSequences() {
  std::lock_guard<std::mutex> lock(m_pendingLock);
  std::vector<DWORD> out;
  for (auto& p : m_pending) out.push_back(p.sequence);
  return out;
}
