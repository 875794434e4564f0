// The echo canceller against speexdsp (frame 320, tail 2048) and webrtc-audio-processing's AEC on
// the same far and microphone signals: ERLE after convergence, re-convergence time after an echo
// path change, and processing time per 20 ms frame. Prints our figures over each peer's.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <speex/speex_echo.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include "aec_core.h"
#include "echo_path.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 320;
constexpr double kSeconds = 24.0;
constexpr double kChangeSec = 12.0;

struct Signals {
  std::vector<int16_t> far, mic;
  std::vector<float> echo;
};

Signals MakeSignals(double delayMs) {
  Signals s;
  const size_t total = size_t(kSeconds * kRate);
  s.far = WhiteNoise(total, 3000, 11);
  s.echo.resize(total);
  CEchoPath path(ExponentialRoomResponse(kRate, 100, 12), int(delayMs * kRate / 1000), 0.5, 1.0, 13);
  const size_t change = size_t(kChangeSec * kRate);
  path.Process(s.far.data(), s.echo.data(), change);
  path.SetResponse(ExponentialRoomResponse(kRate, 100, 14));
  path.Process(s.far.data() + change, s.echo.data() + change, total - change);
  s.mic.resize(total);
  for (size_t i = 0; i < total; ++i) s.mic[i] = Saturate16(s.echo[i]);
  return s;
}

struct Figures {
  double erle;          // mean over the 4 s before the change, dB
  double reconvergeMs;  // from the change until ERLE stays at 20 dB or more for 300 ms
  double usPerFrame;
};

using FrameFn = std::function<void(const int16_t* far, const int16_t* mic, int16_t* out)>;

Figures Measure(const Signals& s, const FrameFn& process) {
  std::vector<int16_t> out(s.mic.size());
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i + kFrame <= s.mic.size(); i += kFrame) process(&s.far[i], &s.mic[i], &out[i]);
  auto stop = std::chrono::steady_clock::now();
  Figures f{};
  f.usPerFrame = std::chrono::duration<double, std::micro>(stop - start).count() / (s.mic.size() / kFrame);
  const size_t window = kRate / 10;
  auto erleAt = [&](size_t from) {
    double e = 1e-9, r = 1e-9;
    for (size_t i = from; i < from + window; ++i) {
      e += double(s.echo[i]) * s.echo[i];
      r += double(out[i]) * out[i];
    }
    return 10 * std::log10(e / r);
  };
  double sum = 0;
  int n = 0;
  for (size_t i = size_t((kChangeSec - 4) * kRate); i + window <= size_t(kChangeSec * kRate); i += window)
    sum += erleAt(i), ++n;
  f.erle = sum / n;
  f.reconvergeMs = -1;
  int good = 0;
  for (size_t i = size_t(kChangeSec * kRate); i + window <= s.mic.size(); i += window) {
    good = erleAt(i) >= 20.0 ? good + 1 : 0;
    if (good == 3) {
      f.reconvergeMs = (double(i + window) / kRate - kChangeSec) * 1000.0 - 300.0;
      break;
    }
  }
  return f;
}

void Print(const char* name, const Figures& f) {
  std::printf("%-28s ERLE %6.1f dB   re-convergence %7.0f ms   %7.1f us per 20 ms frame\n", name, f.erle,
              f.reconvergeMs, f.usPerFrame);
}

}  // namespace

int main() {
  const double delayMs = 10.0;
  Signals s = MakeSignals(delayMs);

  CAecCore ours;
  ours.Init(kRate, 2.0f, 128);
  Figures a = Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    for (int b = 0; b < kFrame; b += 32) ours.Process(far + b, mic + b, out + b, 32);
    ours.GetSyncRequest();
  });

  SpeexEchoState* speex = speex_echo_state_init(kFrame, 2048);
  int rate = kRate;
  speex_echo_ctl(speex, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  Figures b = Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    speex_echo_cancellation(speex, mic, far, out);
  });
  speex_echo_state_destroy(speex);

  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->echo_cancellation()->Enable(true);
  apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
  webrtc::AudioFrame farFrame, nearFrame;
  Figures c = Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    for (int half = 0; half < 2; ++half) {
      const int n = kRate / 100;
      farFrame.UpdateFrame(0, 0, far + half * n, n, kRate, webrtc::AudioFrame::kNormalSpeech,
                           webrtc::AudioFrame::kVadUnknown, 1);
      nearFrame.UpdateFrame(0, 0, mic + half * n, n, kRate, webrtc::AudioFrame::kNormalSpeech,
                            webrtc::AudioFrame::kVadUnknown, 1);
      apm->ProcessReverseStream(&farFrame);
      apm->set_stream_delay_ms(int(delayMs));
      apm->ProcessStream(&nearFrame);
      for (int i = 0; i < n; ++i) out[half * n + i] = nearFrame.data_[i];
    }
  });

  std::printf("white-noise far end, 100 ms room, %.0f ms bulk delay, echo path change at %.0f s\n", delayMs,
              kChangeSec);
  Print("sndio CAecCore", a);
  Print("speexdsp (320, 2048)", b);
  Print("webrtc-audio-processing AEC", c);
  std::printf("ERLE ratio (ours / speexdsp): %.2f   (ours / webrtc): %.2f\n", a.erle / b.erle, a.erle / c.erle);
  std::printf("CPU ratio (ours / speexdsp): %.2f   (ours / webrtc): %.2f\n", a.usPerFrame / b.usPerFrame,
              a.usPerFrame / c.usPerFrame);
  return 0;
}
