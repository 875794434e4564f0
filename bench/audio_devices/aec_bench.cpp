// The echo canceller against speexdsp and webrtc-audio-processing's AEC on the same far and
// microphone signals.
//
// First a sweep of the bulk delay (10..150 ms) on white noise: ERLE after convergence, convergence
// time, the level change of near speech in double talk and processing time per 20 ms frame. Ours
// gets the far signal held back by the start-up bulk-delay estimate.
//
// Then the far signals with pauses a meeting plays (pink noise in regular and in random bursts,
// speech from espeak-ng, a music-like signal, a synthetic talker, white noise, and tonal signals:
// sustained chords, plucked notes, a held tone, a whistle) through rooms of
// 30, 100 and 200 ms behind bulk delays of 0..300 ms: ours as aec_wav runs it (the delay followed
// by CDelayEstimator from nothing), the front end (CAudProc) given a card delay report 150 ms too
// short and 150 ms too long, and the peers set up as their users would: speexdsp on the signals as
// they are with a tail covering the delay and the room, webrtc told the true delay. Then the same
// signals with the delay stepping by +40 and -40 ms part way.
//
// Last the whole capture path through the simulated card (device threads, front end, canceller)
// with the bulk delays as reported device latency.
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
#include "aud_proc.h"
#include "bulk_delay_follower.h"
#include "audio_managers.h"
#include "delay_estimator.h"
#include "echo_path.h"
#include "far_aligner.h"
#include "far_signals.h"
#include "mixer_backend.h"
#include "scratch_folder.h"
#include "sim_sound_card.h"
#include "wav_file.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 320;
constexpr int kMs = kRate / 1000;
double g_seconds = 12.0;  // far end alone up to 2/3 of the run, then double talk for 2 s
std::string g_wavDir;     // where the class sweep's far, microphone and echo files go (none when empty)
std::string g_only;       // the class sweep's signal classes whose name starts so (all when empty)
// The class sweep's signals are made from seeds 1001-1024 (the delay stepping: 1050-1057); the
// estimator's and the follower's thresholds were tuned on others (the tests' and, with --tuning,
// 1-24 and 50-57), so the figures reported are on signals no tuning saw.
uint32_t g_seedBase = 1000;
bool g_sweepOnly = false;
// The class sweep runs ours told the true delay instead of following its estimate (the front end
// left out), to tell the canceller's share of a row from the estimator's.
bool g_knownDelay = false;
int g_onlyRoom = 0;  // the class sweep's rows in this room only (all when 0); each row keeps its seed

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

// Runs `process` over every frame; the output and the time per frame.
std::vector<int16_t> Run(const Signals& s, const FrameFn& process, double* usPerFrame = nullptr) {
  std::vector<int16_t> out(s.mic.size());
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i + kFrame <= s.mic.size(); i += kFrame) process(&s.far[i], &s.mic[i], &out[i]);
  auto stop = std::chrono::steady_clock::now();
  if (usPerFrame)
    *usPerFrame = std::chrono::duration<double, std::micro>(stop - start).count() / double(s.mic.size() / kFrame);
  return out;
}

Figures Measure(const Signals& s, const FrameFn& process) {
  double us = 0;
  const std::vector<int16_t> out = Run(s, process, &us);
  Figures f = Score(s, out);
  f.usPerFrame = us;
  return f;
}

int AlignmentOf(const Signals& s) {
  CFarAligner probe;
  const int estimate = EstimateBulkDelay(s.far.data(), s.mic.data(), std::min(s.mic.size(), size_t(4 * kRate)), kRate,
                                         probe.MaxDelay() / 2);
  return AlignmentFromEstimate(estimate, kRate, 10.0);
}

// Ours with the far signal held back by `alignment` samples.
FrameFn Ours(CAecCore& aec, CFarAligner& aligner, int alignment) {
  aec.Init(kRate, 2.0f, 128);
  aligner.SetDelay(alignment);
  return [&aec, &aligner](const int16_t* far, const int16_t* mic, int16_t* out) {
    int16_t aligned[kFrame];
    aligner.Process(far, aligned, kFrame);
    for (int b = 0; b < kFrame; b += 32) aec.Process(aligned + b, mic + b, out + b, 32);
    aec.GetSyncRequest();
  };
}

