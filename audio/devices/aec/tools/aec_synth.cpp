// Generates an echo scenario (white-noise far end, exponential room response, bulk delay), runs the
// echo canceller over it and prints the ERLE of every second and each delay-control action.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program_usage.h"
#include "aec_core.h"
#include "echo_scenario.h"
#include "wav_file.h"

static void Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: aec_synth [--delay-ms D] [--rir-ms R] [--seconds S] [--seed N] [--near-peak P]\n"
               "                 [--path-change-sec T] [--change-delay-ms D]\n"
               "                 [--control-blocks B] [--align 1|0] [--out out.wav]\n"
               "--align 1 (the default) holds the far signal back by a start-up estimate of the bulk delay.\n");
}

// Exits with 0 after a run or a request for help, 1 when the canceller or the output file fails,
// and 2 for a bad command line.
int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--align", "--change-delay-ms", "--control-blocks", "--delay-ms", "--help", "--near-peak", "--out", "--path-change-sec", "--rir-ms", "--seconds", "--seed"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  // These replace the scenario's own defaults; alignment in particular is off in EchoScenario but
  // on in this tool.
  EchoScenario s;
  s.delayMs = 30;
  s.seconds = 30;
  s.align = true;
  std::string outPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Options are read in pairs, so a last word with no value after it is refused before its name
    // is looked at.
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const char* v = argv[++i];
    // --near-peak places three seconds of speech from the middle of the run, using the length
    // known at that moment, so --seconds belongs before it: --seconds 20 --near-peak 8000 puts
    // speech at 10 to 13 s.
    if (a == "--delay-ms") s.delayMs = std::atof(v);
    else if (a == "--rir-ms") s.rirMs = std::atof(v);
    else if (a == "--seconds") s.seconds = std::atof(v);
    else if (a == "--seed") s.seed = uint32_t(std::strtoul(v, nullptr, 10));
    else if (a == "--near-peak") { s.nearPeak = std::atof(v); s.nearFromSec = s.seconds / 2; s.nearToSec = s.seconds / 2 + 3; }
    else if (a == "--path-change-sec") s.pathChangeSec = std::atof(v);
    else if (a == "--change-delay-ms") s.changeDelayMs = std::atof(v);
    else if (a == "--control-blocks") s.controlInterval = std::atoi(v);
    else if (a == "--align") s.align = std::atoi(v) != 0;
    else if (a == "--out") outPath = v;
    else {
      Usage();
      return 2;
    }
  }
  // atof yields 0 for text that is no number, so such a length or room response is refused here,
  // whereas a delay of 0 is a valid scenario.
  if (s.seconds <= 0 || s.delayMs < 0 || s.rirMs <= 0) {
    Usage();
    return 2;
  }
  CAecCore aec;
  // The rate must match s.rate, which no option changes from its default of 16000.
  if (!aec.Init(16000, 2.0f, 128)) {
    std::fprintf(stderr, "aec_synth: canceller init failed\n");
    return 1;
  }
  std::printf("delay %.1f ms, room %.1f ms, %.1f s, seed %u\n", s.delayMs, s.rirMs, s.seconds, s.seed);
  size_t shown = 0;
  // The callback prints while the scenario is running. NaN marks a second that held near speech,
  // for which no ERLE is given.
  ScenarioResult r = RunEchoScenario(s, aec, [&](int second, double erle) {
    if (std::isnan(erle))
      std::printf("second %3d  ERLE   (near speech)\n", second);
    else
      std::printf("second %3d  ERLE %6.1f dB\n", second, erle);
  });
  // An estimate of 480 samples prints as 30.0 ms. When no lag stood out the estimate is -1, shown
  // as -1 samples and -0.1 ms.
  if (s.align)
    std::printf("bulk delay estimate %d samples (%.1f ms), far held back %.1f ms\n", r.bulkEstimate,
                r.bulkEstimate * 1000.0 / s.rate, r.alignedDelay * 1000.0 / s.rate);
  // The actions are listed after the run because r is only filled once RunEchoScenario returns.
  for (; shown < r.actions.size(); ++shown) {
    const DelayAction& a = r.actions[shown];
    std::printf("at %7.2f s: estimate %d stages -> %s\n", a.second, a.estimate,
                a.request < 0 ? "drop a far frame" : "drop a near frame");
  }
  std::printf("delay offset %d samples (%.1f ms), far drops %d, near drops %d\n", r.finalOffset,
              r.finalOffset * 1000.0 / s.rate, r.dropsFar, r.dropsNear);
  // The results are already printed by now, so a failed write costs only the sound file and the
  // exit code.
  WavData wav;
  wav.rate = uint32_t(s.rate);
  wav.samples = r.out;
  if (!outPath.empty() && !WriteWav(outPath, wav)) {
    std::fprintf(stderr, "aec_synth: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
