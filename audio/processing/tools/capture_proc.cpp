// capture_proc in.wav out.payloads --format 6 --fec 3 --ns 2 --agc 1 --vad on: runs a 16 kHz
// mono WAV through the capture processer frame by frame and writes every payload as a record
// (u32 frame number, u16 length, payload bytes; little endian). Prints the payload sizes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program_usage.h"
#include "audio_processer.h"
#include "sndworks_glue.h"
#include "wav_file.h"

// Checks the options, input and format before any output exists, sets one processer up through
// numbered parameters, then pushes the samples through it in 320-sample steps. A step may give a
// payload, which goes to the file behind its record header, or none, which is only counted. A
// frame that fails is reported and skipped without ending the run.
constexpr const char* kUsage =
    "usage: capture_proc in.wav out.payloads --format N [--fec 0..5] [--ns 0..4] [--agc 0..3] [--vad on|off]\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {"--agc", "--fec", "--format", "--help", "--ns", "--vad"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int format = 6, fec = 0, ns = 0, agc = 0, vad = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--format") format = std::atoi(v);
    else if (a == "--fec") fec = std::atoi(v);
    else if (a == "--ns") ns = std::atoi(v);
    else if (a == "--agc") agc = std::atoi(v);
    else if (a == "--vad") vad = std::strcmp(v, "on") == 0;
    else {
      std::fprintf(stderr, "capture_proc: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  RegisterBuiltInCoders();
  WavData in;
  std::string error;
  if (!ReadWav(argv[1], in, &error)) {
    std::fprintf(stderr, "capture_proc: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (in.channels != 1 || in.rate != 16000) {
    std::fprintf(stderr, "capture_proc: input must be 16000 Hz mono (use resample_wav)\n");
    return 1;
  }
  AudioProcesser p;
  p.Init(MakePcmFormat(16000));
  // The format must open or the run ends, whereas a refused FEC type below only draws a warning
  // and the run goes on.
  if (!p.SetParam(10, format)) {
    std::fprintf(stderr, "capture_proc: format %d cannot be opened here\n", format);
    return 1;
  }
  if (!p.SetParam(7, fec)) std::fprintf(stderr, "capture_proc: FEC type %d could not be set up; sending plain frames\n", fec);
  p.SetParam(1, ns);
  p.SetParam(3, agc);
  p.SetParam(2, vad);
  // Opened only after the input and format have passed, because "wb" empties an existing file; the
  // deleter closes it on every later return.
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(argv[2], "wb"), &std::fclose);
  if (!out) {
    std::fprintf(stderr, "capture_proc: cannot write %s\n", argv[2]);
    return 1;
  }
  std::vector<uint8_t> payload(4096);
  std::map<uint32_t, int> sizes;
  int frames = 0, payloads = 0;
  // One step is 640 bytes, or 20 ms at 16 kHz, and a shorter tail is dropped: 1000 samples give 3
  // frames. Both continue statements still advance the frame number, so the numbers in the records
  // follow the input position and show gaps.
  for (size_t pos = 0; pos + 320 <= in.samples.size(); pos += 320, ++frames) {
    AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(&in.samples[pos]), 640, 0, payload.data(), 4096, 0};
    if (!p.Process(h)) {
      std::fprintf(stderr, "capture_proc: frame %d failed\n", frames);
      continue;
    }
    ++sizes[h.dwPayloadLength];
    if (!h.dwPayloadLength) continue;
    ++payloads;
    // Shifts fix the byte order whatever the host: frame 258 is stored as 02 01 00 00.
    uint8_t rec[6] = {static_cast<uint8_t>(frames), static_cast<uint8_t>(frames >> 8), static_cast<uint8_t>(frames >> 16),
                      static_cast<uint8_t>(frames >> 24), static_cast<uint8_t>(h.dwPayloadLength),
                      static_cast<uint8_t>(h.dwPayloadLength >> 8)};
    std::fwrite(rec, 1, 6, out.get());
    std::fwrite(payload.data(), 1, h.dwPayloadLength, out.get());
  }
  std::printf("%d frames -> %d payloads, head byte 0x%02X\n", frames, payloads, p.GetHeadByte());
  for (const auto& [size, count] : sizes)
    std::printf("  %s %4u bytes: %d frames\n", size ? "payload" : "nothing", size, count);
  return 0;
}