// speexdsp on the signals as they are, its tail covering `tailSamples` (rounded up to whole frames).
struct SpeexRun {
  SpeexEchoState* state;
  explicit SpeexRun(int tailSamples) {
    state = speex_echo_state_init(kFrame, (tailSamples + kFrame - 1) / kFrame * kFrame);
    int rate = kRate;
    speex_echo_ctl(state, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  }
  ~SpeexRun() { speex_echo_state_destroy(state); }
  SpeexRun(const SpeexRun&) = delete;
  SpeexRun& operator=(const SpeexRun&) = delete;
  void operator()(const int16_t* far, const int16_t* mic, int16_t* out) { speex_echo_cancellation(state, mic, far, out); }
};

// webrtc's AEC told the delay of each frame (`delayMs` of the frame's first sample).
struct WebrtcRun {
  std::unique_ptr<webrtc::AudioProcessing> apm{webrtc::AudioProcessing::Create()};
  webrtc::AudioFrame farFrame, nearFrame;
  WebrtcRun() {
    apm->echo_cancellation()->Enable(true);
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
  }
  void operator()(const int16_t* far, const int16_t* mic, int16_t* out, int delayMs) {
    for (int half = 0; half < 2; ++half) {
      const int n = kRate / 100;
      farFrame.UpdateFrame(0, 0, far + half * n, n, kRate, webrtc::AudioFrame::kNormalSpeech,
                           webrtc::AudioFrame::kVadUnknown, 1);
      nearFrame.UpdateFrame(0, 0, mic + half * n, n, kRate, webrtc::AudioFrame::kNormalSpeech,
                            webrtc::AudioFrame::kVadUnknown, 1);
      apm->ProcessReverseStream(&farFrame);
      apm->set_stream_delay_ms(delayMs);
      apm->ProcessStream(&nearFrame);
      for (int i = 0; i < n; ++i) out[half * n + i] = nearFrame.data_[i];
    }
  }
};

// ---- the far signals with pauses

enum class FarClass { PinkRegular, PinkRandom, Speech, Music, Talker, WhiteNoise, Chords, Plucked, HeldTone, Whistle };
struct ClassInfo {
  FarClass kind;
  const char* name;
};
constexpr ClassInfo kClasses[] = {
    {FarClass::PinkRegular, "pink, regular bursts"}, {FarClass::PinkRandom, "pink, random bursts"},
    {FarClass::Speech, "speech (espeak-ng)"},         {FarClass::Music, "music-like"},
    {FarClass::Talker, "synthetic talker"},           {FarClass::WhiteNoise, "white noise"},
    {FarClass::Chords, "sustained chords"},           {FarClass::Plucked, "plucked notes"},
    {FarClass::HeldTone, "held tone"},                {FarClass::Whistle, "whistle"},
};
constexpr int kRooms[] = {30, 100, 200};                          // ms to -60 dB
constexpr int kDelays[] = {0, 50, 100, 150, 200, 250, 300};       // ms
constexpr int kSmallDelay = 10;                                   // ms, after those in each class
constexpr int kReportErrors[] = {-150, 150};                      // ms, the front end's card report
constexpr double kClassSeconds = 20.0, kErleFromSec = 10.0;
constexpr double kFarRms = 3277.0;   // -20 dBFS while on
constexpr double kNoiseRms = 32.8;   // -60 dBFS at the microphone
constexpr int kLockToleranceSamples = 2 * kMs;

// Speech from espeak-ng in three voices, at 16 kHz, made once in the scratch folder.
std::vector<std::vector<int16_t>> g_speech;

bool MakeSpeech(const std::string& dir) {
  // The folder goes into a shell command between single quotes.
  if (dir.find('\'') != std::string::npos) {
    std::fprintf(stderr, "aec_bench: the output folder's name must not hold a single quote: %s\n", dir.c_str());
    return false;
  }
  static const char* const kText =
      "The meeting starts at nine. Please bring the figures for the second quarter, and the plans for "
      "the new office. We will look at the budget first, then at the timetable for the move. If "
      "anything is missing, send it to me before Friday, so that everybody can read it in time. "
      "Thank you, and see you on Monday.";
  for (const char* voice : {"en-us", "en+f3", "de"}) {
    const std::string raw = dir + "/espeak-" + voice + ".wav", wav = dir + "/speech-" + voice + ".wav";
    const std::string command = "espeak-ng -v '" + std::string(voice) + "' -s 160 -w '" + raw + "' '" + kText +
                                "' && sox -q '" + raw + "' -r 16000 -b 16 -c 1 '" + wav + "'";
    WavData data;
    std::string error;
    if (std::system(command.c_str()) != 0 || !ReadWav(wav, data, &error) || data.rate != kRate) {
      std::fprintf(stderr, "aec_bench: cannot make speech with espeak-ng and sox (%s)\n", error.c_str());
      return false;
    }
    g_speech.push_back(std::move(data.samples));
  }
  return true;
}

std::vector<int16_t> MakeClassFar(FarClass kind, size_t total, uint32_t seed) {
  switch (kind) {
    case FarClass::PinkRegular: return PinkBursts(total, kRate, kFarRms, true, seed);
    case FarClass::PinkRandom: return PinkBursts(total, kRate, kFarRms, false, seed);
    case FarClass::Speech: return SpeechWithPauses(g_speech[seed % g_speech.size()], total, kRate, kFarRms, seed);
    case FarClass::Music: return MusicLike(total, kRate, kFarRms, seed);
    case FarClass::Talker: return SpeechLike(total, kRate, 8000, seed);
    case FarClass::Chords: return SustainedChords(total, kRate, kFarRms, seed);
    case FarClass::Plucked: return PluckedNotes(total, kRate, kFarRms, seed);
    case FarClass::HeldTone: return HeldTone(total, kRate, kFarRms, seed);
    case FarClass::Whistle: return WhistleSweeps(total, kRate, kFarRms, seed);
    case FarClass::WhiteNoise: break;
  }
  return WhiteNoise(total, kFarRms, seed);
}

// The echo path of one row: `delayMs` of bulk delay (becoming `movedMs` from `moveAt` on) before a
// room of `roomMs`, echo -6 dB, microphone noise -60 dBFS.
struct ClassCase {
  FarClass kind;
  int roomMs, delayMs;
  int movedMs = -1;
  double moveSec = 1e9;
  double seconds = kClassSeconds;
  uint32_t seed = 1;
};

Signals MakeClassSignals(const ClassCase& c) {
  Signals s;
  const size_t total = size_t(c.seconds * kRate) / kFrame * kFrame;
  s.far = MakeClassFar(c.kind, total, c.seed);
  const size_t moveAt = c.movedMs >= 0 ? size_t(c.moveSec * kRate) : total;
  s.echo = SteppedEcho(s.far, ExponentialRoomResponse(kRate, c.roomMs, c.seed + 100), c.delayMs * kMs,
                       (c.movedMs >= 0 ? c.movedMs : c.delayMs) * kMs, moveAt, 0.5);
  const std::vector<int16_t> noise = WhiteNoise(total, kNoiseRms, c.seed + 200);
  s.near.assign(total, 0);
  s.mic.resize(total);
  for (size_t i = 0; i < total; ++i) s.mic[i] = Saturate16(s.echo[i] + noise[i]);
  s.talkFrom = s.talkTo = total;
  return s;
}

double ErleOver(const Signals& s, const std::vector<int16_t>& out, double fromSec, double toSec, size_t outLag = 0) {
  const size_t from = std::min(s.echo.size(), size_t(fromSec * kRate));
  const size_t to = std::min(s.echo.size(), size_t(toSec * kRate));
  if (to <= from + outLag) return 0.0;
  return 10 * std::log10(Power(&s.echo[from], to - from - outLag) / Power16(&out[from + outLag], to - from - outLag));
}

// When an estimate (per frame, samples; -1 none) settled within the tolerance of `onset` for good
// between frames [from, to): seconds after frame `from`, or -1 when it did not.
double SettledAfter(const std::vector<int>& perFrame, size_t from, size_t to, int onset) {
  size_t settled = to;
  for (size_t f = to; f-- > from;) {
    if (perFrame[f] < 0 || std::abs(perFrame[f] - onset) > kLockToleranceSamples) break;
    settled = f;
  }
  if (settled >= to) return -1.0;
  return double(settled - from) * kFrame / kRate;
}

struct Followed {
  double erle = 0.0;    // over the row's ERLE window
  double lockSec = -1;  // to the onset from the start (or from the move), -1 when it never settled
  int lastMs = -1;      // the last estimate, ms
};

// Time spent in CDelayEstimator and in the canceller over the class sweep's aec_wav runs.
double g_estimatorUs = 0.0, g_cancellerUs = 0.0;
size_t g_sweepFrames = 0;

// Ours as aec_wav runs it: the far signal held back by the bulk delay CDelayEstimator finds, as
// CBulkDelayFollower decides.
std::vector<int16_t> RunAecWav(const Signals& s, std::vector<int>& estimates) {
  CAecCore aec;
  aec.Init(kRate, 2.0f, 128);
  CFarAligner aligner;
  CDelayEstimator bulk(kRate, kRate / 2);  // as aec_wav
  CBulkDelayFollower follower(aligner, kRate, 10.0);
  follower.TryMovesBeside(aec);
  estimates.clear();
  using Clock = std::chrono::steady_clock;
  return Run(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    const auto start = Clock::now();
    bulk.Process(far, mic, kFrame);
    if (follower.Follow(bulk.Estimate())) aec.Subbands()->Restart();
    const auto estimated = Clock::now();
    estimates.push_back(bulk.Estimate());
    int16_t aligned[kFrame];
    aligner.Process(far, aligned, kFrame);
    for (int b = 0; b < kFrame; b += 32) aec.Process(aligned + b, mic + b, out + b, 32);
    aec.GetSyncRequest();
    follower.Observe(aligned, mic, out, kFrame);
    g_estimatorUs += std::chrono::duration<double, std::micro>(estimated - start).count();
    g_cancellerUs += std::chrono::duration<double, std::micro>(Clock::now() - estimated).count();
    ++g_sweepFrames;
  });
}

