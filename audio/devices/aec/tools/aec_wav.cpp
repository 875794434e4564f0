// Cancels the echo of far.wav in mic.wav (16-bit mono, 16000 or 8000 Hz) and writes out.wav.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "program_usage.h"
#include "aec_core.h"
#include "bulk_delay_follower.h"
#include "delay_estimator.h"
#include "far_aligner.h"
#include "wav_file.h"

constexpr const char* kUsage =
    "usage: aec_wav far.wav mic.wav out.wav\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {"--help"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  WavData farWav, micWav;
  std::string error;
  // The second file is read only if the first succeeded, so error describes the file that failed.
  if (!ReadWav(argv[1], farWav, &error) || !ReadWav(argv[2], micWav, &error)) {
    std::fprintf(stderr, "aec_wav: %s\n", error.c_str());
    return 1;
  }
  if (farWav.channels != 1 || micWav.channels != 1) {
    std::fprintf(stderr, "aec_wav: both files must be mono\n");
    return 1;
  }
  std::vector<int16_t>& far = farWav.samples;
  std::vector<int16_t>& mic = micWav.samples;
  const int farRate = int(farWav.rate), micRate = int(micWav.rate);
  // One index walks both signals below, so sample i must mean the same instant in each.
  if (farRate != micRate) {
    std::fprintf(stderr, "aec_wav: the two files have different rates (%d, %d)\n", farRate, micRate);
    return 1;
  }
  CAecCore aec;
  if (!aec.Init(micRate, 2.0f, 128)) {
    std::fprintf(stderr, "aec_wav: rate %d is not supported (8000 or 16000)\n", micRate);
    return 1;
  }
  const int n = aec.BlockSamples();
  // Silence pads a short far signal to the microphone's length, which keeps far.data() + i valid
  // in every block. A longer far signal is simply not read to its end.
  far.resize(std::max(far.size(), mic.size()), 0);
  // The sound path of a recording may put far more delay between far and echo than the canceller
  // reaches, and it may move: the far signal is held back by the bulk delay followed while it runs.
  CFarAligner aligner;
  CDelayEstimator bulk(micRate, micRate / 2);  // up to 500 ms
  CBulkDelayFollower follower(aligner, micRate, 10.0);
  follower.TryMovesBeside(aec);
  // Only whole blocks are processed: with blocks of 128, a recording of 1000 samples yields 896
  // and the last 104 are left out.
  std::vector<int16_t> out(mic.size() / n * n);
  std::vector<int16_t> aligned(n);
  for (size_t i = 0; i + n <= mic.size(); i += n) {
    // The estimator sees the far signal before alignment, so it measures the whole bulk delay,
    // whatever the aligner is holding back at the time.
    const bool changed = bulk.Process(far.data() + i, mic.data() + i, n);
    // Taken before Follow, which may move the aligner; the message below uses it to tell a plain
    // restart from a new delay.
    const int before = aligner.Delay();
    const bool restart = follower.Follow(bulk.Estimate());
    if (restart) aec.Subbands()->Restart();  // its filters no longer match the reference
    if (changed || restart) {
      const char* what = !restart ? " (kept)" : aligner.Delay() == before ? " (canceller restarted)" : "";
      std::printf("at %.2f s bulk delay %.1f ms: far signal held back %.1f ms%s\n", double(i) / micRate,
                  bulk.Estimate() * 1000.0 / micRate, aligner.Delay() * 1000.0 / micRate, what);
    }
    // Comes after Follow, so a new delay and the restarted canceller take effect in the same
    // block.
    aligner.Process(far.data() + i, aligned.data(), n);
    aec.Process(aligned.data(), mic.data() + i, out.data() + i, n);
    // Needs the finished output along with the reference that produced it, so it follows
    // aec.Process. A takeover is timed at the end of the block, hence i + n.
    if (follower.Observe(aligned.data(), mic.data() + i, out.data() + i, n))
      std::printf("at %.2f s the canceller tried beside took over: far signal held back %.1f ms\n",
                  double(i + n) / micRate, aligner.Delay() * 1000.0 / micRate);
    // The request is only reported. No frame is dropped here, as the aligner and follower handle
    // delay in this tool.
    int req = aec.GetSyncRequest();
    if (req) std::printf("at %.2f s the canceller asks to drop a %s frame\n", double(i) / micRate, req < 0 ? "far" : "near");
  }
  if (bulk.Estimate() < 0) std::printf("no bulk delay stood out: far signal used as it is\n");
  WavData outWav;
  outWav.rate = micWav.rate;
  outWav.samples = std::move(out);
  if (!WriteWav(argv[3], outWav)) {
    std::fprintf(stderr, "aec_wav: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
