// TVideoFrm: the player's video frame, a child of the host window holding one video engine
// renderer per recorded video id (CPlayVideoRender) and the whiteboard replay frame, laid out in
// one of the video wall's arrangements (ComputeVideoLayout). The renderer array is guarded by the
// frame's lock: the parser thread changes it (commands, frames), the user-interface thread lays
// it out, paints and destroys it. Relayouts (0x464) posted while one is pending are merged.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "player_media.h"
#include "ui.h"
#include "video_layout.h"

class CLogWriter;
class IReplayFiles;
class TWBFrame;
class TVideoFrm;

inline constexpr UINT kMsgVideoRelayout = 0x464;
inline constexpr UINT kMsgPlayerRelayout = 0x465;
// Shows (wParam 1) or hides the whiteboard frame when that differs from its visibility, then lays
// out (the recorded show-whiteboard command, decided on the user-interface thread).
inline constexpr UINT kMsgShowBoard = WM_USER + 0x3A0;
inline constexpr UINT kVideoFrameId = 10010;

struct PlayerWindowsVariant {
  bool boardPlacedByMessage = true;  // post 0x5F6; the older build moves the frame itself
  bool relayoutTimer100 = false;     // the older build: WM_TIMER 100 at the video frame posts 0x464
  bool destroyLogLine = true;        // the older build: no line, and WM_DESTROY destroys the board
  bool stopLogLine = true;           // "void TMeetingPlayer::Stop()"
};

class CPlayVideoRender {
 public:
  CPlayVideoRender(IPlayerMedia& media, uint32_t id, TVideoFrm* owner, HWND window);
  ~CPlayVideoRender();
  CPlayVideoRender(const CPlayVideoRender&) = delete;
  CPlayVideoRender& operator=(const CPlayVideoRender&) = delete;

  uint32_t GetId() const { return m_id; }
  uint32_t GetHandle() const { return m_handle; }
  // Frames written that the engine's renderer has not finished with.
  uint32_t Queued() const;
  bool IsEnabled() const { return m_enabled; }
  const RECT& GetRect() const { return m_rect; }
  // Passes the rectangle to the engine only while enabled and with all coordinates >= 0.
  void SetPos(const RECT& rect);
  void Enable(bool on);
  void Write(uint8_t* frame, uint32_t length);
  void OnEraseBk();

 private:
  IPlayerMedia& m_media;
  uint32_t m_id;
  TVideoFrm* m_owner;
  uint32_t m_handle;
  bool m_enabled = true;
  RECT m_rect;
};

class TVideoFrm : public CWnd {
 public:
  TVideoFrm(IPlayerMedia& media, IReplayFiles* files, CLogWriter* log, PlayerWindowsVariant variant);
  ~TVideoFrm() override;

  // The frame as a visible child of the host (id 10010) with its hidden whiteboard frame.
  BOOL CreateFrame(CWnd* host);
  TWBFrame* GetBoardFrame() const { return m_board.get(); }

  // Operations (any thread; each under the frame's lock).
  void AddVideo(uint32_t id);
  void DelVideo(uint32_t id);
  void MoveToFront(uint32_t id);
  bool SetFullVideo(uint32_t id, bool flag);
  void SwapVideos(uint32_t a, uint32_t b);
  void MoveToBack(uint32_t id);
  void SetSplitCount(int count, bool post);
  bool WriteFrame(uint32_t id, uint8_t* frame, uint32_t length);
  // Frames the first renderer with the id has not finished with; 0 when there is none.
  uint32_t QueuedFrames(uint32_t id);
  void Reset();
  // Lays out on the user-interface thread.
  void Layout();
  // Posts 0x464 unless one is pending already.
  void PostRelayout();

  // What the frame holds, for tools and tests.
  struct RendererState {
    uint32_t id, handle;
    bool enabled;
    RECT rect;
  };
  std::vector<RendererState> Renderers();
  int GetSplitCount();
  bool IsFullMode();
  // The pause after a relayout before the frame is repainted (5 ms; tests set 0).
  void SetRelayoutPause(unsigned ms) { m_relayoutPause = ms; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  using RenderPtr = std::unique_ptr<CPlayVideoRender>;
  std::vector<RenderPtr>::iterator Find(uint32_t id);
  void DestroyRenderers();

  IPlayerMedia& m_media;
  IReplayFiles* m_files;
  CLogWriter* m_log;
  PlayerWindowsVariant m_variant;
  std::unique_ptr<TWBFrame> m_board;
  std::recursive_mutex m_lock;
  std::vector<RenderPtr> m_renderers;
  CPlayVideoRender* m_full = nullptr;
  int m_splitCount = 0;
  std::atomic<bool> m_relayoutPending{false};
  unsigned m_relayoutPause = 5;
};