// Ours told the true delay: the far signal held back by `delayMs` less the margin aec_wav keeps
// (by `movedMs` from frame `moveFrame` on, the canceller then adapting afresh).
std::vector<int16_t> RunKnownDelay(const Signals& s, int delayMs, int movedMs, size_t moveFrame) {
  CAecCore aec;
  aec.Init(kRate, 2.0f, 128);
  CFarAligner aligner;
  aligner.SetDelay(AlignmentFromEstimate(delayMs * kMs, kRate, 10.0));
  size_t frame = 0;
  return Run(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    if (frame++ == moveFrame) {
      aligner.SetDelay(AlignmentFromEstimate(movedMs * kMs, kRate, 10.0));
      aec.Subbands()->Restart();
    }
    int16_t aligned[kFrame];
    aligner.Process(far, aligned, kFrame);
    for (int b = 0; b < kFrame; b += 32) aec.Process(aligned + b, mic + b, out + b, 32);
    aec.GetSyncRequest();
  });
}

int CollectFrame(void* user, void*, short* samples, int length) {
  auto* out = static_cast<std::vector<int16_t>*>(user);
  out->insert(out->end(), samples, samples + length / 2);
  return 0;
}

// The front end with its card reporting `reportMs` (on the playback side) all through; its delay
// estimate per frame into `estimates`.
std::vector<int16_t> RunFrontEnd(const Signals& s, int reportMs, std::vector<int>& estimates) {
  CFakeMixer mixer;
  mixer.present = false;
  CAudProc proc([&] { return mixer.CreateBackend(); });
  proc.init(kRate, 20);
  proc.SetAEC(1);
  proc.SetVolumeControl(0);
  std::vector<int16_t> delivered;
  delivered.reserve(s.mic.size());
  proc.SetCallback(&delivered, &CollectFrame);
  auto device = std::make_unique<CAudioFrame>(kFrame * 2);
  CAudioFrame* frame = device.release();
  estimates.clear();
  for (size_t i = 0; i + kFrame <= s.mic.size(); i += kFrame) {
    std::copy(&s.far[i], &s.far[i] + kFrame, frame->data);
    frame->latency = std::max(0, reportMs) * kMs;
    proc.PutFarEnd(&frame);
    std::copy(&s.mic[i], &s.mic[i] + kFrame, frame->data);
    frame->latency = 0;
    proc.PutNearEnd(&frame);
    estimates.push_back(proc.EstimatedDelay());
  }
  delete frame;
  proc.SetCallback(nullptr, nullptr);
  delivered.resize(s.mic.size(), 0);
  return delivered;
}

