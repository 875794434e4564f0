// The echo canceller against speexdsp (frame 320, tail 2048) and webrtc-audio-processing's AEC on
// the same far and microphone signals, swept over the bulk delay of the sound path (10..150 ms):
// ERLE after convergence, convergence time, the level change of near speech in double talk and
// processing time per 20 ms frame. Then five far signals (white noise, three speech-like talkers,
// low-passed noise) with a card delay report off by up to 60 ms and with a delay that moves, and
// the whole capture path through the simulated card (device threads, front end, canceller) with
// the same bulk delays as reported device latency.
//
// In the first sweep our canceller and speexdsp get the far signal held back by the start-up
// bulk-delay estimate; webrtc is told the delay through set_stream_delay_ms, as its own callers
// do. In the second every canceller starts from the wrong report and ours follows the delay it
// measures (CDelayEstimator), as the front end and aec_wav do.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <speex/speex_echo.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include "aec_core.h"
#include "audio_managers.h"
#include "delay_estimator.h"
#include "echo_path.h"
#include "far_aligner.h"
#include "mixer_backend.h"
#include "sim_sound_card.h"
#include "wav_file.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 320;
double g_seconds = 12.0;  // far end alone up to 2/3 of the run, then double talk for 2 s
std::string g_wavDir;     // where the sweep's far, microphone and echo files go (none when empty)
bool g_sweepOnly = false;

struct Signals {
  std::vector<int16_t> far, mic, near;
  std::vector<float> echo;
  size_t talkFrom = 0, talkTo = 0;
};

// The far signals of the sweep with a wrong delay report: white noise, three speech-like talkers
// and a low-passed (rumbling) noise.
constexpr int kFarKinds = 5;
constexpr int kReportErrors[] = {-60, -30, 30, 60};  // ms
constexpr int kSweepDelays = 5;                       // 10, 45, 80, 115, 150 ms
const char* const kFarNames[kFarKinds] = {"white noise", "talker 1", "talker 2", "talker 3", "low noise"};

std::vector<int16_t> MakeFar(int kind, size_t total) {
  if (kind >= 1 && kind <= 3) return SpeechLike(total, kRate, 8000, uint32_t(20 + kind));
  std::vector<int16_t> far = WhiteNoise(total, 3000, kind == 0 ? 11 : 31);
  if (kind == 4) {
    double y = 0;
    for (int16_t& v : far) {
      y = 0.9 * y + 0.3 * v;
      v = Saturate16(y);
    }
  }
  return far;
}

