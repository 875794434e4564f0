/*
 * Turns the records of a playing file into sound, pictures and window layout. The sink's Create
 * makes the hidden player window, then the video frame and the audio player; from then on OnRecord
 * hands each record to the handler for its kind. Layout changes end in a posted message, which
 * WindowProc answers by placing the frame in the last stored rectangle. Teardown runs through
 * Stop, which removes the frame and the audio player, and Destroy, which then removes the player
 * window.
 */
#include "meeting_player.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "byte_order.h"
#include "log_writer.h"
#include "player_commands.h"
#include "smr_format.h"
#include "twb_frame.h"
#include "ui_app.h"

namespace {
// Paced writes keep fewer frames than this in a renderer's queue (the engine's queue holds ten),
// and wait at most this long for room.
constexpr uint32_t kPaceQueuedFrames = 4;
constexpr int kPaceLimitMs = 1000;
}  // namespace

TMeetingPlayer::TMeetingPlayer(IPlayerMedia& media, IReplayFiles* files, CLogWriter* log, PlayerWindowsVariant variant)
    : m_media(media), m_files(files), m_log(log), m_variant(variant) {}

TMeetingPlayer::~TMeetingPlayer() {
  Stop();
  // Destroys the window only while its handle still maps to this object.
  if (m_hWnd && CWnd::FromHandle(m_hWnd) == this) DestroyWindow();
}

BOOL TMeetingPlayer::Create(CWnd* host) {
  if (!host) return FALSE;
  m_host = host;
  {
    std::lock_guard<std::mutex> lock(m_rectLock);
    host->GetClientRect(&m_area);
  }
  // A repeated Create starts afresh: the earlier frame and audio player are torn down first.
  if (m_videoFrm || m_audio) Stop();
  auto frame = std::make_unique<TVideoFrm>(m_media, m_files, m_log, m_variant);
  if (!frame->CreateFrame(host)) return FALSE;
  m_videoFrm = std::move(frame);
  auto audio = std::make_unique<CPlayerAudio>(m_media, m_log);
  // On this failure the video frame stays in place until the next Stop or Create removes it.
  if (!audio->IsValid()) {
    if (m_log) m_log->Log(1, "the audio player cannot be made\n");
    return FALSE;
  }
  audio->Start();
  // Moving the pointer leaves the object where it is, so the address Start gave to the playback
  // callback stays valid.
  m_audio = std::move(audio);
  PostRelayout();
  return TRUE;
}

void TMeetingPlayer::Stop() {
  // Sink and destructors call Stop more than once; the early return keeps the log line to one for
  // each real teardown.
  if (!m_videoFrm && !m_audio) return;
  if (m_videoFrm) {
    m_videoFrm->DestroyWindow();
    m_videoFrm.reset();
  }
  m_audio.reset();  // stops playback, then destroys the source group
  if (m_log && m_variant.stopLogLine) m_log->Log(1, "void TMeetingPlayer::Stop()");
}

void TMeetingPlayer::PostRelayout() {
  // Requests are merged: while one message waits, further calls return at once, so a burst of
  // commands leads to one relayout.
  if (m_relayoutPending.exchange(true)) return;
  // A failed post must clear the flag, or no later request would ever be posted.
  if (!m_hWnd || !::PostMessage(m_hWnd, kMsgPlayerRelayout, 0, 0)) m_relayoutPending = false;
}

void TMeetingPlayer::SetWindowRect(const RECT& rect) {
  {
    std::lock_guard<std::mutex> lock(m_rectLock);
    m_area = rect;
  }
  PostRelayout();
}

void TMeetingPlayer::ResetLayout() {
  if (m_videoFrm) m_videoFrm->Reset();
  m_showVideo = 1;
  m_showBoard = 1;
  m_showChat = 1;
  m_fullVideo = 0;
  PostRelayout();
}

