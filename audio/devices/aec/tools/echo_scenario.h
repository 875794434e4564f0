// A synthetic echo scenario run through CAecCore frame by frame, with the caller's side of the
// delay control: a drop request skips one far frame (-1) or passes one near frame uncleaned (+1).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

class CAecCore;

struct EchoScenario {
  int rate = 16000;
  double delayMs = 10.0;       // bulk delay of the echo path
  double rirMs = 100.0;        // room response length (-60 dB)
  double seconds = 10.0;
  uint32_t seed = 1;
  double farRms = 3000.0;      // white-noise far end
  double echoGain = 0.5;
  double noiseRms = 1.0;       // microphone noise
  double nearPeak = 0.0;       // near speech peak, 0 for none
  double nearFromSec = 0.0, nearToSec = 0.0;
  double pathChangeSec = -1.0;  // a new room response from this second on
  double changeDelayMs = 0.0;   // and this much more bulk delay with it
  int controlInterval = 0;      // delay-control reload in blocks, 0 for the canceller's own
  // Hold the far signal back by a start-up estimate of the bulk delay (CFarAligner), as aec_wav does.
  bool align = false;
  double alignMarginMs = 10.0;   // acoustic delay left to the canceller
  double estimateSeconds = 4.0;  // the stretch the estimate looks at
};

struct DelayAction {
  double second;
  int estimate;   // stages
  int request;    // -1, 0, +1
  int offset;     // samples
};

struct ScenarioResult {
  std::vector<double> erlePerSecond;  // NaN for seconds with near speech
  std::vector<DelayAction> actions;
  std::vector<int16_t> near;   // near speech alone, in microphone time
  std::vector<int16_t> mic;
  std::vector<int16_t> out;    // the canceller's output, in microphone time
  int finalOffset = 0;
  int bulkEstimate = -1;  // samples, -1 when not aligned or no lag stood out
  int alignedDelay = 0;   // samples the far signal was held back
  int dropsFar = 0, dropsNear = 0;
};

// Runs the scenario; `onSecond` (may be empty) is called after each second with its ERLE.
ScenarioResult RunEchoScenario(const EchoScenario& s, CAecCore& aec,
                               const std::function<void(int, double)>& onSecond = {});
