/*
 * Cuts payloads into packets and checks received ones, with the same size arithmetic on both
 * sides: RtpFragmentCount sets the number of pieces for BuildRtpPackets, and ParseRtpPacket
 * recomputes it to verify what a fragment claims. The functions keep no state between calls, so
 * threads can use them at the same time on separate data.
 */
#include "rtp_packet.h"

#include <algorithm>

#include "byte_order.h"  // the extension's own fields are little-endian

namespace {

void PutBe16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
void PutBe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (24 - 8 * i));
}
WORD GetBe16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
DWORD GetBe32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) | p[3];
}
}  // namespace

size_t RtpFragmentCount(size_t length) {
  if (length < 1 || length > kRtpMaxPayload) return 0;
  // 3000 gives 2 + 1 = 3 pieces, 2800 exactly 2, and the maximum of 65536 gives 47.
  return length / kRtpPieceBytes + (length % kRtpPieceBytes ? 1 : 0);
}

const char* RtpParseErrorText(RtpParseError e) {
  switch (e) {
    case RtpParseError::None: return "ok";
    case RtpParseError::BadLength: return "bad length";
    case RtpParseError::BadHeader: return "bad header";
    case RtpParseError::BadExtension: return "bad extension";
    case RtpParseError::BadFragment: return "bad fragment";
  }
  return "?";
}

// Fills a local packet and moves it out at the end, so the caller's packet is unchanged on an
// error.
RtpParseError ParseRtpPacket(const BYTE* data, size_t length, CRtpPacket& packet) {
  if (data == nullptr || length <= kRtpHeaderBytes || length > kRtpMaxDatagram) return RtpParseError::BadLength;
  const BYTE b0 = data[0], b1 = data[1];
  if ((b0 >> 6) != 2 || (b0 & 0x20) || (b0 & 0x0F) || (b1 & 0x80) || (b1 & 0x7F) != kRtpVideoPayloadType)
    return RtpParseError::BadHeader;
  const DWORD ssrc = GetBe32(data + 8);
  if (ssrc != 0) return RtpParseError::BadHeader;
  CRtpPacket p;
  p.extension = (b0 & 0x10) != 0;
  p.payloadType = b1 & 0x7F;
  p.sequence = GetBe16(data + 2);
  p.timestamp = GetBe32(data + 4);
  size_t header = kRtpHeaderBytes;
  if (p.extension) {
    if (length < kRtpHeaderBytes + 4) return RtpParseError::BadExtension;
    p.extensionProfile = GetBe16(data + 12);
    p.extensionLength = GetBe16(data + 14);
    if (p.extensionLength < 2) return RtpParseError::BadExtension;
    header = kRtpHeaderBytes + 4 + 4 * static_cast<size_t>(p.extensionLength);
    // An extension length of 2 words gives 12 + 4 + 8 = 24, the smallest header here. Past this
    // check the datagram is longer than that, so the reads up to byte 23 stay inside it.
    if (header >= length) return length < header ? RtpParseError::BadExtension : RtpParseError::BadLength;
    p.totalLength = GetU32(data + 16);
    p.fragmentCount = GetU16(data + 20);
    p.fragmentIndex = GetU16(data + 22);
  }
  const size_t payload = length - header;
  if (payload < 1 || payload > kRtpMaxReceivedPayload) return RtpParseError::BadLength;
  if (p.extension) {
    const size_t n = RtpFragmentCount(p.totalLength);
    if (n == 0 || p.fragmentIndex >= n || p.fragmentCount != n) return RtpParseError::BadFragment;
    // For a total of 3000, pieces 0 and 1 must hold 1400 bytes and piece 2 the remaining 3000 -
    // 2800 = 200. AddFragment relies on this exact length when it copies and counts bytes.
    const size_t expect = static_cast<size_t>(p.fragmentIndex) + 1 < n ? kRtpPieceBytes : p.totalLength - kRtpPieceBytes * (n - 1);
    if (payload != expect) return RtpParseError::BadFragment;
  }
  p.bytes.assign(data, data + length);
  p.payloadOffset = header;
  p.payloadLength = payload;
  packet = std::move(p);
  return RtpParseError::None;
}

std::vector<std::vector<BYTE>> BuildRtpPackets(const BYTE* payload, size_t length, WORD sequence, DWORD timestamp,
                                               BYTE payloadType, bool marker) {
  std::vector<std::vector<BYTE>> packets;
  const size_t n = RtpFragmentCount(length);
  if (n == 0 || payload == nullptr) return packets;
  // Up to 1400 bytes go out as one plain packet; 1401 bytes become two, both with the extension.
  const bool extension = length > kRtpPieceBytes;
  for (size_t i = 0; i < n; ++i) {
    const size_t piece = i + 1 < n ? kRtpPieceBytes : length - kRtpPieceBytes * (n - 1);
    const size_t header = kRtpHeaderBytes + (extension ? kRtpFragExtBytes : 0);
    std::vector<BYTE> p(header + piece);
    p[0] = static_cast<BYTE>(0x80 | (extension ? 0x10 : 0));
    p[1] = static_cast<BYTE>((marker ? 0x80 : 0) | (payloadType & 0x7F));
    // The pieces of a payload share one sequence number and timestamp: the number identifies the
    // payload, not the packet, and the index tells pieces apart.
    PutBe16(&p[2], sequence);
    PutBe32(&p[4], timestamp);
    PutBe32(&p[8], 0);
    if (extension) {
      PutBe16(&p[12], sequence);
      // Length in 32-bit words after the 4-byte extension head: total, count and index take 8
      // bytes.
      PutBe16(&p[14], 2);
      PutU32(&p[16], static_cast<DWORD>(length));
      PutU16(&p[20], static_cast<WORD>(n));
      PutU16(&p[22], static_cast<WORD>(i));
    }
    std::copy(payload + i * kRtpPieceBytes, payload + i * kRtpPieceBytes + piece, p.begin() + static_cast<ptrdiff_t>(header));
    packets.push_back(std::move(p));
  }
  return packets;
}