LRESULT TMeetingPlayer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgPlayerRelayout) {
    // Cleared before the rectangle is read, so a rectangle set during the layout posts a new
    // message instead of being lost.
    m_relayoutPending = false;
    if (m_videoFrm && m_videoFrm->m_hWnd) {
      RECT area;
      {
        // The lock covers only the copy; the window calls below run without it.
        std::lock_guard<std::mutex> lock(m_rectLock);
        area = m_area;
      }
      m_videoFrm->ShowWindow(SW_SHOW);
      m_videoFrm->MoveWindow(&area);
    }
    Invalidate();
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL TMeetingPlayer::OnAudioRecord(const uint8_t* body, uint32_t length) {
  // The body starts with the source id and the sequence number, four bytes each. A record of 168
  // bytes thus carries 160 bytes of sound, and one of 8 or fewer is refused.
  if (!m_audio || !body || length <= 8) return FALSE;
  m_audio->Write(const_cast<uint8_t*>(body + 8), length - 8, GetU32(body), GetU32(body + 4));
  return TRUE;
}

BOOL TMeetingPlayer::OnVideoRecord(const uint8_t* body, uint32_t length) {
  if (!m_videoFrm || !body || length <= 4) return FALSE;
  const uint32_t id = GetU32(body);
  if (m_paceRenderers) {
    // Outside the video frame's lock: the user-interface thread lays out and paints meanwhile. A
    // renderer that takes nothing for a while (it is gone, or stuck) is not waited for longer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPaceLimitMs);
    // With 3 frames queued the new one is written at once; with 4 it waits in steps of 1 ms. When
    // the time is up the frame is written anyway.
    while (m_videoFrm->QueuedFrames(id) >= kPaceQueuedFrames && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_videoFrm->WriteFrame(id, const_cast<uint8_t*>(body + 4), length - 4);
  return TRUE;
}

BOOL TMeetingPlayer::OnBoardRecord(const uint8_t* body, uint32_t length) {
  TWBFrame* board = m_videoFrm ? m_videoFrm->GetBoardFrame() : nullptr;
  if (!board || !body || length == 0) return FALSE;
  board->QueueBlock(body, length);
  return TRUE;
}

BOOL TMeetingPlayer::OnCommandRecord(const uint8_t* body, uint32_t length) {
  PlayerCommand c;
  // A refused command returns FALSE. One whose length does not fit its op returns TRUE and skips
  // the switch, but still asks for a relayout.
  if (!DecodePlayerCommand(body, length, c) || !m_videoFrm || !m_audio) return FALSE;
  TVideoFrm& v = *m_videoFrm;
  if (c.fits) {
    switch (c.op) {
      case smr::kAddVideo: v.AddVideo(c.id); break;
      case smr::kDeleteVideo: v.DelVideo(c.id); break;
      case smr::kMainVideo: v.MoveToFront(c.id); break;
      case smr::kFullVideo:
        // The flag follows only when the video frame accepted the change, so the two agree.
        if (v.SetFullVideo(c.id, c.flag != 0)) m_fullVideo = c.flag;
        break;
      case smr::kSwapVideos: v.SwapVideos(c.id, c.id2); break;
      case smr::kLastVideo: v.MoveToBack(c.id); break;
      // Splitting leaves the video as the only part marked as shown, whatever earlier commands had
      // set.
      case smr::kSplitVideoWindow:
        m_showBoard = 0;
        m_showChat = 0;
        m_showVideo = 1;
        v.SetSplitCount(c.flag, true);
        break;
      case smr::kShowVideoWindow: m_showVideo = c.flag; break;
      case smr::kShowWhiteboardWindow:
        // The frame's visibility decides, on the user-interface thread: command 16 clears the
        // flag without hiding the frame, so the flag alone would leave it on screen.
        m_showBoard = c.flag ? 1 : 0;
        ::PostMessage(v.m_hWnd, kMsgShowBoard, c.flag ? 1 : 0, 0);
        break;
      case smr::kShowChatWindow: m_showChat = c.flag; break;
      case smr::kAddAudioSource: m_audio->AddSource(c.id); break;
      case smr::kDeleteAudioSource: m_audio->RemoveSource(c.id); break;
      default: break;  // op 3 (float) and unknown ops change nothing
    }
  }
  PostRelayout();
  return TRUE;
}

// ---- CPlayerWindowSink ----

CPlayerWindowSink::CPlayerWindowSink(IPlayerMedia& media, IReplayFiles* files, CLogWriter* log,
                                     PlayerWindowsVariant variant)
    : m_media(media), m_player(std::make_unique<TMeetingPlayer>(media, files, log, variant)) {}

CPlayerWindowSink::~CPlayerWindowSink() { Destroy(); }

bool CPlayerWindowSink::Create(HWND host) {
  if (!UiIsInitialized()) return false;
  CWnd* hostWnd = CWnd::FromHandle(host);
  if (!hostWnd) return false;
  // A player window left from an earlier Create is used again.
  if (!m_player->m_hWnd &&
      !m_player->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), hostWnd, kMeetingPlayerId))
    return false;
  m_media.RenderEnableOverlay(0);
  // The window stays hidden because it only receives the relayout messages; the pictures appear in
  // the video frame, which is made in the host.
  m_player->ShowWindow(SW_HIDE);
  if (!m_player->Create(hostWnd)) return false;
  // Set last, so OnRecord refuses records until the windows and the audio player exist.
  m_created = true;
  return true;
}

void CPlayerWindowSink::Stop() {
  // Cleared before the teardown, so records that arrive from here on are refused.
  m_created = false;
  m_player->Stop();
}

void CPlayerWindowSink::Destroy() {
  if (!m_player) return;
  m_player->Stop();
  if (m_player->m_hWnd) m_player->DestroyWindow();
}

void CPlayerWindowSink::SetWindowRect(const RECT& rect) { m_player->SetWindowRect(rect); }

void CPlayerWindowSink::Reset() { m_player->ResetLayout(); }

// A false result refuses the record. Kinds without a case return true, so they do not stop the
// replay.
bool CPlayerWindowSink::OnRecord(uint32_t kind, uint32_t, const uint8_t* body, uint32_t length) {
  if (!m_created) return false;
  switch (kind) {
    case smr::kAudio: return m_player->OnAudioRecord(body, length) != FALSE;
    case smr::kVideo: return m_player->OnVideoRecord(body, length) != FALSE;
    case smr::kWhiteboard: return m_player->OnBoardRecord(body, length) != FALSE;
    case smr::kCommand: return m_player->OnCommandRecord(body, length) != FALSE;
    default: return true;  // chat records are taken and dropped
  }
}