// `movedMs` (when not negative): the bulk delay from a third of the run on (a card whose queue grew
// or shrank). `seconds`: the run's length, g_seconds when 0.
Signals MakeSignals(double delayMs, int farKind = 0, double movedMs = -1, double seconds = 0) {
  Signals s;
  if (seconds <= 0) seconds = g_seconds;
  const size_t total = size_t(seconds * kRate) / kFrame * kFrame;
  s.far = MakeFar(farKind, total);
  s.echo.resize(total);
  CEchoPath path(ExponentialRoomResponse(kRate, 100, 12), int(delayMs * kRate / 1000), 0.5, 1.0, 13);
  path.Process(s.far.data(), s.echo.data(), total);
  if (movedMs >= 0) {
    std::vector<float> moved(total);
    CEchoPath(ExponentialRoomResponse(kRate, 100, 12), int(movedMs * kRate / 1000), 0.5, 1.0, 13)
        .Process(s.far.data(), moved.data(), total);
    std::copy(moved.begin() + long(total / 3 / kFrame * kFrame), moved.end(), s.echo.begin() + long(total / 3 / kFrame * kFrame));
  }
  s.near.assign(total, 0);
  s.talkFrom = size_t(seconds * 2 / 3 * kRate);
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

// far-TAG.wav, mic-TAG.wav and echo-TAG.wav (the echo alone, for the ERLE of aec_wav's output).
void WriteSweepFiles(const Signals& s, const std::string& name) {
  const std::string tag = name + ".wav";
  WavData wav;
  wav.rate = kRate;
  wav.samples = s.far;
  bool ok = WriteWav(g_wavDir + "/far-" + tag, wav);
  wav.samples = s.mic;
  ok = ok && WriteWav(g_wavDir + "/mic-" + tag, wav);
  wav.samples.resize(s.echo.size());
  for (size_t i = 0; i < s.echo.size(); ++i) wav.samples[i] = Saturate16(s.echo[i]);
  ok = ok && WriteWav(g_wavDir + "/echo-" + tag, wav);
  if (!ok) std::fprintf(stderr, "aec_bench: cannot write the sweep's files into %s\n", g_wavDir.c_str());
}

int AlignmentOf(const Signals& s) {
  CFarAligner probe;
  const int estimate = EstimateBulkDelay(s.far.data(), s.mic.data(), std::min(s.mic.size(), size_t(4 * kRate)), kRate,
                                         probe.MaxDelay() / 2);
  return AlignmentFromEstimate(estimate, kRate, 10.0);
}

// `followed`: the bulk delay followed while the signals run (CDelayEstimator), from `alignment` on,
// as the front end does.
Figures Ours(const Signals& s, int alignment, bool followed = false) {
  CAecCore aec;
  aec.Init(kRate, 2.0f, 128);
  CFarAligner aligner;
  aligner.SetDelay(alignment);
  CDelayEstimator bulk(kRate, kRate * 384 / 1000);
  int16_t aligned[kFrame];
  return Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    if (followed && bulk.Process(far, mic, kFrame)) {
      const int measured = AlignmentFromEstimate(bulk.Estimate(), kRate, 10.0);
      if (std::abs(measured - aligner.Delay()) > kRate / 1000) {
        aligner.SetDelay(measured);
        aec.Subbands()->Reset();
      }
    }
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

// The lowest ERLE of ours and its smallest lead over the best peer, and the summed CPU, of a sweep.
struct SweepTally {
  double worst = 1e9, worstMargin = 1e9, cpuOurs = 0, cpuSpeex = 0, cpuWebrtc = 0;
  int runs = 0;
};

// Every canceller given `reportedMs` (ours and speexdsp held back by it, webrtc told it), ours
// following the delay it measures from there on: the rest of the row, into `tally`.
void CompareFollowed(const Signals& s, double reportedMs, SweepTally& tally) {
  const int alignment = AlignmentFromEstimate(int(reportedMs * kRate / 1000), kRate, 10.0);
  const Figures a = Ours(s, alignment, true);
  const Figures b = Speex(s, alignment);
  const Figures c = Webrtc(s, reportedMs);
  const double margin = a.erle - std::max(b.erle, c.erle);
  tally.worst = std::min(tally.worst, a.erle);
  tally.worstMargin = std::min(tally.worstMargin, margin);
  tally.cpuOurs += a.usPerFrame, tally.cpuSpeex += b.usPerFrame, tally.cpuWebrtc += c.usPerFrame;
  ++tally.runs;
  std::printf(" | ours %5.1f | speexdsp %5.1f | webrtc %5.1f | %+5.1f over the best peer\n", a.erle, b.erle, c.erle, margin);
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
    } else if (a == "--wav-dir" && i + 1 < argc) {
      g_wavDir = argv[++i];
      std::error_code ignored;
      std::filesystem::create_directories(g_wavDir, ignored);
    } else if (a == "--sweep-only") {
      g_sweepOnly = true;
    } else {
      std::fprintf(stderr,
                   "usage: aec_bench [--seconds S] [--wav-dir DIR] [--sweep-only]\n"
                   "Sweeps the bulk delay 10..150 ms: ERLE, convergence, double talk and time per frame of\n"
                   "the echo canceller beside speexdsp and webrtc, offline and through the simulated card, and\n"
                   "five far signals with a card delay report off by -60..+60 ms. --wav-dir writes that sweep's\n"
                   "far-K-D.wav, mic-K-D.wav and echo-K-D.wav (K far signal 0..4, D delay ms; D is FROMtoTO for\n"
                   "the moving delays) for aec_wav. --sweep-only leaves out the simulated card.\n");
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
  // A card whose reported delay is wrong (a USB or Bluetooth card, a sound server's plug-in): every
  // canceller is given the report, as its callers would; ours follows the delay from there on.
  std::printf("\nfive far signals, the card's delay report off by up to 60 ms (ERLE dB: ours following the delay,\n"
              "speexdsp held back by the report, webrtc told the report; CPU us per frame):\n");
  SweepTally wrong;
  for (int kind = 0; kind < kFarKinds; ++kind) {
    for (int step = 0; step < kSweepDelays; ++step) {
      const int delay = 10 + 35 * step;
      Signals s = MakeSignals(delay, kind);
      if (!g_wavDir.empty()) WriteSweepFiles(s, std::to_string(kind) + "-" + std::to_string(delay));
      for (int error : kReportErrors) {
        std::printf("%-11s %3d ms, report %+3d ms", kFarNames[kind], delay, error);
        CompareFollowed(s, std::max(0, delay + error), wrong);
      }
    }
  }
  std::printf("lowest ERLE of ours %.1f dB; smallest lead over the best peer %+.1f dB; CPU per frame: ours %.0f us,\n"
              "speexdsp %.0f us, webrtc %.0f us (means over the sweep)\n",
              wrong.worst, wrong.worstMargin, wrong.cpuOurs / wrong.runs, wrong.cpuSpeex / wrong.runs,
              wrong.cpuWebrtc / wrong.runs);
  // A delay that moves a third of the way in; the report (and so the peers) stays at the first one.
  constexpr double kMovingSeconds = 21.0;
  std::printf("\nthe delay moving at %.0f s (40 -> 110 and 110 -> 40 ms), ERLE over the 3 s before double talk at %.0f s,\n"
              "every canceller given the first delay:\n",
              kMovingSeconds / 3, kMovingSeconds * 2 / 3);
  SweepTally moving;
  for (int kind = 0; kind < kFarKinds; ++kind) {
    for (const auto& [from, to] : {std::pair{40, 110}, std::pair{110, 40}}) {
      Signals s = MakeSignals(from, kind, to, kMovingSeconds);
      if (!g_wavDir.empty())
        WriteSweepFiles(s, std::to_string(kind) + "-" + std::to_string(from) + "to" + std::to_string(to));
      std::printf("%-11s %3d -> %3d ms", kFarNames[kind], from, to);
      CompareFollowed(s, from, moving);
    }
  }
  std::printf("lowest ERLE of ours %.1f dB; smallest lead over the best peer %+.1f dB\n", moving.worst, moving.worstMargin);
  if (g_sweepOnly) return 0;

  std::printf("\nthrough the simulated card (device threads, front end, canceller), %.0f s each:\n",
              g_seconds * 2 / 3);
  for (int delay = 10; delay <= 150; delay += 20) {
    const CardFigures f = ThroughCard(delay);
    std::printf("%3d ms | ours: ERLE %6.1f dB, far held back %d ms\n", delay, f.erle, f.alignedMs);
  }
  return 0;
}
