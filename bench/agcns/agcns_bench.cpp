// Noise attenuation in speech pauses, active speech level change and CPU per 20 ms frame of our
// suppressor (processer level 4, floor -18 dB) against speexdsp's preprocessor (denoise with
// suppression -18 dB) and webrtc-audio-processing's noise suppression (high), on the same speech in
// white noise at 10 dB SNR, in one run. Usage: agcns_bench [speech.wav]
#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "agc_ans.h"
#include "wav_file.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 320;

double Power(const std::vector<short>& x, size_t begin, size_t end) {
  double sum = 0;
  for (size_t i = begin; i < end && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum / static_cast<double>(std::max<size_t>(end - begin, 1));
}
double Db(double p) { return 10.0 * std::log10(p + 1e-12); }

struct Result {
  double pauseDb;
  double speechDb;
  double usPerFrame;
};

// `process` turns one 320-sample frame in place; `delay` is the processor's delay in samples.
Result Run(const std::vector<short>& speech, const std::vector<short>& noise, size_t lead, int delay,
           const std::function<void(short*)>& process) {
  std::vector<short> mixed(noise.size());
  for (size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = static_cast<short>(std::clamp((i >= lead ? speech[i - lead] : 0) + noise[i], -32768, 32767));
  std::vector<short> out = mixed;
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t f = 0; f + kFrame <= out.size(); f += kFrame) process(&out[f]);
  const auto t1 = std::chrono::steady_clock::now();
  const double frames = static_cast<double>(out.size() / kFrame);

  const double overall = Db(Power(speech, 0, speech.size()));
  double noiseIn = 0, noiseOut = 0, speechIn = 0, speechOut = 0;
  const size_t n = speech.size() / kFrame;
  for (size_t f = 2; f + 2 < n; ++f) {
    auto activeAt = [&](size_t g) { return Db(Power(speech, g * kFrame, g * kFrame + kFrame)) > overall - 35; };
    const size_t at = lead + f * kFrame;
    if (!activeAt(f - 2) && !activeAt(f - 1) && !activeAt(f) && !activeAt(f + 1) && !activeAt(f + 2)) {
      noiseIn += Power(noise, at, at + kFrame);
      noiseOut += Power(out, at + delay, at + delay + kFrame);
    } else if (activeAt(f)) {
      speechIn += Power(speech, f * kFrame, f * kFrame + kFrame);
      speechOut += Power(out, at + delay, at + delay + kFrame);
    }
  }
  return {Db(noiseIn) - Db(noiseOut), Db(speechOut) - Db(speechIn),
          std::chrono::duration<double, std::micro>(t1 - t0).count() / frames};
}

}  // namespace

int main(int argc, char** argv) {
  WavData wav;
  std::string error;
  if (!ReadWav(argc > 1 ? argv[1] : SPEECH_FIXTURE, wav, &error) || wav.rate != kRate || wav.channels != 1) {
    std::fprintf(stderr, "agcns_bench: need 16 kHz mono speech: %s\n", error.c_str());
    return 1;
  }
  const std::vector<short> speech(wav.samples.begin(), wav.samples.end());
  double active = 0;
  int count = 0;
  const double overall = Db(Power(speech, 0, speech.size()));
  for (size_t f = 0; f + kFrame <= speech.size(); f += kFrame) {
    const double p = Power(speech, f, f + kFrame);
    if (Db(p) > overall - 10) {
      active += p;
      ++count;
    }
  }
  active /= std::max(count, 1);
  const size_t lead = kRate * 2;
  std::mt19937 gen(5);
  std::normal_distribution<double> d(0.0, std::sqrt(active / 10.0));
  std::vector<short> noise(lead + speech.size());
  for (auto& s : noise) s = static_cast<short>(std::clamp(std::lround(d(gen)), -32768L, 32767L));

  AgcAns ours(kRate, 20, true, false);
  ours.init_ans(3);
  const int delay = ours.Suppressor()->DelaySamples();
  const Result r1 = Run(speech, noise, lead, delay, [&](short* f) { ours.Process(f, f, kFrame); });

  SpeexPreprocessState* sp = speex_preprocess_state_init(kFrame, kRate);
  int on = 1, suppress = -18;
  speex_preprocess_ctl(sp, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(sp, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
  const Result r2 = Run(speech, noise, lead, 0, [&](short* f) { speex_preprocess_run(sp, f); });
  speex_preprocess_state_destroy(sp);

  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
  apm->noise_suppression()->Enable(true);
  webrtc::AudioFrame frame;
  const Result r3 = Run(speech, noise, lead, 0, [&](short* f) {
    for (int half = 0; half < 2; ++half) {
      frame.UpdateFrame(0, 0, f + half * 160, 160, kRate, webrtc::AudioFrame::kNormalSpeech,
                        webrtc::AudioFrame::kVadUnknown, 1);
      apm->ProcessStream(&frame);
      std::copy(frame.data_, frame.data_ + 160, f + half * 160);
    }
  });

  std::printf("speech in white noise at 10 dB SNR\n");
  std::printf("%-28s %14s %14s %10s %10s\n", "suppressor", "pause noise dB", "speech dB", "us/frame", "cpu/ours");
  auto row = [&](const char* name, const Result& r) {
    std::printf("%-28s %14.2f %+14.2f %10.1f %10.2f\n", name, -r.pauseDb, r.speechDb, r.usPerFrame,
                r.usPerFrame / r1.usPerFrame);
  };
  row("AgcAns level 4 (-18 dB)", r1);
  row("speexdsp denoise -18 dB", r2);
  row("webrtc NS high", r3);
  return 0;
}
