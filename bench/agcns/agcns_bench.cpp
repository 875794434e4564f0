// Noise attenuation in speech pauses, active speech level change and CPU per 20 ms frame of our
// suppressor (processer level 4, floor -18 dB) against speexdsp's preprocessor (denoise with
// suppression -18 dB) and webrtc-audio-processing's noise suppression (high), on the same speech in
// white noise at 10 dB SNR, in one run. Usage: agcns_bench [speech.wav] [passes]
#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
  if (argc > 1 && std::string(argv[1]) == "--help") {
    std::printf("usage: agcns_bench [speech.wav] [passes]\n");
    return 0;
  }
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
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

  // Each suppressor as a maker of fresh instances: quality from one pass of each, CPU from passes
  // in which they take turns, so that all three see the same load.
  struct Peer {
    const char* name;
    int delay;
    std::function<std::function<void(short*)>()> make;
  };
  const int delay = AgcAns(kRate, 20, true, false).Suppressor()->DelaySamples();
  const std::vector<Peer> peers = {
      {"AgcAns level 4 (-18 dB)", delay,
       [] {
         auto ours = std::make_shared<AgcAns>(kRate, 20, true, false);
         ours->init_ans(3);
         return [ours](short* f) { ours->Process(f, f, kFrame); };
       }},
      {"speexdsp denoise -18 dB", 0,
       [] {
         std::shared_ptr<SpeexPreprocessState> sp(speex_preprocess_state_init(kFrame, kRate),
                                                  speex_preprocess_state_destroy);
         int on = 1, suppress = -18;
         speex_preprocess_ctl(sp.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
         speex_preprocess_ctl(sp.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
         return [sp](short* f) { speex_preprocess_run(sp.get(), f); };
       }},
      {"webrtc NS high", 0,
       [] {
         std::shared_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
         apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
         apm->noise_suppression()->Enable(true);
         auto frame = std::make_shared<webrtc::AudioFrame>();
         return [apm, frame](short* f) {
           for (int half = 0; half < 2; ++half) {
             frame->UpdateFrame(0, 0, f + half * 160, 160, kRate, webrtc::AudioFrame::kNormalSpeech,
                                webrtc::AudioFrame::kVadUnknown, 1);
             apm->ProcessStream(frame.get());
             std::copy(frame->data_, frame->data_ + 160, f + half * 160);
           }
         };
       }},
  };
  std::vector<Result> quality;
  for (const Peer& p : peers) quality.push_back(Run(speech, noise, lead, p.delay, p.make()));

  // CPU: each pass gives every suppressor a fresh instance and feeds them the mixed signal in
  // turns of kChunk frames (ours, then each peer, on the same frames); a turn that the scheduler
  // cut into shows as one outlying chunk, which the medians pass over. Pass 0 warms the caches
  // and the tables every instance shares and is not counted.
  constexpr size_t kChunk = 10;
  std::vector<short> mixed(noise.size());
  for (size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = static_cast<short>(std::clamp((i >= lead ? speech[i - lead] : 0) + noise[i], -32768, 32767));
  const size_t frames = mixed.size() / kFrame;
  std::vector<std::vector<double>> us(peers.size());     // per frame, per chunk
  std::vector<std::vector<double>> ratio(peers.size());  // ours over the peer, per chunk
  for (int pass = 0; pass <= passes; ++pass) {
    std::vector<std::function<void(short*)>> run;
    std::vector<std::vector<short>> out;
    for (const Peer& p : peers) {
      run.push_back(p.make());
      out.push_back(mixed);
    }
    for (size_t first = 0; first < frames; first += kChunk) {
      const size_t last = std::min(frames, first + kChunk);
      std::vector<double> t;
      for (size_t i = 0; i < peers.size(); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t f = first; f < last; ++f) run[i](&out[i][f * kFrame]);
        t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                    static_cast<double>(last - first));
      }
      if (pass == 0) continue;
      for (size_t i = 0; i < peers.size(); ++i) {
        us[i].push_back(t[i]);
        ratio[i].push_back(t[0] / t[i]);
      }
    }
  }

  std::printf("speech in white noise at 10 dB SNR; CPU over %d passes in turns of %zu frames (min / median / max "
              "a frame)\n",
              passes, kChunk);
  std::printf("%-26s %14s %10s %24s %10s\n", "suppressor", "pause noise dB", "speech dB", "us/frame", "ours/peer");
  for (size_t i = 0; i < peers.size(); ++i) {
    std::sort(us[i].begin(), us[i].end());
    std::sort(ratio[i].begin(), ratio[i].end());
    const auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    std::printf("%-26s %14.2f %+10.2f %7.1f / %5.1f / %6.1f %10.2f\n", peers[i].name, -quality[i].pauseDb,
                quality[i].speechDb, us[i].front(), median(us[i]), us[i].back(), median(ratio[i]));
  }
  std::printf("ours/peer: the median over the turns of our time over the peer's on the same frames\n");
  return 0;
}
