/*
 * Builds a complete far, near, echo and microphone recording first, then plays it through the
 * canceller in frames of 20 ms. Separate read positions for far and near let the loop carry out
 * the canceller's drop requests as a live caller would. Echo and residual power are summed frame
 * by frame and turned into one ERLE figure per second. The canceller must already be initialised
 * for the scenario's rate, and its block size must divide the frame.
 */
#include "echo_scenario.h"

#include <cmath>
#include <limits>

#include "aec_core.h"
#include "echo_path.h"
#include "far_aligner.h"

ScenarioResult RunEchoScenario(const EchoScenario& s, CAecCore& aec, const std::function<void(int, double)>& onSecond) {
  const int frame = s.rate / 50;
  const int block = aec.BlockSamples();
  // Cut to whole frames: 1.01 s at 16000 Hz is 16160 samples and becomes 16000.
  const size_t total = size_t(s.seconds * s.rate) / frame * frame;
  // Far drops consume the far stream faster: keep a margin.
  const size_t farTotal = total + size_t(4 * s.rate);
  std::vector<int16_t> far = WhiteNoise(farTotal, s.farRms, s.seed);

  ScenarioResult r;
  r.near.assign(total, 0);
  if (s.nearPeak > 0.0) {
    std::vector<int16_t> speech = SpeechLike(total, s.rate, s.nearPeak, s.seed + 7);
    for (size_t i = size_t(s.nearFromSec * s.rate); i < total && i < size_t(s.nearToSec * s.rate); ++i)
      r.near[i] = speech[i];
  }
  CEchoPath path(ExponentialRoomResponse(s.rate, s.rirMs, s.seed + 1), int(s.delayMs * s.rate / 1000.0), s.echoGain,
                 s.noiseRms, s.seed + 2);
  std::vector<float> echo(total);
  // A negative time means no change: change equals total and the second part is skipped.
  const size_t change = s.pathChangeSec >= 0.0 ? size_t(s.pathChangeSec * s.rate) : total;
  path.Process(far.data(), echo.data(), std::min(change, total));
  if (change < total) {
    std::vector<float> response = ExponentialRoomResponse(s.rate, s.rirMs, s.seed + 3);
    // Leading zeros in the response add to the path's own delay; 5 ms at 16000 Hz is 80 zeros.
    response.insert(response.begin(), size_t(s.changeDelayMs * s.rate / 1000.0), 0.0f);
    path.SetResponse(std::move(response));
    path.Process(far.data() + change, echo.data() + change, total - change);
  }
  r.mic.resize(total);
  for (size_t i = 0; i < total; ++i) r.mic[i] = Saturate16(echo[i] + r.near[i]);
  r.out.assign(total, 0);

  CFarAligner aligner;
  if (s.align) {
    const size_t stretch = std::min(total, size_t(s.estimateSeconds * s.rate));
    // Looks at the opening stretch before any frame is processed, so the far delay stays fixed for
    // the whole run.
    r.bulkEstimate = EstimateBulkDelay(far.data(), r.mic.data(), stretch, s.rate, aligner.MaxDelay() / 2);
    aligner.SetDelay(AlignmentFromEstimate(r.bulkEstimate, s.rate, s.alignMarginMs));
    r.alignedDelay = aligner.Delay();
  }
  std::vector<int16_t> aligned(frame);
  if (s.controlInterval > 0) aec.SetControlInterval(s.controlInterval);
  size_t farPos = 0;
  double echoPower = 0.0, residualPower = 0.0;
  bool nearInSecond = false;
  int second = 0;
  for (size_t nearPos = 0; nearPos + frame <= total; nearPos += frame) {
    const int16_t* y = r.mic.data() + nearPos;
    int16_t* out = r.out.data() + nearPos;
    if (farPos + frame > farTotal) break;
    aligner.Process(far.data() + farPos, aligned.data(), frame);
    for (int b = 0; b < frame; b += block) aec.Process(aligned.data() + b, y + b, out + b, block);
    farPos += frame;
    const int req = aec.GetSyncRequest();
    if (req != 0) {
      int stage = -1;
      aec.GetDelayEstimate(&stage, nullptr);
      r.actions.push_back({double(nearPos + frame) / s.rate, stage, req, aec.DelayOffset()});
    }
    for (int i = 0; i < frame; ++i) {
      echoPower += double(echo[nearPos + i]) * echo[nearPos + i];
      // Near speech is taken off first, so it does not count as leftover echo.
      const double res = double(out[i]) - r.near[nearPos + i];
      residualPower += res * res;
      nearInSecond = nearInSecond || r.near[nearPos + i] != 0;
    }
    if (req < 0) {
      // Far moves two frames while near moves one, shifting the reference by 20 ms against the
      // microphone.
      farPos += frame;  // the far frame leaves the queue unprocessed
      ++r.dropsFar;
    } else if (req > 0 && nearPos + 2 * frame <= total) {
      // Far stands still for this frame. The condition above ensures that the frame exists, and it
      // stays out of both power sums, which were updated before the move.
      nearPos += frame;  // the next near frame is passed on uncleaned
      for (int i = 0; i < frame; ++i) r.out[nearPos + i] = r.mic[nearPos + i];
      ++r.dropsNear;
    }
    // True when the next frame starts in another second, or when there is none. At 16000 Hz the
    // frame at 15680 ends at 16000 and closes second 0.
    if ((nearPos + frame) / s.rate != size_t(second) || nearPos + 2 * frame > total) {
      // The small terms keep the ratio defined in silence, giving 0 dB. An echo power 100 times
      // the residual gives 20 dB.
      double erle = nearInSecond ? std::numeric_limits<double>::quiet_NaN()
                                 : 10.0 * std::log10((echoPower + 1e-9) / (residualPower + 1e-9));
      r.erlePerSecond.push_back(erle);
      if (onSecond) onSecond(second, erle);
      echoPower = residualPower = 0.0;
      nearInSecond = false;
      second = int((nearPos + frame) / s.rate);
    }
  }
  r.finalOffset = aec.DelayOffset();
  return r;
}
