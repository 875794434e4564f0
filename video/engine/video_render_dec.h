// CVideoRenderDec: one stream of compressed video frames turned into pictures in one window. Write
// (any thread) drops each frame into a small buffer queue without waiting; the renderer's own thread
// takes them in arrival order, keeps a short list of frames that came too early, builds a display
// and a decoder whenever the stream's codec or size changes, decodes to 32-bit RGB and draws. It
// counts what it receives and reports it once a second, hands every frame that reaches decoding to
// a record tap, redraws its last picture on request and saves it as a still picture.
#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "buffer_queue.h"
#include "picture_pool.h"
#include "vidcore.h"
#include "video_codec.h"
#include "video_display.h"
#include "win32_time.h"
#include "worker_thread.h"

class CVideoRenderDec : public CBufferQueue {
 public:
  static constexpr DWORD kQueueBuffers = 10;
  static constexpr DWORD kQueueBufferBytes = 102400;
  static constexpr size_t kMaxPending = 6;

  // clock: statistics time (null: the system clock); host: the windows (null: the process's).
  explicit CVideoRenderDec(IClock* clock = nullptr, IVideoWindowHost* host = nullptr);
  ~CVideoRenderDec() override;

  // Queues a copy of the frame, or drops it when no buffer is free. Never waits.
  void Write(const BYTE* frame, DWORD length);
  // 1 when the frame was decoded (and drawn when drawing is on), 0 when refused.
  int RealDraw(const BYTE* frame, DWORD length);
  // Binds the window and starts the thread; nothing when it is not a window.
  void SetWindow(HWND window);
  void SetWindowPos(const RECT& rect);
  void SetText(const char* text);
  void EnableRender(int on);
  void SetNotify(HWND window, UINT message, DWORD_PTR param);
  // After SetRecord returns, the previous callback is no longer called.
  void SetRecord(int on, void* user, VideoRecordCallback callback);
  void SetPostProc(int on) { m_postProc.store(on); }
  int GetPostProc() const { return m_postProc.load(); }
  void OnEraseBk();
  int SavePicture(const char* path);
  // Stops and joins the thread, frees display and decoder. Safe to call more than once.
  void Destroy();

  WORD GetWidth() const { return m_width.load(); }
  WORD GetHeight() const { return m_height.load(); }
  // Frames Write found no free buffer for, and frames whose header the thread refused.
  DWORD GetDroppedCount() const { return m_dropped.load(); }
  DWORD GetRefusedCount() const { return m_refused.load(); }
  // Frames the thread has finished with (drawn, kept or dropped), and the sequence numbers of the
  // frames it keeps for later, in list order.
  DWORD GetProcessedCount() const { return m_processed.load(); }
  std::vector<DWORD> GetPendingSequences();

 private:
  class CRenderThread : public CWorkerThread {
   public:
    explicit CRenderThread(CVideoRenderDec* owner) : CWorkerThread("Video Render Thread"), m_owner(owner) {}

   protected:
    DWORD Run() override { return m_owner->Run(); }

   private:
    CVideoRenderDec* m_owner;
  };
  struct PendingFrame {
    DWORD sequence;
    std::vector<BYTE> bytes;
  };

  DWORD Run();
  void UpdateStatistics(DWORD length);
  void Notify(LPARAM value);

  IClock* m_clock;
  IVideoWindowHost* m_host;
  CRenderThread m_thread{this};
  std::atomic<int> m_postProc{1};

  std::mutex m_notifyLock;  // notify target and statistics; a post is made under it
  HWND m_notifyWindow = nullptr;
  UINT m_notifyMessage = 0;
  DWORD_PTR m_notifyParam = 0;
  DWORD m_statStart = 0;
  double m_statBytes = 0;
  DWORD m_statFrames = 0;

  std::recursive_mutex m_recordLock;  // the record tap runs under it
  int m_record = 0;
  void* m_recordUser = nullptr;
  VideoRecordCallback m_recordCallback = nullptr;

  std::recursive_mutex m_drawLock;   // taken before the codec lock
  std::recursive_mutex m_codecLock;
  HWND m_window = nullptr;
  CVideoDisplay m_display;
  CVideoDecoder* m_decoder = nullptr;
  CPicturePool m_pictures;
  std::shared_ptr<BYTE> m_output;  // the last decoded picture; never written again (a layer may show it)
  size_t m_outputBytes = 0;
  VIDEO_BITMAP_FORMAT m_outputFormat;
  BYTE m_curHead[12] = {};
  BYTE m_prevHead[12] = {};
  std::atomic<WORD> m_width{0};
  std::atomic<WORD> m_height{0};
  RECT m_target = {0, 0, 1, 1};
  std::atomic<int> m_render{1};
  char m_stillPath[260] = {};
  WORD m_curExplicitW = 0, m_curExplicitH = 0, m_prevExplicitW = 0, m_prevExplicitH = 0;
  DWORD m_lastSequence = 0;
  bool m_sequenceSeen = false;  // a frame has passed the sequence test
  bool m_hasPicture = false;    // the output buffer holds a decoded picture
  int m_pictureTopFirst = 0;    // its rows run top first (bFlip of its frame)

  std::mutex m_pendingLock;  // the list is the thread's; the lock lets tests count it
  std::list<PendingFrame> m_pending;

  std::atomic<DWORD> m_dropped{0};
  std::atomic<DWORD> m_refused{0};
  std::atomic<DWORD> m_processed{0};
};
