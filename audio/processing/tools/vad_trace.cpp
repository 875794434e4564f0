// vad_trace in.wav: one voice-activity decision per 20 ms frame of a 16 kHz mono WAV.
#include <cstdio>
#include <string>

#include "program_usage.h"
#include "vad_detector.h"
#include "wav_file.h"

// Feeds the samples to a single detector in order, 320 at a time, prints each decision with its
// frame number and start time, and ends with a count of speech frames.
constexpr const char* kUsage = "usage: vad_trace in.wav (16000 Hz mono)\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = WrongArgument(argc, argv, {}, {}, 1); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  if (argc != 2) return UsageError(argv[0], "no WAV file given", kUsage);
  WavData in;
  std::string error;
  if (!ReadWav(argv[1], in, &error)) {
    std::fprintf(stderr, "vad_trace: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (in.rate != 16000 || in.channels != 1) {
    std::fprintf(stderr, "vad_trace: input must be 16000 Hz mono\n");
    return 1;
  }
  CVadDetector vad;
  if (!vad.IsValid()) {
    std::fprintf(stderr, "vad_trace: no detector\n");
    return 1;
  }
  int speech = 0, frames = 0;
  // Only full frames are judged: 1000 samples give 3 decisions and the last 40 samples are left
  // out.
  for (size_t f = 0; (f + 1) * 320 <= in.samples.size(); ++f, ++frames) {
    const int d = vad.Detect(&in.samples[f * 320], 320);
    // Just the value 1 counts as speech; any other result is printed but not added.
    speech += d == 1;
    std::printf("%6zu %8.2f s %d\n", f, f * 0.02, d);
  }
  std::printf("speech in %d of %d frames\n", speech, frames);
  return 0;
}
