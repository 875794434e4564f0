// TMeetingPlayer: the player windows as the engine's record sink. A hidden child of the host
// window (id 10011) that owns the video frame (renderers and the whiteboard replay frame) and the
// audio player, and turns each record the parser thread hands it into sound, pictures and layout.
// The parser thread never waits for the user-interface thread: what must happen there is posted.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "player_audio.h"
#include "player_sink.h"
#include "ui.h"
#include "video_frm.h"

class CLogWriter;
class IReplayFiles;

inline constexpr UINT kMeetingPlayerId = 10011;

class TMeetingPlayer : public CWnd {
 public:
  TMeetingPlayer(IPlayerMedia& media, IReplayFiles* files, CLogWriter* log, PlayerWindowsVariant variant);
  ~TMeetingPlayer() override;

  // Makes the video frame in the host and starts the audio player; false when either fails.
  BOOL Create(CWnd* host);
  void Stop();
  void SetWindowRect(const RECT& rect);
  void ResetLayout();
  // Playing faster than real time: each video frame first waits (a bounded time) for room in its
  // renderer's queue, so that every frame is decoded, in time order, instead of being dropped.
  void SetPaceRenderers(bool on) { m_paceRenderers = on; }

  BOOL OnAudioRecord(const uint8_t* body, uint32_t length);
  BOOL OnVideoRecord(const uint8_t* body, uint32_t length);
  BOOL OnBoardRecord(const uint8_t* body, uint32_t length);
  BOOL OnCommandRecord(const uint8_t* body, uint32_t length);

  TVideoFrm* GetVideoFrame() const { return m_videoFrm.get(); }
  CPlayerAudio* GetAudio() const { return m_audio.get(); }
  int ShowVideo() const { return m_showVideo; }
  int ShowBoard() const { return m_showBoard; }
  int ShowChat() const { return m_showChat; }
  int FullVideo() const { return m_fullVideo; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void PostRelayout();

  IPlayerMedia& m_media;
  IReplayFiles* m_files;
  CLogWriter* m_log;
  PlayerWindowsVariant m_variant;
  std::atomic<int> m_showVideo{1}, m_showBoard{1}, m_showChat{1}, m_fullVideo{0};
  std::unique_ptr<CPlayerAudio> m_audio;
  CWnd* m_host = nullptr;
  std::mutex m_rectLock;
  RECT m_area;
  std::unique_ptr<TVideoFrm> m_videoFrm;
  std::atomic<bool> m_relayoutPending{false};
  std::atomic<bool> m_paceRenderers{false};
};

// The player windows behind the engine's sink interface: steps 6 to 8 of starting to play (the
// player window in the host, overlay off, TMeetingPlayer::Create) and the teardown.
class CPlayerWindowSink : public IPlayerSink {
 public:
  CPlayerWindowSink(IPlayerMedia& media, IReplayFiles* files, CLogWriter* log, PlayerWindowsVariant variant);
  ~CPlayerWindowSink() override;

  // False when the host is not a window of this process's window layer, or a window fails.
  bool Create(HWND host) override;
  void Stop() override;
  void SetWindowRect(const RECT& rect) override;
  void Reset() override;
  bool OnRecord(uint32_t kind, uint32_t time, const uint8_t* body, uint32_t length) override;
  // Destroys the player window (on the user-interface thread, after the parser has ended).
  void Destroy();

  TMeetingPlayer* Player() { return m_player.get(); }

 private:
  IPlayerMedia& m_media;
  std::unique_ptr<TMeetingPlayer> m_player;
  std::atomic<bool> m_created{false};
};
