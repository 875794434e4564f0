// codec_rt --format N in.wav out.wav: encodes a mono WAV at the format's rate block by block,
// decodes every frame again, writes the decoded audio and prints the frame sizes.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "program_usage.h"
#include "audio_codec.h"
#include "codec_format.h"
#include "sndworks_glue.h"
#include "wav_file.h"

// Looks the format up in the codec table, whose row sets the input rate, the block size and the
// block duration for the run. An encoder and a decoder opened for the same format then work in
// lockstep: each block is encoded, decoded at once and appended to the output. The WAV is written
// only after the last block, and the size statistics follow it.
constexpr const char* kUsage =
    "usage: codec_rt --format N in.wav out.wav\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {"--format", "--help"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  if (argc != 5 || std::strcmp(argv[1], "--format") != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  RegisterBuiltInCoders();
  const long id = std::strtol(argv[2], nullptr, 10);
  // The range is checked before the cast, since 256 would otherwise wrap to 0 and select another
  // row.
  const AudioCodecFormat* row = id >= 0 && id < 256 ? FindCodecFormat(static_cast<uint8_t>(id)) : nullptr;
  if (!row) {
    std::fprintf(stderr, "codec_rt: format %ld is not in the table\n", id);
    return 1;
  }
  WavData in;
  std::string error;
  if (!ReadWav(argv[3], in, &error)) {
    std::fprintf(stderr, "codec_rt: %s: %s\n", argv[3], error.c_str());
    return 1;
  }
  if (in.channels != 1 || in.rate != row->codedFormat.nSamplesPerSec) {
    std::fprintf(stderr, "codec_rt: format %ld \"%s\" needs mono input at %u Hz (use resample_wav)\n", id, row->name,
                 row->codedFormat.nSamplesPerSec);
    return 1;
  }
  AudioCodec enc, dec;
  WAVEFORMATEX pcm{};
  if (!enc.OpenById(row->formatId, true, pcm) || !dec.OpenById(row->formatId, false, pcm)) {
    std::fprintf(stderr, "codec_rt: format %ld \"%s\" cannot be opened here\n", id, row->name);
    return 1;
  }
  const uint32_t block = row->pcmBytes;
  // Samples are 16-bit, so a block of 640 bytes is 320 samples; the loop steps in samples while
  // the codec calls take bytes.
  const size_t blockSamples = block / 2;
  WavData out;
  out.rate = in.rate;
  std::map<uint32_t, int> sizes;
  size_t frames = 0, coded = 0;
  std::vector<uint8_t> frame(2048);
  std::vector<short> decoded(blockSamples);
  for (size_t pos = 0; pos + blockSamples <= in.samples.size(); pos += blockSamples, ++frames) {
    const uint32_t n = enc.Encode(reinterpret_cast<const uint8_t*>(&in.samples[pos]), block, frame.data(),
                                  static_cast<uint32_t>(frame.size()));
    ++sizes[n];
    coded += n;
    // An empty encoder result never reaches the decoder. Like a failed decode it yields a block of
    // silence, which keeps the output aligned in time with the input.
    const uint32_t got = n ? dec.Decode(frame.data(), n, decoded.data(), block) : 0;
    if (got == 0) std::fill(decoded.begin(), decoded.end(), 0);
    out.samples.insert(out.samples.end(), decoded.begin(), decoded.begin() + blockSamples);
  }
  if (!WriteWav(argv[4], out)) {
    std::fprintf(stderr, "codec_rt: cannot write %s\n", argv[4]);
    return 1;
  }
  std::printf("format %ld \"%s\": %zu frames of %u PCM bytes (%u ms)\n", id, row->name, frames, block, row->frameMs);
  for (const auto& [size, count] : sizes) std::printf("  frame size %4u bytes: %d frames\n", size, count);
  // Bits per millisecond equal kbit/s: 10 frames of 60 bytes at 20 ms are 4800 bits over 200 ms,
  // or 24 kbit/s. The test avoids dividing by zero when the input is shorter than one block.
  if (frames)
    std::printf("  %.2f kbit/s on average\n", coded * 8.0 / (frames * row->frameMs));
  return 0;
}
