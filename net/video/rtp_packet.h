// RTP-style video packets: the 12-byte big-endian header (RFC 3550 layout), this system's
// fragment extension, fragmentation of payloads of 1..65536 bytes into pieces of 1400, and the
// strict reader every received datagram goes through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32_types.h"

inline constexpr size_t kRtpHeaderBytes = 12;
inline constexpr size_t kRtpFragExtBytes = 12;
static_assert(1 + 1 + 2 + 4 + 4 == kRtpHeaderBytes);
static_assert(2 + 2 + 4 + 2 + 2 == kRtpFragExtBytes);
inline constexpr size_t kRtpPieceBytes = 1400;
inline constexpr size_t kRtpMaxPayload = 65536;
inline constexpr size_t kRtpMaxPacketBytes = kRtpHeaderBytes + kRtpFragExtBytes + kRtpPieceBytes;  // 1424
inline constexpr BYTE kRtpVideoPayloadType = 110;
inline constexpr DWORD kRtpTimestampStep = 30;
// Largest datagram a receiver takes, and the payload after the header.
inline constexpr size_t kRtpMaxDatagram = 1499;
inline constexpr size_t kRtpMaxReceivedPayload = 1500;

// VIDEO_RECV_HELLO (8 bytes) and RTP_RESEND_REQ (66 bytes) payloads.
inline constexpr size_t kVideoRecvHelloBytes = 8;
inline constexpr size_t kRtpResendReqBytes = 66;
inline constexpr size_t kRtpResendFlags = 64;
static_assert(4 + 4 == kVideoRecvHelloBytes);
static_assert(2 + kRtpResendFlags == kRtpResendReqBytes);

// Fragments of a payload of `length` bytes (0 for lengths outside 1..65536).
size_t RtpFragmentCount(size_t length);

// One parsed packet or one reassembled payload.
struct CRtpPacket {
  DWORD sourceAddress = 0;  // host byte order
  WORD sourcePort = 0;
  WORD sequence = 0;
  DWORD timestamp = 0;
  DWORD ssrc = 0;
  BYTE payloadType = 0;
  bool marker = false;
  bool extension = false;
  WORD extensionProfile = 0;
  WORD extensionLength = 0;
  DWORD totalLength = 0;
  WORD fragmentCount = 0;
  WORD fragmentIndex = 0;
  std::vector<BYTE> bytes;  // the whole packet (header and payload)
  size_t payloadOffset = 0;
  size_t payloadLength = 0;
  const BYTE* Payload() const { return bytes.data() + payloadOffset; }
};

enum class RtpParseError {
  None,
  BadLength,      // datagram not 13..1499 bytes, or no payload of 1..1500 bytes behind the header
  BadHeader,      // version, padding, CSRC count, M bit, payload type or SSRC
  BadExtension,   // extension length below 2 words or beyond the datagram
  BadFragment,    // total 0 or above 65536, index not below n, count not n, wrong piece length
};
const char* RtpParseErrorText(RtpParseError e);

// Checks and parses one datagram into `packet` (bytes copied).
RtpParseError ParseRtpPacket(const BYTE* data, size_t length, CRtpPacket& packet);

// Builds the packets of one payload (nothing for lengths outside 1..65536).
std::vector<std::vector<BYTE>> BuildRtpPackets(const BYTE* payload, size_t length, WORD sequence, DWORD timestamp,
                                               BYTE payloadType, bool marker);

// Serial-number order of 16-bit sequence numbers: a comes before b.
inline bool SeqBefore(WORD a, WORD b) { return a != b && static_cast<WORD>(b - a) < 0x8000; }
