// VideoManagerR: receives one remote member's video. It owns a vidcore renderer drawing into the
// member's video window and an RTP session bound from port 10000 up; its thread "VideoManagerR"
// greets the server (at once and every 20 s), reassembles frames, keeps those stamped with the
// member's source id that come from an address given to SendTo, and writes them to the renderer.
// The greeting follows the port the frames come from.
#pragma once
#include <atomic>
#include <mutex>
#include <set>

#include "afx_geometry.h"
#include "rtp_session.h"
#include "vidcore.h"
#include "win32_time.h"
#include "worker_thread.h"

struct VIDLINK_RECV_STATS;

class VideoManagerR : public CWorkerThread {
 public:
  static constexpr DWORD kFirstPort = 10000;
  static constexpr DWORD kGreetingIntervalMs = 20000;
  static constexpr DWORD kPollIntervalMs = 10;
  static constexpr DWORD kRunExitCode = 10013;

  explicit VideoManagerR(IClock* clock = &CSystemClock::Instance());
  ~VideoManagerR() override;

  // Creates the renderer for the window and points its notifications there; false when vidcore
  // refused the renderer.
  bool StartPreview(void* param, HWND window, UINT message);
  int BindLocalPort(DWORD idA, DWORD idB, DWORD expectedSourceId, uint32_t& port);
  int SendTo(const char* address, WORD port);
  void SendHello();
  void StopReceive();
  // Destroys the renderer (after StopReceive).
  void DestroyRenderer();

  uint32_t GetRenderer() const { return m_renderer; }
  DWORD GetLocalPort() const { return m_session.GetPort(); }
  void GetStatistics(VIDLINK_RECV_STATS& stats) const;

 protected:
  DWORD Run() override;

 private:
  void HandlePayload(const CRtpPacket& payload);

  IClock* m_clock;
  CRtpSession m_session;
  uint32_t m_renderer = 0;
  std::atomic<bool> m_stop{false};
  DWORD m_idA = 0, m_idB = 0;
  std::atomic<DWORD> m_expectedSourceId{0};
  // Addresses given to SendTo (host order); frames from anywhere else are refused.
  mutable std::mutex m_allowedLock;
  std::set<DWORD> m_allowed;
  std::atomic<DWORD> m_senderAddress{0};
  std::atomic<WORD> m_senderPort{0};
  std::atomic<uint64_t> m_completed{0}, m_otherId{0}, m_refused{0}, m_greetings{0};
};
