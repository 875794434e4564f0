// Fuzz entry over the datagrams of the audio socket: the length checks by type, the 13-byte head,
// relayed audio, loss reports and the server's loss summary, dispatched as the network channel
// dispatches a received datagram. The input is a list of datagrams, each [length u16 LE][bytes].
#include <cstdint>
#include <string>
#include <vector>

#include "audio_udp_head.h"
#include "byte_order.h"
#include "fuzz_entry.h"

namespace {

void AddDatagram(std::string& out, const std::string& datagram) {
  out.push_back(static_cast<char>(datagram.size() & 0xFF));
  out.push_back(static_cast<char>(datagram.size() >> 8));
  out += datagram;
}

// Relayed audio as the server sends it: type 2, sender id, sequence, then the payload.
std::string RelayedAudioDatagram(uint32_t sender, uint32_t sequence, size_t payloadBytes) {
  CByteWriter w;
  w.U8(AUDIO_UDP_AUDIO);
  w.U32(sender);
  w.U32(sequence);
  w.U8(0x0C);  // payload head: Speex, no FEC
  for (size_t i = 1; i < payloadBytes; ++i) w.U8(static_cast<uint8_t>(i * 7));
  return w.Bytes();
}

// Consumes one parsed value so the reads cannot be left out.
volatile uint32_t g_sink;

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::string mixed;
  AddDatagram(mixed, BuildKeepAlive(7, 3));
  AddDatagram(mixed, RelayedAudioDatagram(5, 100, 71));
  AddDatagram(mixed, BuildLossReport(7, 5, 3, 12, 4));
  LossSummary summary;
  summary.maxLossPercent = 30;
  summary.avgLossPercent = 8;
  summary.maxLossRun = 6;
  summary.avgLossRun = 2;
  AddDatagram(mixed, BuildLossSummary(3, summary));
  std::string audio;
  for (uint32_t s = 0; s < 4; ++s) AddDatagram(audio, RelayedAudioDatagram(5 + s % 2, 200 + s, 19 + s));
  // What a terminal sends: its 13-byte head and a payload.
  std::string sent;
  uint8_t head[AUDIO_UDP_HEAD_SIZE];
  AUDIO_UDP_HEAD h;
  h.bType = AUDIO_UDP_AUDIO;
  h.dwConferenceId = 7;
  h.dwUserId = 3;
  h.dwSequence = 41;
  WriteUdpHead(head, h);
  AddDatagram(sent, std::string(reinterpret_cast<const char*>(head), sizeof head) + std::string(33, '\x11'));
  return {mixed, audio, sent};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    at += 2;
    // A copy of exactly the datagram's size, so a read past its end is caught.
    const std::vector<uint8_t> datagram(data + at, data + at + length);
    at += length;
    const uint8_t* d = datagram.empty() ? nullptr : datagram.data();
    const size_t n = datagram.size();
    AUDIO_UDP_HEAD head;
    if (ReadUdpHead(d, n, head)) g_sink = head.dwSequence;
    const uint8_t type = n > 0 ? d[0] : 0;
    const size_t minimum = n > 0 ? MinReceivedLength(type) : 0;
    if (n < AUDIO_UDP_MIN_SIZE || minimum == 0 || n < minimum) continue;
    switch (type) {
      case AUDIO_UDP_AUDIO: {
        RelayedAudio a;
        if (ParseRelayedAudio(d, n, a) && a.payloadLength > 0)
          g_sink = a.payload[0] + a.payload[a.payloadLength - 1] + a.sequence;
        break;
      }
      case AUDIO_UDP_LOSS: {
        ReceivedLossReport r;
        if (ParseLossReport(d, n, r)) g_sink = r.reporterId + r.lossPercent + r.maxLossRun;
        break;
      }
      case AUDIO_UDP_SUMMARY: {
        LossSummary s;
        if (ParseLossSummary(d, n, s)) g_sink = s.avgLossPercent + s.avgLossRun;
        break;
      }
      default:
        break;
    }
  }
  return 0;
}
