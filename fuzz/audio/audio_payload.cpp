// Fuzz entry over the receive path of one remote sender: received payloads (head byte, coded
// frames or FEC blocks) go into an AudioSource as the network channel hands them over, and the
// player reads it back, so the head byte, the FEC block heads, the FEC decoder and the frame
// decoders all see the bytes.
//
// The input is a list of packets, each [control u8][length u16 LE][payload]. The control byte
// gives the sequence step (bits 0-2, minus 2: late, duplicate and lost packets), how many 20 ms
// reads follow (bits 3-4), a one-second clock jump (bit 5) and a net-state query (bit 6).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio_codec.h"
#include "audio_source.h"
#include "fec_encoder.h"
#include "fuzz_entry.h"
#include "payload_format.h"
#include "quiet_stderr.h"
#include "sndworks_glue.h"
#include "sndworks_log.h"
#include "win32_time.h"

namespace {

constexpr uint8_t kNextPacket = 3;         // sequence step +1
constexpr uint32_t kReadBytes = 640;       // 20 ms of 16 kHz mono
constexpr int kMaxReadsPerInput = 400;     // bounds the work of one input

void Setup() {
  static const bool done = [] {
    SndworksLog().SetFlags(0);  // bad input is the point here
    RegisterBuiltInCoders();
    return true;
  }();
  (void)done;
}

std::vector<uint8_t> Tone(uint32_t bytes, int step) {
  std::vector<uint8_t> pcm(bytes);
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    const int16_t s = static_cast<int16_t>(((i / 2 * step) % 200 - 100) * 150);
    pcm[i] = static_cast<uint8_t>(s & 0xFF);
    pcm[i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
  }
  return pcm;
}

void AddPacket(std::string& out, uint8_t control, const std::vector<uint8_t>& payload) {
  out.push_back(static_cast<char>(control));
  out.push_back(static_cast<char>(payload.size() & 0xFF));
  out.push_back(static_cast<char>(payload.size() >> 8));
  out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
}

// Payloads as the capture side sends them: the head byte, then one coded frame, or the data
// block and the parity blocks that the FEC encoder hands out with it. The packet numbered lost
// (if any) is left out, so that the FEC decoder has a block to restore.
std::string Stream(uint8_t formatId, int fecType, int packets, int lost = -1) {
  AudioCodec codec;
  WAVEFORMATEX pcmFormat{};
  if (!codec.OpenById(formatId, true, pcmFormat)) return {};
  const AudioCodecFormat* row = codec.GetFormat();
  const FecType* fec = fecType ? GetFecType(fecType) : nullptr;
  const int frames = fec ? fec->framesPerBlock : 1;
  FecEncoder encoder(fec ? fec->n : 2, fec ? fec->k : 1, frames * row->codedBytes);
  const uint8_t head = MakePayloadHead(formatId, static_cast<uint8_t>(fec ? frames : 0));
  std::string out;
  for (int p = 0; p < packets; ++p) {
    FecBlock block(frames * row->codedBytes);
    uint32_t used = 0;
    for (int f = 0; f < frames; ++f) {
      const auto pcm = Tone(row->pcmBytes, 3 + p + f);
      used += codec.Encode(pcm.data(), row->pcmBytes, block.Data() + used, block.GetCapacity() - kFecHeadBytes - used);
    }
    std::vector<uint8_t> payload;
    payload.reserve(1 + used + (kFecMaxParity + 1) * (used + kFecHeadBytes));
    payload.push_back(head);
    if (!fec) {
      payload.insert(payload.end(), block.Data(), block.Data() + used);
    } else {
      block.SetDataLength(used);
      const FecBlock* data = nullptr;
      const FecBlock* parity[kFecMaxK];
      int parityCount = 0;
      if (!encoder.AddBlock(block, &data, parity, &parityCount)) return {};
      payload.insert(payload.end(), data->Bytes(), data->Bytes() + data->GetWireLength());
      for (int i = 0; i < parityCount; ++i)
        payload.insert(payload.end(), parity[i]->Bytes(), parity[i]->Bytes() + parity[i]->GetWireLength());
    }
    if (p == lost) continue;
    const uint8_t step = static_cast<uint8_t>(p == lost + 1 ? kNextPacket + 1 : kNextPacket);
    AddPacket(out, static_cast<uint8_t>(step | (p % 2 ? 0x08 : 0)), payload);
  }
  return out;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  Setup();
  return {Stream(12, 0, 6),  Stream(6, 0, 6),  Stream(9, 0, 6),  Stream(5, 0, 4),
          Stream(12, 1, 10), Stream(7, 3, 6), Stream(8, 5, 16), Stream(4, 1, 6), Stream(1, 0, 3), Stream(12, 1, 14, 3)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const CQuietStderr quiet;
  CManualClock clock(1000);
  AudioSource source(&clock);
  source.SetFormat(MakePcmFormat(16000));
  std::vector<uint8_t> pcm(kReadBytes);
  char text[512];
  FEC_NET_STATE state{};
  uint32_t sequence = 100;
  int reads = 0;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    at += 3;
    sequence += static_cast<uint32_t>(static_cast<int>(control & 7) - 2);
    clock.Advance(20);
    // The payload alone on the heap at its exact size, so a read past its end is caught.
    const std::vector<uint8_t> payload(data + at, data + at + length);
    at += length;
    source.Write(sequence, payload.empty() ? data + at : payload.data(), static_cast<uint32_t>(payload.size()));
    for (int i = 0; i < ((control >> 3) & 3) && reads < kMaxReadsPerInput; ++i, ++reads) {
      source.Read(pcm.data(), kReadBytes);
      clock.Advance(20);
    }
    if (control & 0x20) clock.Advance(1000);
    if (control & 0x40) source.GetNetState(&state, text);
  }
  for (int i = 0; i < 20 && reads < kMaxReadsPerInput; ++i, ++reads) {
    source.Read(pcm.data(), kReadBytes);
    clock.Advance(20);
  }
  source.GetNetState(&state, text);
  source.Stop();
  return 0;
}