struct ClassTally {
  std::vector<double> ours, front, speex, webrtc;  // ERLE of each row
  double margin = 1e9, frontMargin = 1e9;
  double lock = 0, frontLock = 0;
  int missed = 0;  // runs whose estimate never settled at the onset
  int short25 = 0;  // rows where aec_wav or the front end removed less than 25 dB
  int shortWebrtc = 0;  // rows where either removed more than 1 dB less than webrtc
};

void Lowest(double& into, double v) { into = std::min(into, v); }

// "lowest / median" of a column.
std::string LowestAndMedian(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char text[32];
  std::snprintf(text, sizeof text, "%.1f / %.1f", v.front(), v[v.size() / 2]);
  return text;
}

std::vector<int16_t> RunWebrtc(const Signals& s, const ClassCase& c, size_t moveFrame) {
  WebrtcRun webrtc;
  size_t at = 0;
  return Run(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) {
    webrtc(far, mic, out, at / kFrame >= moveFrame ? c.movedMs : c.delayMs);
    at += kFrame;
  });
}

// A row with ours told the true delay, beside webrtc (told it too) and the ERLE of a canceller that
// left the microphone noise and nothing else (the echo over the microphone's noise).
void KnownDelayRow(const ClassCase& c, const Signals& s, size_t moveFrame, double erleFrom, ClassTally& tally) {
  const std::vector<int16_t> ours = RunKnownDelay(s, c.delayMs, c.movedMs, moveFrame);
  const std::vector<int16_t> webrtcOut = RunWebrtc(s, c, moveFrame);
  std::vector<int16_t> noise(s.mic.size());
  for (size_t i = 0; i < s.mic.size(); ++i) noise[i] = Saturate16(double(s.mic[i]) - s.echo[i]);
  const double oursErle = ErleOver(s, ours, erleFrom, c.seconds);
  const double webrtcErle = ErleOver(s, webrtcOut, erleFrom, c.seconds);
  const double noiseErle = ErleOver(s, noise, erleFrom, c.seconds);
  std::printf("%-21s room %3d, %3d", kClasses[int(c.kind)].name, c.roomMs, c.delayMs);
  if (c.movedMs >= 0) std::printf(" -> %3d", c.movedMs);
  std::printf(" ms | told the delay %5.1f dB | webrtc %5.1f | noise alone %5.1f | %+5.1f / %+5.1f over noise alone\n",
              oursErle, webrtcErle, noiseErle, oursErle - noiseErle, webrtcErle - noiseErle);
  tally.ours.push_back(oursErle);
  tally.front.push_back(oursErle);
  tally.webrtc.push_back(webrtcErle);
  tally.speex.push_back(noiseErle);
  tally.short25 += oursErle < 25.0;
  tally.shortWebrtc += oursErle < webrtcErle - 1.0;
  Lowest(tally.margin, oursErle - webrtcErle);
  Lowest(tally.frontMargin, oursErle - webrtcErle);
}

