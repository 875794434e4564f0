// The echo canceller against speexdsp (frame 320, tail 2048) and webrtc-audio-processing's AEC on
// the same far and microphone signals, swept over the bulk delay of the sound path (10..150 ms):
// ERLE after convergence, convergence time, the level change of near speech in double talk and
// processing time per 20 ms frame. Then the whole capture path through the simulated card
// (device threads, front end, canceller) with the same bulk delays as reported device latency.
//
// Our canceller and speexdsp get the far signal held back by the start-up bulk-delay estimate
// (as aec_wav does; a terminal takes it from the devices' latencies); webrtc is told the delay
// through set_stream_delay_ms, as its own callers do.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <speex/speex_echo.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include "aec_core.h"
#include "audio_managers.h"
#include "echo_path.h"
#include "far_aligner.h"
#include "mixer_backend.h"
#include "sim_sound_card.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 320;
double g_seconds = 12.0;  // far end alone up to 2/3 of the run, then double talk for 2 s

struct Signals {
  std::vector<int16_t> far, mic, near;
  std::vector<float> echo;
  size_t talkFrom = 0, talkTo = 0;
};

Signals MakeSignals(double delayMs) {
  Signals s;
  const size_t total = size_t(g_seconds * kRate) / kFrame * kFrame;
  s.far = WhiteNoise(total, 3000, 11);
  s.echo.resize(total);
  CEchoPath path(ExponentialRoomResponse(kRate, 100, 12), int(delayMs * kRate / 1000), 0.5, 1.0, 13);
  path.Process(s.far.data(), s.echo.data(), total);
  s.near.assign(total, 0);
  s.talkFrom = size_t(g_seconds * 2 / 3 * kRate);
  s.talkTo = std::min(total, s.talkFrom + size_t(2 * kRate));
  const std::vector<int16_t> speech = SpeechLike(total, kRate, 8000, 17);
  for (size_t i = s.talkFrom; i < s.talkTo; ++i) s.near[i] = speech[i];
  s.mic.resize(total);
  for (size_t i = 0; i < total; ++i) s.mic[i] = Saturate16(s.echo[i] + s.near[i]);
  return s;
}

struct Figures {
  double erle = 0;          // mean over the 3 s before double talk, dB
  double convergeMs = -1;   // from the start until ERLE stays at 20 dB or more for 300 ms
  double talkDb = 0;        // near speech out over near speech in during double talk
  double usPerFrame = 0;
};

using FrameFn = std::function<void(const int16_t* far, const int16_t* mic, int16_t* out)>;

double Power(const float* x, size_t n) {
  double p = 1e-9;
  for (size_t i = 0; i < n; ++i) p += double(x[i]) * x[i];
  return p;
}

double Power16(const int16_t* x, size_t n) {
  double p = 1e-9;
  for (size_t i = 0; i < n; ++i) p += double(x[i]) * x[i];
  return p;
}

Figures Score(const Signals& s, const std::vector<int16_t>& out) {
  Figures f;
  const size_t window = kRate / 10;
  auto erleAt = [&](size_t from) { return 10 * std::log10(Power(&s.echo[from], window) / Power16(&out[from], window)); };
  double sum = 0;
  int n = 0;
  for (size_t i = s.talkFrom - 3 * kRate; i + window <= s.talkFrom; i += window) sum += erleAt(i), ++n;
  f.erle = sum / n;
  int good = 0;
  for (size_t i = 0; i + window <= s.talkFrom; i += window) {
    good = erleAt(i) >= 20.0 ? good + 1 : 0;
    if (good == 3) {
      f.convergeMs = double(i + window) * 1000.0 / kRate - 300.0;
      break;
    }
  }
  // Near speech kept: the output against near speech plus the echo the canceller should remove.
  std::vector<float> outF(out.begin() + long(s.talkFrom), out.begin() + long(s.talkTo));
  f.talkDb = 10 * std::log10(Power(outF.data(), outF.size()) / Power16(&s.near[s.talkFrom], s.talkTo - s.talkFrom));
  return f;
}

Figures Measure(const Signals& s, const FrameFn& process) {
  std::vector<int16_t> out(s.mic.size());
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i + kFrame <= s.mic.size(); i += kFrame) process(&s.far[i], &s.mic[i], &out[i]);
  auto stop = std::chrono::steady_clock::now();
  Figures f = Score(s, out);
  f.usPerFrame = std::chrono::duration<double, std::micro>(stop - start).count() / double(s.mic.size() / kFrame);
  return f;
}

int AlignmentOf(const Signals& s) {
  CFarAligner probe;
  const int estimate = EstimateBulkDelay(s.far.data(), s.mic.data(), std::min(s.mic.size(), size_t(4 * kRate)), kRate,
                                         probe.MaxDelay() / 2);
  return AlignmentFromEstimate(estimate, kRate, 10.0);
}

Figures Ours(const Signals& s, int alignment) {
  CAecCore aec;
  aec.Init(kRate, 2.0f, 128);
  CFarAligner aligner;
  aligner.SetDelay(alignment);
  int16_t aligned[kFrame];
  return Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    aligner.Process(far, aligned, kFrame);
    for (int b = 0; b < kFrame; b += 32) aec.Process(aligned + b, mic + b, out + b, 32);
    aec.GetSyncRequest();
  });
}

