// agcans_wav in.wav out.wav --agc 0..3 --ns 0..4
// Runs a 16 kHz (or 8 kHz) mono WAV file through the gain control (preset 1..3, 0 off) and the noise
// suppression (level 1..4, 0 off) in 20 ms frames and prints, once per second, the gain, the speech
// level and noise floor the gain control sees, and the suppressor's noise estimate.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program_usage.h"
#include "agc_ans.h"
#include "wav_file.h"

namespace {

int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: agcans_wav in.wav out.wav --agc 0..3 --ns 0..4\n");
  return 2;
}

// The capture processer's gain-control presets: (target dBFS, minimum gain dB, maximum gain dB).
struct Preset {
  double target, minGain, maxGain;
};
constexpr Preset kPresets[4] = {{0, 0, 0}, {-10, -4, 14}, {-9, -4, 16}, {-8, -4, 18}};

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--agc", "--help", "--ns"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (argc < 3) return Usage();
  int agc = 0;
  int ns = 0;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--agc") == 0 && i + 1 < argc) {
      agc = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--ns") == 0 && i + 1 < argc) {
      ns = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (agc < 0 || agc > 3 || ns < 0 || ns > 4) return Usage();

  WavData wav;
  std::string error;
  if (!ReadWav(argv[1], wav, &error)) {
    std::fprintf(stderr, "agcans_wav: %s\n", error.c_str());
    return 1;
  }
  if (wav.channels != 1 || (wav.rate != 8000 && wav.rate != 16000)) {
    std::fprintf(stderr, "agcans_wav: need mono 8000 or 16000 Hz (got %u Hz, %u channels)\n", wav.rate, wav.channels);
    return 1;
  }
  const int rate = static_cast<int>(wav.rate);
  AgcAns proc(rate, 20, ns > 0, agc > 0);
  if (agc > 0 && !proc.SetAgc(kPresets[agc].target, kPresets[agc].minGain, kPresets[agc].maxGain)) {
    std::fprintf(stderr, "agcans_wav: gain control preset %d refused\n", agc);
    return 1;
  }
  if (ns > 0) proc.init_ans(ns - 1);

  const int n = proc.FrameSamples();
  WavData out;
  out.rate = wav.rate;
  out.channels = 1;
  out.samples.resize(wav.samples.size() / n * n);
  std::printf("%6s %8s %10s %10s %10s %7s\n", "second", "gain dB", "speech dB", "floor dB", "noise dB", "voicing");
  const int framesPerSecond = rate / n;
  for (size_t f = 0; f * n + n <= wav.samples.size(); ++f) {
    if (!proc.Process(&wav.samples[f * n], &out.samples[f * n], n)) {
      std::fprintf(stderr, "agcans_wav: frame %zu refused\n", f);
      return 1;
    }
    if ((f + 1) % framesPerSecond == 0) {
      const AgcStage* a = proc.Agc();
      const NoiseSuppressor* s = proc.Suppressor();
      std::printf("%6zu %8.2f %10.2f %10.2f %10.2f %7.3f\n", (f + 1) / framesPerSecond, agc ? a->GainDb() : 0.0,
                  agc ? a->SpeechLevelDb() : 0.0, agc ? a->NoiseFloorDb() : 0.0, ns ? s->NoiseEstimateDb() : 0.0,
                  agc ? a->LastVoicing() : (ns ? s->LastVoicing() : 0.0));
    }
  }
  if (!WriteWav(argv[2], out)) {
    std::fprintf(stderr, "agcans_wav: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