// One row of the class sweep: ours, the front end with both wrong reports, speexdsp, webrtc.
void ClassRow(const ClassCase& c, ClassTally& tally) {
  if (g_onlyRoom && c.roomMs != g_onlyRoom) return;
  const Signals s = MakeClassSignals(c);
  if (!g_wavDir.empty()) {
    const std::string tag = std::to_string(int(c.kind)) + "-" + std::to_string(c.roomMs) + "-" +
                            std::to_string(c.delayMs) + (c.movedMs >= 0 ? "to" + std::to_string(c.movedMs) : "") + ".wav";
    WavData wav;
    wav.samples = s.far;
    bool ok = WriteWav(g_wavDir + "/far-" + tag, wav);
    wav.samples = s.mic;
    ok = ok && WriteWav(g_wavDir + "/mic-" + tag, wav);
    wav.samples.resize(s.echo.size());
    for (size_t i = 0; i < s.echo.size(); ++i) wav.samples[i] = Saturate16(s.echo[i]);
    ok = ok && WriteWav(g_wavDir + "/echo-" + tag, wav);
    if (!ok) std::fprintf(stderr, "aec_bench: cannot write the class sweep's files into %s\n", g_wavDir.c_str());
  }
  const bool moving = c.movedMs >= 0;
  const size_t frames = s.mic.size() / kFrame, moveFrame = moving ? size_t(c.moveSec * kRate) / kFrame : frames;
  const double erleFrom = moving ? c.moveSec + 6.0 : kErleFromSec;
  const int onset = c.delayMs * kMs, finalOnset = (moving ? c.movedMs : c.delayMs) * kMs;
  auto settle = [&](const std::vector<int>& perFrame) {
    return moving ? SettledAfter(perFrame, moveFrame, frames, finalOnset) : SettledAfter(perFrame, 0, frames, onset);
  };
  if (g_knownDelay) {
    KnownDelayRow(c, s, moveFrame, erleFrom, tally);
    return;
  }
  std::vector<int> estimates;
  const std::vector<int16_t> ours = RunAecWav(s, estimates);
  const double oursErle = ErleOver(s, ours, erleFrom, c.seconds);
  const double oursLock = settle(estimates);
  std::printf("%-21s room %3d, %3d", kClasses[int(c.kind)].name, c.roomMs, c.delayMs);
  if (moving) std::printf(" -> %3d", c.movedMs);
  std::printf(" ms | aec_wav %5.1f dB ", oursErle);
  if (oursLock >= 0)
    std::printf("at %.1f s", oursLock);
  else
    std::printf("missed (%d ms)", estimates.back() < 0 ? -1 : estimates.back() / kMs);
  double worstFront = 1e9, frontLock = 0;
  bool frontMissed = false;
  for (int error : kReportErrors) {
    if (moving && error != kReportErrors[0]) break;
    // Moving: the card's report stays at the first delay (its queue grew without it knowing).
    const int report = moving ? c.delayMs : c.delayMs + error;
    std::vector<int> frontEstimates;
    const std::vector<int16_t> front = RunFrontEnd(s, report, frontEstimates);
    // The front end delivers each near frame as its pair completes: no lag to allow for.
    const double erle = ErleOver(s, front, erleFrom, c.seconds);
    const double lock = settle(frontEstimates);
    std::printf(" | front %+4d: %5.1f dB ", report - c.delayMs, erle);
    if (lock >= 0)
      std::printf("at %.1f s", lock);
    else
      std::printf("missed (%d ms)", frontEstimates.back() < 0 ? -1 : frontEstimates.back() / kMs);
    worstFront = std::min(worstFront, erle);
    frontLock = std::max(frontLock, lock);
    frontMissed = frontMissed || lock < 0;
  }
  const int longest = std::max(c.delayMs, moving ? c.movedMs : 0) + c.roomMs;
  SpeexRun speex(longest * kMs);
  const std::vector<int16_t> speexOut = Run(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) { speex(far, mic, out); });
  const std::vector<int16_t> webrtcOut = RunWebrtc(s, c, moveFrame);
  const double speexErle = ErleOver(s, speexOut, erleFrom, c.seconds);
  const double webrtcErle = ErleOver(s, webrtcOut, erleFrom, c.seconds);
  const double best = std::max(speexErle, webrtcErle);
  std::printf(" | speexdsp %5.1f | webrtc %5.1f | %+5.1f\n", speexErle, webrtcErle, std::min(oursErle, worstFront) - best);
  tally.ours.push_back(oursErle);
  tally.front.push_back(worstFront);
  tally.speex.push_back(speexErle);
  tally.webrtc.push_back(webrtcErle);
  tally.short25 += std::min(oursErle, worstFront) < 25.0;
  tally.shortWebrtc += std::min(oursErle, worstFront) < webrtcErle - 1.0;
  Lowest(tally.margin, oursErle - best);
  Lowest(tally.frontMargin, worstFront - best);
  tally.lock = std::max(tally.lock, oursLock);
  tally.frontLock = std::max(tally.frontLock, frontLock);
  tally.missed += (oursLock < 0) + frontMissed;
}

