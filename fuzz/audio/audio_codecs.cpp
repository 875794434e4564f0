// Fuzz entry over the frame decoders (G.722.1, AMR-WB, Speex, G.711 and the copy rows) through
// AudioCodec::Decode, the call the receive path makes for every frame. The first byte picks the
// format id; the rest is a list of frames, each behind a length byte (0: the row's frame size,
// else that many bytes), decoded one after the other by one decoder as a stream would be.
#include <cstdint>
#include <string>
#include <vector>

#include "audio_codec.h"
#include "fuzz_entry.h"
#include "quiet_stderr.h"
#include "sndworks_glue.h"
#include "sndworks_log.h"

namespace {

constexpr uint32_t kWorkBytes = 4096;  // the receive path's decode buffer

void Setup() {
  static const bool done = [] {
    SndworksLog().SetFlags(0);  // bad input is the point here
    RegisterBuiltInCoders();
    return true;
  }();
  (void)done;
}

// A few frames of a tone coded by the row's own encoder, behind the format id.
std::string CodedFrames(uint8_t formatId, int frames) {
  AudioCodec codec;
  WAVEFORMATEX pcmFormat{};
  if (!codec.OpenById(formatId, true, pcmFormat)) return {};
  const AudioCodecFormat* row = codec.GetFormat();
  std::string out(1, static_cast<char>(formatId));
  std::vector<uint8_t> pcm(row->pcmBytes), coded(kWorkBytes);
  for (int f = 0; f < frames; ++f) {
    for (uint32_t i = 0; i + 1 < pcm.size(); i += 2) {
      const int16_t s = static_cast<int16_t>(((i / 2 * (5 + f)) % 160 - 80) * 200);
      pcm[i] = static_cast<uint8_t>(s & 0xFF);
      pcm[i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    const uint32_t n = codec.Encode(pcm.data(), row->pcmBytes, coded.data(), kWorkBytes);
    out.push_back(n == row->codedBytes ? '\0' : static_cast<char>(n));
    out.append(reinterpret_cast<const char*>(coded.data()), n);
  }
  return out;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  Setup();
  std::vector<std::string> seeds;
  for (uint8_t id : {6, 7, 8, 9, 10, 11, 12, 4}) seeds.push_back(CodedFrames(id, 5));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const CQuietStderr quiet;
  if (size < 1) return 0;
  AudioCodec codec;
  WAVEFORMATEX pcmFormat{};
  if (!codec.OpenById(data[0] % 13, false, pcmFormat)) return 0;
  const uint32_t frameBytes = codec.GetFormat()->codedBytes;
  std::vector<short> pcm(kWorkBytes / 2);
  size_t at = 1;
  while (at < size) {
    const size_t wanted = data[at] ? data[at] : frameBytes;
    ++at;
    const size_t length = std::min(wanted, size - at);
    // The frame alone on the heap at its exact size, so a read past its end is caught.
    const std::vector<uint8_t> frame(data + at, data + at + length);
    at += length;
    if (!frame.empty()) codec.Decode(frame.data(), static_cast<uint32_t>(frame.size()), pcm.data(), kWorkBytes);
  }
  codec.Close();
  return 0;
}
