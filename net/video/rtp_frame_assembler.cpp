/*
 * Turns datagrams into whole payloads and hands them out by sequence number. AddPacket parses a
 * datagram, then files a plain packet directly with InsertReady or passes a fragment to
 * AddFragment, which returns a payload once its last piece is in. TakeFrame empties the front of
 * the same list. The class takes no lock, so the caller keeps these calls on one thread.
 */
#include "rtp_frame_assembler.h"

#include <algorithm>
#include <cstring>

#include "vidlink_log.h"

int CRtpFrameAssembler::AddPacket(const BYTE* data, size_t length, DWORD sourceAddress, WORD sourcePort) {
  if (!m_ready_flag) return kNotReady;
  CRtpPacket packet;
  const RtpParseError e = ParseRtpPacket(data, length, packet);
  if (e != RtpParseError::None) {
    ++m_rejected;
    vidlink::Log().Log(1, "错误接收数据:GetRTPData (%s, %zu bytes)", RtpParseErrorText(e), length);
    return -1;
  }
  // Set after parsing, because ParseRtpPacket replaces the whole CRtpPacket on success and would
  // wipe earlier values.
  packet.sourceAddress = sourceAddress;
  packet.sourcePort = sourcePort;
  if (!packet.extension) {
    InsertReady(std::make_unique<CRtpPacket>(std::move(packet)));
    return 0;
  }
  if (auto whole = AddFragment(packet)) InsertReady(std::move(whole));
  return 0;
}

std::unique_ptr<CRtpPacket> CRtpFrameAssembler::AddFragment(const CRtpPacket& f) {
  Slot* slot = nullptr;
  // At most one slot can match, since a new one is opened only when this search finds none.
  for (Slot& s : m_slots)
    if (s.inUse && s.sequence == f.sequence && s.fragments > 0) slot = &s;
  if (slot == nullptr) {
    for (Slot& s : m_slots)
      if (!s.inUse) {
        slot = &s;
        break;
      }
    if (slot == nullptr) {
      // Evict the frame that started longest ago in sequence order (serial arithmetic).
      slot = &m_slots[0];
      for (Slot& s : m_slots)
        if (SeqBefore(s.sequence, slot->sequence)) slot = &s;
    }
    *slot = Slot{};
    // Sized for the full payload and zeroed, so pieces can land in any order and the SSRC bytes 8
    // to 11 stay 0.
    slot->buffer.assign(kRtpHeaderBytes + f.totalLength, 0);
    // A plain header rebuilt from the fragment: version 2, no extension, M 0.
    slot->buffer[0] = 0x80;
    slot->buffer[1] = f.payloadType & 0x7F;
    slot->buffer[2] = static_cast<BYTE>(f.sequence >> 8);
    slot->buffer[3] = static_cast<BYTE>(f.sequence);
    for (int i = 0; i < 4; ++i) slot->buffer[4 + i] = static_cast<BYTE>(f.timestamp >> (24 - 8 * i));
    slot->inUse = true;
    slot->sequence = f.sequence;
    slot->total = f.totalLength;
    slot->sourceAddress = f.sourceAddress;
    slot->sourcePort = f.sourcePort;
  }
  // The fragment must belong to a payload of the slot's length, and arrive once.
  if (f.totalLength != slot->total || f.fragmentIndex >= 64 || slot->received.test(f.fragmentIndex)) return nullptr;
  slot->received.set(f.fragmentIndex);
  // Piece 2 lands at 12 + 2 * 1400 = 2812. ParseRtpPacket has already checked the piece length
  // against the total, which keeps the copy inside the buffer.
  std::memcpy(slot->buffer.data() + kRtpHeaderBytes + static_cast<size_t>(f.fragmentIndex) * kRtpPieceBytes, f.Payload(),
              f.payloadLength);
  slot->fragments += 1;
  slot->bytes += static_cast<DWORD>(f.payloadLength);
  // Duplicates were turned away above, so the count reaches the total only when each piece is in:
  // 1400 + 1400 + 200 for 3000.
  if (slot->bytes != slot->total) return nullptr;

  auto whole = std::make_unique<CRtpPacket>();
  whole->sourceAddress = f.sourceAddress;
  whole->sourcePort = f.sourcePort;
  whole->sequence = slot->sequence;
  whole->timestamp = f.timestamp;
  whole->payloadType = f.payloadType;
  whole->totalLength = slot->total;
  whole->bytes = std::move(slot->buffer);
  whole->payloadOffset = kRtpHeaderBytes;
  whole->payloadLength = slot->total;
  *slot = Slot{};
  return whole;
}

void CRtpFrameAssembler::InsertReady(std::unique_ptr<CRtpPacket> packet) {
  // Before the first payload with a later sequence number, searching from the end; equal numbers
  // keep their arrival order.
  auto it = m_ready.end();
  while (it != m_ready.begin()) {
    auto prev = std::prev(it);
    // With 65535 and 1 waiting, 0 passes 1 but stops behind 65535, because 65535 - 0 is not below
    // 0x8000.
    if (!SeqBefore(packet->sequence, (*prev)->sequence)) break;
    it = prev;
  }
  m_ready.insert(it, std::move(packet));
  while (m_ready.size() > kMaxReady) m_ready.pop_front();
}

// Does not wait for gaps: the front payload goes out even if an earlier number is still being
// assembled, and that one is delivered later.
std::unique_ptr<CRtpPacket> CRtpFrameAssembler::TakeFrame() {
  if (m_ready.empty()) return nullptr;
  auto p = std::move(m_ready.front());
  m_ready.pop_front();
  return p;
}

int CRtpFrameAssembler::SlotsInUse() const {
  return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.inUse; }));
}
