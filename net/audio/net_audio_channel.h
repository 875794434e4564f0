// CNetAudioChannel: the network audio manager. The audio path of CAudioChannel plus the UDP
// channel to the conference server: a network thread that sends keep-alives, reports the loss of
// every received sender every five seconds, writes received audio into the source group, and
// feeds the loss that receivers report about this terminal's audio to the automatic FEC choice.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio_channel.h"
#include "udp_endpoint.h"
#include "win32_time.h"
#include "worker_thread.h"

// (user value, sender user id, sequence, payload, length)
typedef void (*AudioRecordCallback)(void* user, uint32_t senderId, uint32_t sequence, const unsigned char* payload,
                                    int length);

class CNetAudioChannel : public CWorkerThread, public CAudioChannel {
 public:
  static constexpr uint16_t kBasePort = 10000;
  static constexpr size_t kMaxArrivedSources = 64;  // sources a datagram may create
  static constexpr int kFecTypeParam = 7;
  static constexpr int kFecCountParam = 8;

  explicit CNetAudioChannel(IClock* clock = &CSystemClock::Instance());
  ~CNetAudioChannel() override;

  int Connect(uint32_t conferenceId, uint32_t userId, const char* address, int port);
  int Disconnect();
  void SetSendAudio(int on) { m_sendAudio = on; }
  // Returns once a record callback in progress has returned.
  void SetRecord(int on, AudioRecordCallback callback, void* user);
  int AutoSetFec(int on);
  void ChooseFec(uint8_t lossPercent);

  int WriteSource(uint32_t sourceId, uint32_t sequence, const uint8_t* payload, int length) override;
  int SendFrame(uint8_t* payload, int length) override;

  // The pieces of Connect and of the network thread, for driving the channel by hand.
  int Open(uint32_t conferenceId, uint32_t userId, const char* address, int port);
  void BeginRun();
  void RunOnce();
  void SetBasePort(uint16_t port) { m_basePort = port; }
  void SetBindAddress(uint32_t hostOrderAddress) { m_endpoint.SetBindAddress(hostOrderAddress); }
  uint16_t BoundPort() const { return m_endpoint.BoundPort(); }

  // The chooser's state (read by tests and the peer tool).
  int BadCount() const { return m_badCount; }
  int QuietCount() const { return m_quietCount; }
  int AverageLoss() const { return m_avgLoss; }
  int LastLossFigure() const { return m_lastFigure.load(); }  // -1 before the first

 protected:
  DWORD Run() override;

 private:
  void SendKeepAlive(DWORD now);
  void SendLossReports();
  void HandleDatagram(const UdpPacket& packet, DWORD now);
  void OnLossReport(const uint8_t* data, size_t length, DWORD now);
  void Record(uint32_t senderId, uint32_t sequence, const uint8_t* payload, int length);

  IClock* m_clock;
  uint16_t m_basePort = kBasePort;
  CUdpEndpoint m_endpoint;
  std::mutex m_connectLock;  // Connect and Disconnect

  std::atomic<uint32_t> m_conferenceId{0};
  std::atomic<uint32_t> m_userId{0};
  std::atomic<int> m_sendAudio{0};
  std::atomic<int> m_stop{0};

  // Network thread only.
  DWORD m_keepAliveTime = 0;
  DWORD m_reportTime = 0;
  DWORD m_lastAnswer = 0;
  bool m_haveAnswer = false;  // no answer yet counts as a silent server
  uint16_t m_histogram[50] = {};
  int m_reportCount = 0;
  DWORD m_lastEvaluation = 0;
  bool m_evaluated = false;  // the first report is evaluated at once
  uint32_t m_badDatagrams = 0;

  // FEC chooser (network thread, and AutoSetFec for the flag).
  std::atomic<int> m_autoFec{0};
  std::atomic<int> m_lastFigure{-1};
  int m_quietCount = 0;
  int m_badCount = 0;
  int m_avgLoss = 0;
  int m_fecType = 1;

  std::mutex m_recordLock;  // held while a record callback runs
  std::atomic<int> m_record{0};
  AudioRecordCallback m_recordCallback = nullptr;
  void* m_recordUser = nullptr;
};