Figures Speex(const Signals& s, int alignment) {
  SpeexEchoState* speex = speex_echo_state_init(kFrame, 2048);
  int rate = kRate;
  speex_echo_ctl(speex, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  CFarAligner aligner;
  aligner.SetDelay(alignment);
  int16_t aligned[kFrame];
  Figures f = Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    aligner.Process(far, aligned, kFrame);
    speex_echo_cancellation(speex, mic, aligned, out);
  });
  speex_echo_state_destroy(speex);
  return f;
}

Figures Webrtc(const Signals& s, double delayMs) {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->echo_cancellation()->Enable(true);
  apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
  webrtc::AudioFrame farFrame, nearFrame;
  return Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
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
}

// ---- through the simulated card

struct CardSink {
  std::mutex lock;
  std::vector<int16_t> delivered;
  std::vector<int16_t> far;
  size_t farPos = 0;
  std::atomic<int> captures{0};
};

int OnCapture(void* user, void*, short* samples, int length) {
  auto* s = static_cast<CardSink*>(user);
  std::lock_guard<std::mutex> g(s->lock);
  s->delivered.insert(s->delivered.end(), samples, samples + length / 2);
  ++s->captures;
  return 0;
}

int OnPlay(void* user, void*, short* samples, int length) {
  auto* s = static_cast<CardSink*>(user);
  for (int i = 0; i < length / 2; ++i) samples[i] = s->far[(s->farPos + size_t(i)) % s->far.size()];
  s->farPos += size_t(length / 2);
  return length;
}

struct CardFigures {
  double erle = 0;  // over the last 3 s
  int alignedMs = 0;
};

// The bulk delay as the devices' round trip (two thirds playback, one third capture) over 5 ms of
// acoustic delay in a 100 ms room.
CardFigures ThroughCard(double bulkMs) {
  SimConfig c;
  c.response = ExponentialRoomResponse(kRate, 100, 12);
  c.delayMs = 5;
  c.gain = 0.5;
  c.noiseRms = 1;
  c.playbackLatencyMs = (bulkMs - 5) * 2 / 3;
  c.captureLatencyMs = (bulkMs - 5) / 3;
  CSimSoundCard card(c);
  auto noMixer = std::make_shared<CFakeMixer>();
  noMixer->present = false;
  CDSAudioManager manager(kRate, &card, [noMixer] { return noMixer->CreateBackend(); }, nullptr);
  manager.SetAEC(1);
  manager.SetVolumeControl(0);
  CardSink sink;
  sink.far = WhiteNoise(size_t(kRate * 7), 3000, 11);
  const int frames = int(g_seconds * 50 * 2 / 3);
  manager.StartPlay(-1, &sink, &OnPlay, kSndioPlayAccess);
  manager.StartCapture(-1, &sink, &OnCapture, kSndioCaptureAccess);
  while (sink.captures < frames) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  manager.StopCapture();
  manager.StopPlay();
  CardFigures f;
  f.alignedMs = manager.Front().AlignedDelay() * 1000 / kRate;
  const double echo = card.EchoPower() / double(card.CapturedSamples());
  std::lock_guard<std::mutex> g(sink.lock);
  const size_t n = sink.delivered.size(), last = std::min(n, size_t(3 * kRate));
  f.erle = 10 * std::log10(echo * double(last) / Power16(sink.delivered.data() + n - last, last));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      g_seconds = std::max(9.0, std::atof(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: aec_bench [--seconds S]\n"
                   "Sweeps the bulk delay 10..150 ms: ERLE, convergence, double talk and time per frame of\n"
                   "the echo canceller beside speexdsp and webrtc, offline and through the simulated card.\n");
      return a == "--help" ? 0 : 2;
    }
  }
  std::printf("white-noise far end (-21 dBFS), 100 ms room, echo -6 dB, %.0f s per run, double talk for 2 s\n",
              g_seconds);
  std::printf("%6s | %-32s | %-32s | %-32s | %s\n", "delay", "ours: ERLE conv talk us",
              "speexdsp: ERLE conv talk us", "webrtc: ERLE conv talk us", "ERLE over best peer, CPU over speexdsp");
  auto cell = [](const Figures& f) {
    std::printf("%6.1f dB %5.0f ms %+5.2f dB %5.1f | ", f.erle, f.convergeMs, f.talkDb, f.usPerFrame);
  };
  for (int delay = 10; delay <= 150; delay += 20) {
    Signals s = MakeSignals(delay);
    const int alignment = AlignmentOf(s);
    const Figures a = Ours(s, alignment);
    const Figures b = Speex(s, alignment);
    const Figures c = Webrtc(s, delay);
    std::printf("%3d ms | ", delay);
    cell(a);
    cell(b);
    cell(c);
    std::printf("%+5.1f dB, %.2f\n", a.erle - std::max(b.erle, c.erle), a.usPerFrame / b.usPerFrame);
  }
  std::printf("\nthrough the simulated card (device threads, front end, canceller), %.0f s each:\n",
              g_seconds * 2 / 3);
  for (int delay = 10; delay <= 150; delay += 20) {
    const CardFigures f = ThroughCard(delay);
    std::printf("%3d ms | ours: ERLE %6.1f dB, far held back %d ms\n", delay, f.erle, f.alignedMs);
  }
  return 0;
}
