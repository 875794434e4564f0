// CRtpFrameAssembler: turns checked packets into whole payloads. Unfragmented packets are whole at
// once; fragments gather in five slots (the oldest by sequence number is evicted when a sixth frame
// starts). Complete payloads wait in a list ordered by sequence number across the 65535 -> 0 wrap.
#pragma once
#include <array>
#include <bitset>
#include <deque>
#include <memory>
#include <vector>

#include "rtp_packet.h"

class CRtpFrameAssembler {
 public:
  static constexpr int kSlots = 5;
  static constexpr int kNotReady = -20;
  // Complete payloads kept when nobody takes them; the oldest go first.
  static constexpr size_t kMaxReady = 64;

  CRtpFrameAssembler() = default;

  // Checks the datagram and files it; 0, -1 for a datagram that fails the checks (logged), -20 when
  // the assembler is not ready.
  int AddPacket(const BYTE* data, size_t length, DWORD sourceAddress, WORD sourcePort);
  // The next complete payload in sequence order, or null.
  std::unique_ptr<CRtpPacket> TakeFrame();
  size_t ReadyCount() const { return m_ready.size(); }
  void SetReady(bool ready) { m_ready_flag = ready; }
  // Frames in progress (for tests and statistics).
  int SlotsInUse() const;
  // Datagrams refused by the checks so far.
  uint64_t GetRejected() const { return m_rejected; }

 private:
  struct Slot {
    bool inUse = false;
    WORD sequence = 0;
    DWORD total = 0;
    int fragments = 0;
    DWORD bytes = 0;
    DWORD sourceAddress = 0;
    WORD sourcePort = 0;
    std::vector<BYTE> buffer;  // 12-byte header, then the payload
    std::bitset<64> received;
  };

  std::unique_ptr<CRtpPacket> AddFragment(const CRtpPacket& fragment);
  void InsertReady(std::unique_ptr<CRtpPacket> packet);

  bool m_ready_flag = true;
  std::array<Slot, kSlots> m_slots;
  std::deque<std::unique_ptr<CRtpPacket>> m_ready;
  uint64_t m_rejected = 0;
};
