// CRtpSession: vidlink's UDP endpoint for video. One bound socket, a list of destinations, paced
// sending of payloads cut into RTP-style packets, a history of the last five frames sent from which
// resend requests are answered, and the reading and reassembly of received packets.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "rtp_frame_assembler.h"
#include "rtp_packet.h"

class CRtpSession {
 public:
  enum : int {
    RTP_OK = 0,
    RTP_ERR_MEMORY = -1,
    RTP_ERR_SOCKET = -4,
    RTP_ERR_BIND = -5,
    RTP_ERR_NO_DEST = -10,
    RTP_ERR_NO_DATA = -14,
    RTP_ERR_NOT_READY = -20,
    RTP_ERR_NOT_OPEN = -25,
    RTP_ERR_OPEN = -26,
    RTP_ERR_BUFFER = -29,
  };
  static constexpr int kHistoryFrames = 5;
  // Datagrams read in one Poll at the most.
  static constexpr int kMaxReadsPerPoll = 256;

  CRtpSession();
  ~CRtpSession();
  CRtpSession(const CRtpSession&) = delete;
  CRtpSession& operator=(const CRtpSession&) = delete;

  // Binds the first free port from firstPort up on `address` (host order, 0 = any).
  int Create(DWORD firstPort, DWORD address = 0);
  int Close();
  bool IsOpen() const { return m_open; }
  DWORD GetPort() const { return m_port; }

  // Addresses and ports in host byte order.
  int AddDestination(DWORD address, WORD port);
  int DeleteDestination(DWORD address, WORD port);
  void ClearDestinations();
  size_t GetDestinationCount() const;

  // Sends one payload of 1..65536 bytes to every destination (other lengths send nothing).
  int SendFrame(const BYTE* payload, size_t length, BYTE payloadType = kRtpVideoPayloadType, bool marker = false,
                DWORD timestampStep = kRtpTimestampStep);
  // Answers a resend request (a received payload) from the history.
  int Resend(const CRtpPacket& request);
  // Reads what is waiting and reassembles it.
  int Poll();
  // The next complete payload, or null.
  std::unique_ptr<CRtpPacket> TakeFrame() { return m_assembler.TakeFrame(); }

  void SetHistory(bool on) { m_history = on; }
  void SetPacingLevel(DWORD level) { m_pacing = level; }
  // The pause used for pacing and between resent packets (tests record it instead of sleeping).
  void SetSleeper(std::function<void(DWORD)> sleeper) { m_sleep = std::move(sleeper); }
  WORD GetSequence() const { return m_sequence; }
  void SetSequence(WORD sequence) { m_sequence = sequence; }
  DWORD GetTimestamp() const { return m_timestamp; }
  // Sequence numbers of the frames in the history, longest ago first.
  std::vector<WORD> GetHistoryFrames() const;
  // Datagrams dropped by Poll for their length (empty or longer than a packet can be).
  uint64_t GetDroppedDatagrams() const { return m_droppedDatagrams; }
  // Packets and bytes sent again in answer to resend requests.
  uint64_t GetResentPackets() const { return m_resentPackets.load(); }
  uint64_t GetResentBytes() const { return m_resentBytes.load(); }
  const CRtpFrameAssembler& GetAssembler() const { return m_assembler; }

 private:
  struct Destination {
    DWORD address;  // host order
    WORD port;
  };
  struct SentFrame {
    WORD sequence;
    std::vector<std::vector<BYTE>> packets;
  };
  void SendTo(const std::vector<BYTE>& packet, DWORD address, WORD port);

  mutable std::recursive_mutex m_lock;
  bool m_history = false;
  std::deque<SentFrame> m_sent;
  int m_socket = -1;
  DWORD m_port = 0;
  std::list<Destination> m_destinations;
  CRtpFrameAssembler m_assembler;
  std::atomic<bool> m_open{false};
  WORD m_sequence = 0;
  DWORD m_timestamp = 0;
  std::atomic<DWORD> m_pacing{1};  // set from the caller's thread while the owner sends
  std::function<void(DWORD)> m_sleep;
  std::mt19937 m_random;
  uint64_t m_droppedDatagrams = 0;
  std::atomic<uint64_t> m_resentPackets{0}, m_resentBytes{0};
};
