// CVideoManagerS: the one video sender of the process. It drives vidcore's capture encoder for the
// local camera, keeps the local preview and its settings (they survive a capture restart), and
// while sending stamps each coded frame with the own source id and sends it through its RTP session
// (history on), answering resend requests from the fragments it keeps. Three threads meet here:
// the caller's (exports, under the sender lock), vidcore's capture-encode thread (OnFrame: the send
// queue, the record tap and the preview flag) and the send thread "CVideoManagerS" (queue, session).
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "afx_geometry.h"
#include "afx_stringlist.h"
#include "rtp_session.h"
#include "vidcore.h"
#include "video_send_queue.h"
#include "worker_thread.h"

struct VIDLINK_SEND_STATS;

class CVideoManagerS : public CWorkerThread {
 public:
  static constexpr DWORD kQueueBuffers = 18;
  static constexpr DWORD kFirstPort = 10000;
  // How long the send thread waits for a frame before it reads resend requests again.
  static constexpr DWORD kSendWaitMs = 5;
  static constexpr DWORD kRunExitCode = 9090;

  CVideoManagerS();
  ~CVideoManagerS() override;

  // Capture: -1 is the exports' (access check); here 1, or 0 when vidcore refused.
  int StartCapture(int device, int encoder, int rateControl, int kbitRate, int frameRate, int width, int height);
  void StopCapture();
  void ReapplyParam(int width, int height);
  bool HasCapture();

  int StartPreview(void* param, HWND window, UINT message);
  void StopPreview();
  void SetPreviewPos(const RECT& rect);
  void SetRender(int on);
  void SetLocalHwnd(HWND window);
  void DrawText(const char* text, int show);
  void DrawText(const char* text, POINT at, int show);
  void DrawImage(const char* file, IMG_DISPLAYMODE mode, int show);
  void DrawImage(const char* file, POINT at, int show);
  int SavePicture(const char* path);

  int StartSend(DWORD sourceId, const char* address, WORD port);
  void StopSend();
  void DeleteDestination(DWORD address, WORD port);
  bool IsSending() const { return m_sending.load(); }
  DWORD GetSourceId() const { return m_sourceId.load(); }
  DWORD GetLocalPort() const { return m_session.GetPort(); }

  void SetRecord(int on, void* user, VideoRecordCallback callback);
  void SetBitRate(int kbitRate);
  int SetFrameRate(int frameRate);
  void SetNetBandWidth(DWORD level);
  void EnableOverlay(int on);

  // Pass-through calls on the capture encoder (0 or nothing without one).
  void ShowPropertyPage(HWND parent);
  int GetVideoSource(CStringList& names);
  int SetVideoSourceIndex(int index);
  int32_t GetVideoColor(VIDEO_COLOR_PARAM which);
  int SetVideoColor(VIDEO_COLOR_PARAM which, int32_t value);
  VIDEO_STANDAND_PARAM GetVideoStandand();
  int SetVideoStandand(VIDEO_STANDAND_PARAM standard);
  int SetVideoInputType(int32_t type);

  // Stops sending and capture and joins the send thread (the library's unload).
  void Shutdown();

  VIDEO_CAPENC_PARAM GetParam();
  void GetStatistics(VIDLINK_SEND_STATS& stats) const;
  // Whether vidcore's data callback was last switched on (capture encoder present).
  bool IsDataCallbackOn() const { return m_dataCallbackOn.load(); }

  // vidcore's frame callback (user = this object); returns the length.
  static int32_t OnFrame(void* user, unsigned char* frame, uint32_t length, unsigned char key);
  int32_t HandleFrame(const BYTE* frame, DWORD length, bool key);

  // Tests: runs on the send thread before it takes each frame (a test may hold it there).
  void SetBeforeTake(std::function<void()> hook);

 protected:
  DWORD Run() override;

 private:
  static void StoreKbitRate(VIDEO_CAPENC_PARAM& p, int kbitRate);
  static void StoreFrameRate(VIDEO_CAPENC_PARAM& p, int frameRate);
  void ApplyParamLocked();
  void UpdateDataCallback();
  void StopSendLocked();
  void AnswerRequests();

  CVideoSendQueue m_queue{kQueueBuffers};
  CRtpSession m_session;
  std::atomic<bool> m_sending{false};
  std::recursive_mutex m_lock;  // the sender lock
  void* m_capture = nullptr;
  VIDEO_CAPENC_PARAM m_param{};
  std::atomic<DWORD> m_sourceId{0};
  uint32_t m_renderId = 0;
  int m_overlay = 1;
  std::atomic<bool> m_previewActive{false};
  int m_render = 1;
  void* m_previewParam = nullptr;
  HWND m_previewWindow = nullptr;
  UINT m_previewMessage = 0;
  RECT m_previewRect{0, 0, 0, 0};
  int m_labelShow = 0;
  std::string m_labelText;
  bool m_haveLabel = false;
  std::atomic<bool> m_dataCallbackOn{false};

  // The record tap; OnFrame calls it holding m_tapLock, so whoever changes it under the same lock
  // knows no call is running afterwards.
  std::recursive_mutex m_tapLock;
  bool m_recordOn = false;
  void* m_recordUser = nullptr;
  VideoRecordCallback m_recordCallback = nullptr;
  std::atomic<bool> m_recordSwitch{false};

  std::mutex m_hookLock;
  std::function<void()> m_beforeTake;

  std::atomic<uint64_t> m_framesIn{0}, m_framesQueued{0}, m_framesDropped{0}, m_framesFlushed{0},
      m_framesOversized{0}, m_framesSent{0}, m_resendRequests{0};
};
