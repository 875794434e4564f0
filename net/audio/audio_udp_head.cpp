/*
 * Converts between the audio datagrams' bytes and plain structs, field by field. The builders
 * return finished datagrams, and the parsers check length and type before they read a fixed
 * offset. Offsets in a parser and the order of writes in its builder must change together.
 */
#include "audio_udp_head.h"

#include "byte_order.h"

// Fields are written one at a time because the struct has padding after bType, while the wire form
// is packed: 1 + 4 + 4 + 4 = 13 bytes.
void WriteUdpHead(uint8_t* out, const AUDIO_UDP_HEAD& head) {
  PutU8(out, head.bType);
  PutU32(out + 1, head.dwConferenceId);
  PutU32(out + 5, head.dwUserId);
  PutU32(out + 9, head.dwSequence);
}

// Reading stops at the first field that does not fit, so after false the head may be partly
// filled.
bool ReadUdpHead(const uint8_t* data, size_t length, AUDIO_UDP_HEAD& head) {
  CByteReader r(data, length);
  return r.U8(head.bType) && r.U32(head.dwConferenceId) && r.U32(head.dwUserId) && r.U32(head.dwSequence);
}

std::string BuildKeepAlive(uint32_t conferenceId, uint32_t userId) {
  CByteWriter w;
  w.U8(AUDIO_UDP_KEEPALIVE);
  w.U32(conferenceId);
  w.U32(userId);
  w.U32(0);
  return w.Bytes();
}

std::string BuildLossReport(uint32_t conferenceId, uint32_t userId, uint32_t senderId, uint8_t lossPercent,
                            uint8_t maxLossRun) {
  CByteWriter w;
  w.U8(AUDIO_UDP_LOSS);
  w.U32(conferenceId);
  w.U32(userId);
  w.U32(senderId);
  w.U8(lossPercent);
  w.U8(maxLossRun);
  return w.Bytes();
}

size_t MinReceivedLength(uint8_t type) {
  switch (type) {
    case AUDIO_UDP_KEEPALIVE:
    case AUDIO_UDP_AUDIO:
    case AUDIO_UDP_SUMMARY:
      return AUDIO_UDP_MIN_SIZE;
    case AUDIO_UDP_LOSS:
      return AUDIO_UDP_LOSS_SIZE;
    default:
      return 0;
  }
}

// The payload points into data and is valid only as long as that buffer. Exactly 9 bytes parse as
// true with a payload length of 0.
bool ParseRelayedAudio(const uint8_t* data, size_t length, RelayedAudio& out) {
  if (length < AUDIO_UDP_RELAY_HEAD_SIZE || data[0] != AUDIO_UDP_AUDIO) return false;
  out.senderId = GetU32(data + 1);
  out.sequence = GetU32(data + 5);
  out.payload = data + AUDIO_UDP_RELAY_HEAD_SIZE;
  out.payloadLength = length - AUDIO_UDP_RELAY_HEAD_SIZE;
  return true;
}

bool ParseLossReport(const uint8_t* data, size_t length, ReceivedLossReport& out) {
  if (length < AUDIO_UDP_LOSS_SIZE || data[0] != AUDIO_UDP_LOSS) return false;
  // Bytes 9 to 12, which name the sender reported on, are skipped.
  out.reporterId = GetU32(data + 5);
  out.lossPercent = data[13];
  out.maxLossRun = data[14];
  return true;
}

bool ParseLossSummary(const uint8_t* data, size_t length, LossSummary& out) {
  if (length < AUDIO_UDP_MIN_SIZE || data[0] != AUDIO_UDP_SUMMARY) return false;
  out.maxLossPercent = data[5];
  out.avgLossPercent = data[6];
  out.maxLossRun = data[7];
  out.avgLossRun = data[8];
  return true;
}

std::string BuildLossSummary(uint32_t subjectId, const LossSummary& summary) {
  CByteWriter w;
  w.U8(AUDIO_UDP_SUMMARY);
  w.U32(subjectId);
  w.U8(summary.maxLossPercent);
  w.U8(summary.avgLossPercent);
  w.U8(summary.maxLossRun);
  w.U8(summary.avgLossRun);
  return w.Bytes();
}