void PrintTally(const char* name, const ClassTally& t) {
  std::printf("  %-21s aec_wav %s dB (lock <= %.1f s) | front end %s dB (lock <= %.1f s) | speexdsp %s | "
              "webrtc %s | lead %+5.1f / %+5.1f | %zu rows: %d under 25 dB, %d more than 1 dB under webrtc%s\n",
              name, LowestAndMedian(t.ours).c_str(), t.lock, LowestAndMedian(t.front).c_str(), t.frontLock,
              LowestAndMedian(t.speex).c_str(), LowestAndMedian(t.webrtc).c_str(), t.margin, t.frontMargin,
              t.ours.size(), t.short25, t.shortWebrtc,
              t.missed ? (", " + std::to_string(t.missed) + " runs never settled").c_str() : "");
}

void ClassSweep() {
  std::printf("\nfar signals with pauses (-20 dBFS while on), echo -6 dB, microphone noise -60 dBFS, %.0f s each;\n"
              "ERLE from %.0f s to the end; aec_wav and the front end (card report off by -150 and +150 ms)\n"
              "following the delay, lock: when their delay estimate settled within 2 ms of the onset; speexdsp with a tail\n"
              "of delay plus room on the signals as they are, webrtc told the true delay; the last column is the\n"
              "lower of ours over the better peer:\n",
              kClassSeconds, kErleFromSec);
  std::vector<std::pair<const char*, ClassTally>> tallies;
  for (const ClassInfo& info : kClasses) {
    if (!std::string(info.name).starts_with(g_only)) continue;
    ClassTally tally;
    uint32_t seed = g_seedBase + 1;
    for (int room : kRooms)
      for (int delay : kDelays) ClassRow({info.kind, room, delay, -1, 1e9, kClassSeconds, seed++}, tally);
    // A card whose report is about right leaves a delay of a few milliseconds to find.
    for (int room : kRooms) ClassRow({info.kind, room, kSmallDelay, -1, 1e9, kClassSeconds, seed++}, tally);
    tallies.emplace_back(info.name, tally);
  }
  std::printf("\nthe delay stepping by 40 ms at 8 s (ERLE over the last 10 s of 24, follow time from the step;\n"
              "the front end's report stays at the first delay, webrtc is told the new one):\n");
  std::vector<std::pair<const char*, ClassTally>> moves;
  for (const ClassInfo& info : kClasses) {
    if (!std::string(info.name).starts_with(g_only)) continue;
    ClassTally tally;
    uint32_t seed = g_seedBase + 50;
    for (int room : {100, 200})
      for (const auto& [from, to] : {std::pair{100, 140}, std::pair{140, 100}, std::pair{260, 300}, std::pair{40, 0}})
        ClassRow({info.kind, room, from, to, 8.0, 24.0, seed++}, tally);
    moves.emplace_back(info.name, tally);
  }
  std::printf("\nERLE per class, lowest / median (dB), the longest time to lock, ours' smallest lead over the\n"
              "better peer (aec_wav / front end), and the rows below 25 dB or more than 1 dB below webrtc:\n");
  for (const auto& [name, t] : tallies) PrintTally(name, t);
  std::printf("the delay stepping by 40 ms, the longest time to follow it:\n");
  for (const auto& [name, t] : moves) PrintTally(name, t);
  if (g_sweepFrames)
    std::printf("time per 20 ms frame in aec_wav's runs: CDelayEstimator %.1f us, the canceller %.1f us\n",
                g_estimatorUs / double(g_sweepFrames), g_cancellerUs / double(g_sweepFrames));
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
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help") {
      std::printf(
          "usage: aec_bench [--seconds S] [--only CLASS] [--room MS] [--tuning] [--wav-dir DIR] [--known-delay]\n"
          "                 [--sweep-only] [--out-dir DIR]\n"
          "Sweeps the bulk delay 10..150 ms on white noise: ERLE, convergence, double talk and time per frame of\n"
          "the echo canceller beside speexdsp and webrtc. Then far signals with pauses (pink bursts, espeak-ng\n"
          "speech, music-like, a synthetic talker, white noise, sustained chords, plucked notes, a held tone, a\n"
          "whistle) through 30-200 ms rooms behind 0-300 ms of bulk\n"
          "delay, and the delay stepping by 40 ms: ours as aec_wav runs it and the front end with a card report\n"
          "off by 150 ms, beside speexdsp (tail covering delay and room) and webrtc (told the delay). --only runs\n"
          "the signal classes whose name starts with CLASS, --room only their rows in that room (30, 100 or 200;\n"
          "each row keeps its seed). Their signals come from seeds no tuning used;\n"
          "--tuning makes them from the seeds the thresholds were tuned on. --wav-dir writes them as far-K-R-D.wav,\n"
          "mic-K-R-D.wav and echo-K-R-D.wav (K class 0..9, R room ms, D delay ms, FROMtoTO when it steps) for\n"
          "aec_wav. --known-delay runs ours in the class sweep told the true delay instead of following its\n"
          "estimate (the front end and speexdsp left out), beside webrtc and the ERLE of a canceller that left\n"
          "only the microphone noise (its column in the per-class lines is in speexdsp's place).\n"
          "--sweep-only leaves out the simulated card. The speech is made by espeak-ng and sox in a\n"
          "scratch folder inside --out-dir (the temporary folder when not given), removed at the end.\n");
      return 0;
    }
  CScratchFolder scratch;
  int exitCode = 0;
  if (!StartBenchmark(argc, argv, "aec_bench", "", scratch, exitCode)) return exitCode;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      g_seconds = std::max(9.0, std::atof(argv[++i]));
    } else if (a == "--wav-dir" && i + 1 < argc) {
      g_wavDir = argv[++i];
      std::error_code ignored;
      std::filesystem::create_directories(g_wavDir, ignored);
    } else if (a == "--only" && i + 1 < argc) {
      g_only = argv[++i];
    } else if (a == "--tuning") {
      g_seedBase = 0;
    } else if (a == "--room" && i + 1 < argc) {
      g_onlyRoom = std::atoi(argv[++i]);
      if (std::find(std::begin(kRooms), std::end(kRooms), g_onlyRoom) == std::end(kRooms)) {
        std::fprintf(stderr, "aec_bench: --room takes 30, 100 or 200, not %s\n", argv[i]);
        return 2;
      }
    } else if (a == "--known-delay") {
      g_knownDelay = true;
    } else if (a == "--sweep-only") {
      g_sweepOnly = true;
    } else {
      std::fprintf(stderr, "aec_bench: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  if (!MakeSpeech(scratch.Dir())) return 1;
  if (g_only.empty()) {
    std::printf("white-noise far end (-21 dBFS), 100 ms room, echo -6 dB, %.0f s per run, double talk for 2 s;\n"
                "ours held back by the start-up estimate, speexdsp with a tail of delay plus room on the signals\n"
                "as they are, webrtc told the delay:\n",
                g_seconds);
    std::printf("%6s | %-32s | %-32s | %-32s | %s\n", "delay", "ours: ERLE conv talk us",
                "speexdsp: ERLE conv talk us", "webrtc: ERLE conv talk us", "ERLE over best peer, CPU over speexdsp");
    auto cell = [](const Figures& f) {
      std::printf("%6.1f dB %5.0f ms %+5.2f dB %5.1f | ", f.erle, f.convergeMs, f.talkDb, f.usPerFrame);
    };
    for (int delay = 10; delay <= 150; delay += 20) {
      Signals s = MakeSignals(delay);
      CAecCore aec;
      CFarAligner aligner;
      const Figures a = Measure(s, Ours(aec, aligner, AlignmentOf(s)));
      SpeexRun speex((delay + 100) * kMs);
      const Figures b = Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) { speex(far, mic, out); });
      WebrtcRun webrtc;
      const Figures c = Measure(s, [&](const int16_t* far, const int16_t* mic, int16_t* out) { webrtc(far, mic, out, delay); });
      std::printf("%3d ms | ", delay);
      cell(a);
      cell(b);
      cell(c);
      std::printf("%+5.1f dB, %.2f\n", a.erle - std::max(b.erle, c.erle), a.usPerFrame / b.usPerFrame);
    }
  }
  ClassSweep();
  if (g_sweepOnly || !g_only.empty()) return 0;

  std::printf("\nthrough the simulated card (device threads, front end, canceller), %.0f s each:\n",
              g_seconds * 2 / 3);
  for (int delay = 10; delay <= 150; delay += 20) {
    const CardFigures f = ThroughCard(delay);
    std::printf("%3d ms | ours: ERLE %6.1f dB, far held back %d ms\n", delay, f.erle, f.alignedMs);
  }
  return 0;
}
