// AUDIO_UDP_HEAD: the head of every datagram on the audio socket, and the fixed datagrams built on
// it. Integers are little-endian; byte 0 is the packet type. Terminals send a 13-byte head
// (type, conference id, own user id, third field); the server sends a 9-byte head for audio.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum : uint8_t {
  AUDIO_UDP_KEEPALIVE = 1,  // keep-alive and its answer
  AUDIO_UDP_AUDIO = 2,      // one audio payload
  AUDIO_UDP_LOSS = 3,       // loss report about one sender
  AUDIO_UDP_SUMMARY = 4,    // server's loss summary about this terminal's audio
};

inline constexpr size_t AUDIO_UDP_HEAD_SIZE = 13;      // terminal to server
inline constexpr size_t AUDIO_UDP_RELAY_HEAD_SIZE = 9; // server to terminal (audio)
inline constexpr size_t AUDIO_UDP_LOSS_SIZE = 15;      // type 3, both directions
inline constexpr size_t AUDIO_UDP_MIN_SIZE = 9;        // shortest datagram the terminal reads
inline constexpr size_t AUDIO_UDP_MAX_DATAGRAM = 4096; // receive buffer

// The 13-byte head a terminal puts before what it sends.
struct AUDIO_UDP_HEAD {
  uint8_t bType = 0;
  uint32_t dwConferenceId = 0;
  uint32_t dwUserId = 0;
  uint32_t dwSequence = 0;  // frame counter for audio, 0 for a keep-alive
};

// Writes the head into 13 bytes at out.
void WriteUdpHead(uint8_t* out, const AUDIO_UDP_HEAD& head);
// Reads a 13-byte head; false when fewer than 13 bytes are given.
bool ReadUdpHead(const uint8_t* data, size_t length, AUDIO_UDP_HEAD& head);

// 13-byte keep-alive: 1, conference id, own user id, 0.
std::string BuildKeepAlive(uint32_t conferenceId, uint32_t userId);
// 15-byte loss report: 3, conference id, own user id, sender id, loss percent, longest loss run.
std::string BuildLossReport(uint32_t conferenceId, uint32_t userId, uint32_t senderId, uint8_t lossPercent,
                            uint8_t maxLossRun);

// Smallest length a received datagram of this type must have; 0 for an unknown type.
size_t MinReceivedLength(uint8_t type);

// A received type-2 datagram: sender, sequence and the payload that follows the 9-byte head.
struct RelayedAudio {
  uint32_t senderId = 0;
  uint32_t sequence = 0;
  const uint8_t* payload = nullptr;
  size_t payloadLength = 0;
};
bool ParseRelayedAudio(const uint8_t* data, size_t length, RelayedAudio& out);

// A received type-3 datagram: a receiver's report about this terminal's audio.
struct ReceivedLossReport {
  uint32_t reporterId = 0;  // u32 at offset 5
  uint8_t lossPercent = 0;  // offset 13
  uint8_t maxLossRun = 0;   // offset 14
};
bool ParseLossReport(const uint8_t* data, size_t length, ReceivedLossReport& out);

// A received type-4 datagram: the server's loss summary.
struct LossSummary {
  uint8_t maxLossPercent = 0;  // offset 5
  uint8_t avgLossPercent = 0;  // offset 6
  uint8_t maxLossRun = 0;      // offset 7
  uint8_t avgLossRun = 0;      // offset 8
};
bool ParseLossSummary(const uint8_t* data, size_t length, LossSummary& out);
// The 9-byte summary as a server sends it (bytes 1..4 carry the subject's user id here).
std::string BuildLossSummary(uint32_t subjectId, const LossSummary& summary);
