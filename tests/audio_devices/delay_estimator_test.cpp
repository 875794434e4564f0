#include "delay_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "aec_core.h"
#include "bulk_delay_follower.h"
#include "echo_path.h"
#include "far_aligner.h"
#include "far_signals.h"
#include "wav_file.h"

namespace {

constexpr int kRate = 16000;
constexpr int kMs = kRate / 1000;
constexpr int kFrame = 320;
constexpr double kFarRms = 3277.0;  // -20 dBFS while on
constexpr int kToleranceSamples = 2 * kMs;

// The echo of `far` through a 100 ms room behind `delayMs` of bulk delay.
std::vector<int16_t> EchoOf(const std::vector<int16_t>& far, int delayMs) {
  std::vector<float> echo(far.size());
  CEchoPath(ExponentialRoomResponse(kRate, 100, 12), delayMs * kMs, 0.5, 1.0, 13).Process(far.data(), echo.data(), far.size());
  std::vector<int16_t> mic(far.size());
  for (size_t i = 0; i < mic.size(); ++i) mic[i] = Saturate16(echo[i]);
  return mic;
}

// Feeds [from, to) in 20 ms frames; the number of changes of the estimate.
int Feed(CDelayEstimator& estimator, const std::vector<int16_t>& far, const std::vector<int16_t>& mic, size_t from,
         size_t to) {
  int changes = 0;
  for (size_t i = from; i + kFrame <= to; i += kFrame) changes += estimator.Process(far.data() + i, mic.data() + i, kFrame);
  return changes;
}

// The estimate lies where the echo begins or before it, by at most `earlyMs`: a reference held back
// past the onset leaves the canceller an echo that comes before its reference.
void ExpectAtOnset(int estimate, int delayMs, int earlyMs) {
  EXPECT_LE(estimate, delayMs * kMs + kMs) << "past the onset: " << estimate / double(kMs) << " ms";
  EXPECT_GE(estimate, (delayMs - earlyMs) * kMs) << "too early: " << estimate / double(kMs) << " ms";
}

const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> speech = [] {
    WavData wav;
    std::string error;
    EXPECT_TRUE(ReadWav(SPEECH_FIXTURE, wav, &error)) << error;
    EXPECT_EQ(wav.rate, uint32_t(kRate));
    return wav.samples;
  }();
  return speech;
}

enum class Far { PinkRegular, PinkRandom, Speech, Music, Talker, WhiteNoise, Chords, Plucked, HeldTone, Whistle };

std::vector<int16_t> FarOf(Far kind, size_t count, uint32_t seed) {
  switch (kind) {
    case Far::PinkRegular: return PinkBursts(count, kRate, kFarRms, true, seed);
    case Far::PinkRandom: return PinkBursts(count, kRate, kFarRms, false, seed);
    case Far::Speech: return SpeechWithPauses(Speech(), count, kRate, kFarRms, seed);
    case Far::Music: return MusicLike(count, kRate, kFarRms, seed);
    case Far::Talker: return SpeechLike(count, kRate, 8000, seed);
    case Far::Chords: return SustainedChords(count, kRate, kFarRms, seed);
    case Far::Plucked: return PluckedNotes(count, kRate, kFarRms, seed);
    case Far::HeldTone: return HeldTone(count, kRate, kFarRms, seed);
    case Far::Whistle: return WhistleSweeps(count, kRate, kFarRms, seed);
    case Far::WhiteNoise: break;
  }
  return WhiteNoise(count, kFarRms, seed);
}

const char* NameOf(Far kind) {
  static const char* const names[] = {"pink, regular bursts", "pink, random bursts", "speech", "music-like",
                                      "synthetic talker", "white noise", "sustained chords", "plucked notes",
                                      "held tone", "whistle"};
  return names[int(kind)];
}

struct EchoCase {
  Far far;
  int roomMs, delayMs;
  int movedMs;  // the delay from kMoveSeconds on; the same as delayMs for none
};

constexpr double kMoveSeconds = 5.0;

// The far signal of a case, its echo (-6 dB) and the microphone (the echo and -60 dBFS of noise, or
// as much as asked).
struct EchoRun {
  std::vector<int16_t> far, mic;
  std::vector<float> echo;
};

EchoRun MakeRun(const EchoCase& c, double seconds, uint32_t seed, double noiseRms = 32.8) {
  EchoRun r;
  const size_t count = size_t(seconds * kRate);
  r.far = FarOf(c.far, count, seed);
  r.echo = SteppedEcho(r.far, ExponentialRoomResponse(kRate, c.roomMs, seed + 1), c.delayMs * kMs, c.movedMs * kMs,
                       size_t(kMoveSeconds * kRate), 0.5);
  const std::vector<int16_t> noise = WhiteNoise(count, noiseRms, seed + 2);
  r.mic.resize(count);
  for (size_t i = 0; i < count; ++i) r.mic[i] = Saturate16(r.echo[i] + noise[i]);
  return r;
}

// The echo canceller as aec_wav runs it: the far signal held back by the bulk delay the estimator
// finds, as the follower decides (trying estimates left aside beside the canceller). The estimate
// after each frame into `estimates`; the output.
std::vector<int16_t> CancelFollowing(const EchoRun& r, std::vector<int>& estimates) {
  CAecCore aec;
  EXPECT_TRUE(aec.Init(kRate, 2.0f, 128));
  CFarAligner aligner;
  CDelayEstimator bulk(kRate, 500 * kMs);
  CBulkDelayFollower follower(aligner, kRate, 10.0);
  EXPECT_TRUE(follower.TryMovesBeside(aec));
  std::vector<int16_t> out(r.mic.size(), 0);
  int16_t aligned[kFrame];
  for (size_t i = 0; i + kFrame <= r.mic.size(); i += kFrame) {
    bulk.Process(r.far.data() + i, r.mic.data() + i, kFrame);
    if (follower.Follow(bulk.Estimate())) aec.Subbands()->Restart();
    estimates.push_back(bulk.Estimate());
    aligner.Process(r.far.data() + i, aligned, kFrame);
    for (int b = 0; b < kFrame; b += 32) aec.Process(aligned + b, r.mic.data() + i + b, out.data() + i + b, 32);
    aec.GetSyncRequest();
    follower.Observe(aligned, r.mic.data() + i, out.data() + i, kFrame);
  }
  return out;
}

// The canceller behind the follower, given the estimate `estimateAt(seconds)` instead of an
// estimator's; the hold-back after each frame into `held`; the output. `trials`: estimates left
// aside are tried beside the canceller, as aec_wav and the front end do.
std::vector<int16_t> CancelScripted(const EchoRun& r, const std::function<int(double)>& estimateAt, std::vector<int>& held,
                                    bool trials = true) {
  CAecCore aec;
  EXPECT_TRUE(aec.Init(kRate, 2.0f, 128));
  CFarAligner aligner;
  CBulkDelayFollower follower(aligner, kRate, 10.0);
  if (trials) EXPECT_TRUE(follower.TryMovesBeside(aec));
  std::vector<int16_t> out(r.mic.size(), 0);
  int16_t aligned[kFrame];
  for (size_t i = 0; i + kFrame <= r.mic.size(); i += kFrame) {
    if (follower.Follow(estimateAt(double(i) / kRate))) aec.Subbands()->Restart();
    held.push_back(aligner.Delay());
    aligner.Process(r.far.data() + i, aligned, kFrame);
    for (int b = 0; b < kFrame; b += 32) aec.Process(aligned + b, r.mic.data() + i + b, out.data() + i + b, 32);
    aec.GetSyncRequest();
    follower.Observe(aligned, r.mic.data() + i, out.data() + i, kFrame);
  }
  return out;
}

// The hold-back CancelScripted recorded at `t` seconds, in whole milliseconds.
int HeldMsAt(const std::vector<int>& held, double t) { return held[size_t(t * kRate) / kFrame] / kMs; }

// Seconds from `fromSec` until the estimate settled within 2 ms of `onset` for good (up to `toSec`);
// -1 when it did not.
double SettledAfter(const std::vector<int>& estimates, double fromSec, double toSec, int onset) {
  const size_t from = size_t(fromSec * kRate) / kFrame, to = std::min(estimates.size(), size_t(toSec * kRate) / kFrame);
  size_t settled = to;
  for (size_t f = to; f-- > from;) {
    if (estimates[f] < 0 || std::abs(estimates[f] - onset) > kToleranceSamples) break;
    settled = f;
  }
  return settled >= to ? -1.0 : double(settled - from) * kFrame / kRate;
}

double ErleOf(const EchoRun& r, const std::vector<int16_t>& out, double fromSec, double toSec) {
  const size_t from = size_t(fromSec * kRate), to = std::min(out.size(), size_t(toSec * kRate));
  std::vector<float> residual(out.begin() + long(from), out.begin() + long(to));
  return ErleDb(r.echo.data() + from, residual.data(), to - from);
}

struct MoveCase {
  const char* far;
  int fromMs, toMs;
  int earlyMs;  // how far before the onset the estimate may lie
};

std::vector<int16_t> FarSignal(const char* kind, size_t count) {
  return std::string(kind) == "talker" ? SpeechLike(count, kRate, 8000, 22) : WhiteNoise(count, 3000, 7);
}

}  // namespace

// Far signals with pauses through rooms of 30-200 ms behind 0-300 ms of bulk delay: the estimate
// settles within 2 ms of the echo's onset within 3 s of the far end starting, and the canceller
// behind it removes the echo.
//
// Seed 484's room (100 ms) has its first 2 ms under 40 % of its strongest tap: the onset is where
// its first taps stand out of the quiet lags before it, not 2.1 ms or more later where 40 % is
// reached.
//
// Music behind a delay of 5-10 ms (a card whose report is about right leaves such a delay): the
// lags at the correlation window's edge ring on a tonal far signal and once reached half the
// strongest tap, so the estimate stuck at 0 ms and the canceller missed the room's first taps.
TEST(DelayEstimator, LocksOnTheOnsetOfFarSignalsWithPauses) {
  struct Case {
    EchoCase echo;
    uint32_t seed;
  };
  const Case cases[] = {
      {{Far::PinkRegular, 100, 120, 120}, 1}, {{Far::PinkRandom, 200, 150, 150}, 2}, {{Far::PinkRandom, 30, 0, 0}, 3},
      {{Far::Speech, 100, 250, 250}, 4},      {{Far::Music, 100, 300, 300}, 5},     {{Far::Speech, 200, 60, 60}, 6},
      {{Far::PinkRandom, 100, 300, 300}, 484}, {{Far::Music, 100, 250, 250}, 484},
      {{Far::Music, 200, 10, 10}, 2},         {{Far::Music, 200, 10, 10}, 3},       {{Far::Music, 200, 5, 5}, 5},
  };
  for (const auto& [c, seed] : cases) {
    SCOPED_TRACE(std::string(NameOf(c.far)) + ", room " + std::to_string(c.roomMs) + " ms, delay " +
                 std::to_string(c.delayMs) + " ms, seed " + std::to_string(seed));
    const EchoRun r = MakeRun(c, 9.0, seed);
    std::vector<int> estimates;
    const std::vector<int16_t> out = CancelFollowing(r, estimates);
    const double lock = SettledAfter(estimates, 0.0, 9.0, c.delayMs * kMs);
    EXPECT_GE(lock, 0.0) << "never settled; last estimate " << estimates.back() / double(kMs) << " ms";
    EXPECT_LE(lock, 3.0);
    EXPECT_GE(ErleOf(r, out, 5.0, 9.0), 25.0);
  }
}

// Sustained chords and plucked notes: the whitening of their line spectra rang where the near block
// met the far window's oldest samples and put the strongest tap at the top of the 500 ms search
// (486-493 ms here); each such estimate held the far signal back by nearly all of it and restarted
// the canceller. The estimate stays at the echo's onset, or a chord's side lobes a little before it.
TEST(DelayEstimator, ATonalFarSignalNeverTakesTheTopOfTheSearch) {
  struct Case {
    EchoCase echo;
    uint32_t seed;
  };
  const Case cases[] = {{{Far::Chords, 200, 100, 100}, 1},
                        {{Far::Chords, 200, 100, 100}, 2},
                        {{Far::Chords, 100, 250, 250}, 4},
                        {{Far::Plucked, 200, 150, 150}, 2}};
  constexpr double kSeconds = 12.0;
  for (const auto& [c, seed] : cases) {
    SCOPED_TRACE(std::string(NameOf(c.far)) + ", room " + std::to_string(c.roomMs) + " ms, delay " +
                 std::to_string(c.delayMs) + " ms, seed " + std::to_string(seed));
    const EchoRun r = MakeRun(c, kSeconds, seed);
    CDelayEstimator estimator(kRate, 500 * kMs);  // as aec_wav and the front end search
    int latest = -1;
    for (size_t i = 0; i + kFrame <= r.far.size(); i += kFrame) {
      estimator.Process(r.far.data() + i, r.mic.data() + i, kFrame);
      latest = std::max(latest, estimator.Estimate());
    }
    EXPECT_LE(latest, (c.delayMs + 20) * kMs) << "the latest estimate: " << latest / double(kMs) << " ms";
    ExpectAtOnset(estimator.Estimate(), c.delayMs, 15);
  }
}

// On a voice in a long room behind a short delay the estimate may move between the onset and the
// side lobes before it (0.8, 10.0, 7.2 ms) while the alignment stays at 0: the canceller keeps its
// filters and removes the echo (24.0 and 24.5 dB when every move of the estimate restarted it).
TEST(DelayEstimator, EstimateMovesWithinTheMarginKeepTheCancellerAdapted) {
  for (int room : {100, 200}) {
    SCOPED_TRACE("room " + std::to_string(room) + " ms");
    const EchoRun r = MakeRun({Far::Talker, room, 10, 10}, 12.0, 2);
    std::vector<int> estimates;
    const std::vector<int16_t> out = CancelFollowing(r, estimates);
    EXPECT_GE(ErleOf(r, out, 6.0, 12.0), 30.0);
  }
}

// A bulk delay that steps by 40 ms either way (a card whose queue grew or shrank) is followed within
// 3 s, and the canceller removes the echo again.
//
// On music in a long room the new path may stay weaker than the old one for a second or more
// (seed 34: the delay moved earlier), or the old path's tail lie where the new one begins (seed
// 28: later): the move is seen in how the response grew.
//
// Seeds 122 and 133: the first onset after the move lies some milliseconds early (side lobes before
// the new path grow with it); the correction to the later onset is taken as soon as two checks
// agree, not after the settled rule's second (3.44 and 3.18 s).
//
// Seeds 427 and 437: the new room's two strongest taps take turns from check to check, so the same
// tap is never the strongest twice in a row while the onset holds (4.20 and 3.44 s when it had to
// be). Seed 719: the first move lands early and the correction waited for the settled rule's second
// because the strongest tap of the new room changed between checks (4.20 s).
TEST(DelayEstimator, FollowsADelayStepWithin3Seconds) {
  struct Case {
    EchoCase echo;
    uint32_t seed;
  };
  const Case cases[] = {
      {{Far::PinkRandom, 100, 100, 140}, 20}, {{Far::PinkRegular, 200, 140, 100}, 21},
      {{Far::Speech, 100, 200, 240}, 22},     {{Far::Music, 100, 80, 40}, 23},
      {{Far::Music, 200, 140, 100}, 34},      {{Far::Music, 200, 260, 300}, 28},
      {{Far::Music, 100, 260, 220}, 122},     {{Far::Speech, 200, 140, 180}, 133},
      {{Far::Music, 200, 60, 20}, 427},       {{Far::Music, 100, 260, 300}, 719},
      {{Far::Speech, 200, 200, 240}, 437},
  };
  for (const auto& [c, seed] : cases) {
    SCOPED_TRACE(std::string(NameOf(c.far)) + ", room " + std::to_string(c.roomMs) + " ms, " +
                 std::to_string(c.delayMs) + " -> " + std::to_string(c.movedMs) + " ms, seed " + std::to_string(seed));
    const EchoRun r = MakeRun(c, 12.0, seed);
    std::vector<int> estimates;
    const std::vector<int16_t> out = CancelFollowing(r, estimates);
    EXPECT_GE(SettledAfter(estimates, 0.0, kMoveSeconds, c.delayMs * kMs), 0.0) << "the first delay";
    const double follow = SettledAfter(estimates, kMoveSeconds, 12.0, c.movedMs * kMs);
    EXPECT_GE(follow, 0.0) << "never followed; last estimate " << estimates.back() / double(kMs) << " ms";
    EXPECT_LE(follow, 3.0);
    EXPECT_GE(ErleOf(r, out, 9.0, 12.0), 25.0);
  }
}

// On a voice in a long room the response found holds the harmonics' side lobes before the echo's
// onset, and they reach the onset share in some checks and not in others. Once the estimate has
// reached the new onset after a step, it stays there while the strongest tap stays: a side lobe
// never pulls it back earlier (on these voices it went back and forth by up to 14 ms for
// seconds), and the canceller behind it removes the echo.
TEST(DelayEstimator, AVoiceKeepsTheOnsetFoundAfterAStep) {
  struct Case {
    EchoCase echo;
    uint32_t seed;
  };
  const Case cases[] = {
      {{Far::Talker, 200, 260, 300}, 1}, {{Far::Talker, 200, 100, 140}, 15}, {{Far::Talker, 100, 140, 100}, 21}};
  constexpr double kSeconds = 18.0;
  for (const auto& [c, seed] : cases) {
    SCOPED_TRACE("room " + std::to_string(c.roomMs) + " ms, " + std::to_string(c.delayMs) + " -> " +
                 std::to_string(c.movedMs) + " ms");
    const EchoRun r = MakeRun(c, kSeconds, seed);
    std::vector<int> estimates;
    const std::vector<int16_t> out = CancelFollowing(r, estimates);
    const size_t step = size_t(kMoveSeconds * kRate) / kFrame;
    size_t reached = step;
    while (reached < estimates.size() && std::abs(estimates[reached] - c.movedMs * kMs) > kToleranceSamples) ++reached;
    ASSERT_LT(reached, estimates.size()) << "never reached the new onset; last estimate " << estimates.back() / double(kMs) << " ms";
    for (size_t f = reached; f < estimates.size(); ++f)
      ASSERT_LE(std::abs(estimates[f] - c.movedMs * kMs), kToleranceSamples)
          << "left the onset at " << double(f * kFrame) / kRate << " s for " << estimates[f] / double(kMs) << " ms";
    EXPECT_GE(ErleOf(r, out, kSeconds - 4.0, kSeconds), 25.0);
  }
}

// A sound path whose bulk delay moves half-way (a card whose queue grew or shrank) is followed, on
// noise and on a voice.
TEST(DelayEstimator, FollowsAMovingDelay) {
  const MoveCase cases[] = {
      {"white noise", 40, 110, 1}, {"white noise", 110, 40, 1}, {"talker", 40, 110, 20}, {"talker", 110, 40, 20}};
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(std::string(c.far) + " " + std::to_string(c.fromMs) + " -> " + std::to_string(c.toMs) + " ms");
    const size_t half = size_t(kRate) * 8;
    const std::vector<int16_t> far = FarSignal(c.far, 2 * half);
    const std::vector<int16_t> before = EchoOf(far, c.fromMs), after = EchoOf(far, c.toMs);
    std::vector<int16_t> mic(before.begin(), before.begin() + long(half));
    mic.insert(mic.end(), after.begin() + long(half), after.end());
    CDelayEstimator estimator(kRate, 384 * kMs);
    const int first = Feed(estimator, far, mic, 0, half);
    ExpectAtOnset(estimator.Estimate(), c.fromMs, c.earlyMs);
    const int second = Feed(estimator, far, mic, half, 2 * half);
    ExpectAtOnset(estimator.Estimate(), c.toMs, c.earlyMs);
    EXPECT_GE(first, 1);
    EXPECT_GE(second, 1);
    EXPECT_LE(first + second, 4) << "the estimate wandered";
  }
}

// A voiced far signal (a buzz whose pitch changes from syllable to syllable): the plain correlation
// of the start-up estimate peaks a pitch period or more after the echo's onset, past the margin the
// alignment keeps, while the whitened one finds the onset or a little before it.
TEST(DelayEstimator, VoicedFarDoesNotPullThePeakPastTheOnset) {
  const std::vector<int16_t> far = SpeechLike(size_t(kRate) * 3, kRate, 8000, 5);
  const std::vector<int16_t> mic = EchoOf(far, 40);
  EXPECT_GT(EstimateBulkDelay(far.data(), mic.data(), far.size(), kRate, 256 * kMs), 50 * kMs);
  CDelayEstimator estimator(kRate, 384 * kMs);
  Feed(estimator, far, mic, 0, far.size());
  ExpectAtOnset(estimator.Estimate(), 40, 20);
}

// Once the delay is known, stretches that say nothing about it move nothing: silence, near speech
// alone, a far end with a muted microphone, and double talk with near speech louder than the echo.
// A microphone that hears no echo gives no estimate at all.
TEST(DelayEstimator, SilenceOneSidedStretchesAndDoubleTalkLeaveTheEstimate) {
  const size_t second = kRate;
  const std::vector<int16_t> noise = WhiteNoise(20 * second, 3000, 7);
  const std::vector<int16_t> echo = EchoOf(noise, 60);
  const std::vector<int16_t> speech = SpeechLike(20 * second, kRate, 12000, 9);
  std::vector<int16_t> far(20 * second, 0), mic(20 * second, 0);
  for (size_t i = 0; i < 4 * second; ++i) far[i] = noise[i], mic[i] = echo[i];       // far end talking
  // 4..7 s: silence on both.
  for (size_t i = 7 * second; i < 10 * second; ++i) mic[i] = speech[i];              // near speech alone
  for (size_t i = 10 * second; i < 13 * second; ++i) far[i] = noise[i];              // microphone muted
  for (size_t i = 13 * second; i < 20 * second; ++i) {                               // double talk
    far[i] = noise[i];
    mic[i] = Saturate16(double(echo[i]) + speech[i]);
  }
  CDelayEstimator estimator(kRate, 384 * kMs);
  EXPECT_EQ(Feed(estimator, far, mic, 0, 4 * second), 1);
  const int known = estimator.Estimate();
  ExpectAtOnset(known, 60, 1);
  EXPECT_EQ(Feed(estimator, far, mic, 4 * second, 20 * second), 0);
  EXPECT_EQ(estimator.Estimate(), known);

  const std::vector<int16_t> unrelated = WhiteNoise(10 * second, 3000, 8);
  CDelayEstimator deaf(kRate, 384 * kMs);
  EXPECT_EQ(Feed(deaf, noise, unrelated, 0, 10 * second), 0);
  EXPECT_EQ(deaf.Estimate(), -1);
  deaf.Reset();
  EXPECT_EQ(deaf.Process(nullptr, unrelated.data(), 320), false);
  EXPECT_EQ(deaf.Confidence(), 0.0);
}

// Double talk over the echo of a far signal with pauses: near speech as loud as the echo for 3 s,
// after the far end alone long enough to lock, moves nothing; on a voice (a talker whose syllables
// are the far signal's pauses) and on pink noise in random bursts.
TEST(DelayEstimator, DoubleTalkOverAFarSignalWithPausesMovesNothing) {
  struct Case {
    const char* far;
    int delayMs;
    int earlyMs;  // how far before the onset the estimate may lie
  };
  const size_t second = kRate;
  for (const Case c : {Case{"talker", 45, 20}, Case{"pink bursts", 150, 2}}) {
    SCOPED_TRACE(c.far);
    const std::vector<int16_t> far = std::string(c.far) == "talker" ? SpeechLike(12 * second, kRate, 8000, 22)
                                                                    : PinkBursts(12 * second, kRate, kFarRms, false, 4);
    std::vector<int16_t> mic = EchoOf(far, c.delayMs);
    double echoPower = 0.0;
    for (size_t i = 8 * second; i < 11 * second; ++i) echoPower += double(mic[i]) * mic[i];
    const std::vector<int16_t> speech = SpeechWithPauses(Speech(), 12 * second, kRate, std::sqrt(echoPower / (3 * second)), 17);
    for (size_t i = 8 * second; i < 11 * second; ++i) mic[i] = Saturate16(double(mic[i]) + speech[i]);
    CDelayEstimator estimator(kRate, 384 * kMs);
    Feed(estimator, far, mic, 0, 8 * second);
    const int known = estimator.Estimate();
    ExpectAtOnset(known, c.delayMs, c.earlyMs);
    EXPECT_EQ(Feed(estimator, far, mic, 8 * second, 12 * second), 0);
    EXPECT_EQ(estimator.Estimate(), known);
  }
}

// Double talk over a voice's echo: near speech as loud as the echo for 2 s, after 8 s of the far
// talker alone, moves nothing (without the near-speech check the onset drifted 14 ms earlier here).
TEST(DelayEstimator, DoubleTalkOverAVoiceMovesNothing) {
  const size_t second = kRate;
  const std::vector<int16_t> far = SpeechLike(12 * second, kRate, 8000, 22);
  std::vector<int16_t> mic = EchoOf(far, 45);
  const std::vector<int16_t> speech = SpeechLike(12 * second, kRate, 8000, 17);
  for (size_t i = 8 * second; i < 10 * second; ++i) mic[i] = Saturate16(double(mic[i]) + speech[i]);
  CDelayEstimator estimator(kRate, 384 * kMs);
  Feed(estimator, far, mic, 0, 8 * second);
  const int known = estimator.Estimate();
  ExpectAtOnset(known, 45, 20);
  EXPECT_EQ(Feed(estimator, far, mic, 8 * second, 12 * second), 0);
  EXPECT_EQ(estimator.Estimate(), known);
}

// Tonal far signals through the estimator and the follower as aec_wav runs them: sustained chords
// whose estimates went to the top of the search (the canceller restarted behind a reference held
// back 480 ms and removed 5-7 dB), a held tone whose line spectrum made the response up between
// its lines (estimates at 266 ms whatever the delay), a whistle. The canceller removes the echo
// once the estimate stands.
TEST(DelayEstimator, TonalFarSignalsAreCancelled) {
  struct Case {
    EchoCase echo;
    uint32_t seed;
  };
  const Case cases[] = {{{Far::Chords, 200, 100, 100}, 1}, {{Far::Chords, 100, 250, 250}, 4},
                        {{Far::HeldTone, 200, 50, 50}, 42}, {{Far::Whistle, 200, 150, 150}, 43}};
  constexpr double kSeconds = 12.0;
  for (const auto& [c, seed] : cases) {
    SCOPED_TRACE(std::string(NameOf(c.far)) + ", room " + std::to_string(c.roomMs) + " ms, delay " +
                 std::to_string(c.delayMs) + " ms, seed " + std::to_string(seed));
    const EchoRun r = MakeRun(c, kSeconds, seed);
    std::vector<int> estimates;
    const std::vector<int16_t> out = CancelFollowing(r, estimates);
    EXPECT_GE(ErleOf(r, out, 6.0, kSeconds), 25.0);
  }
}

// A tonal far signal whose delay steps by 40 ms: the near-speech check judged each block against
// the echo its response predicts, and on a line spectrum that echo was a hundred to a thousand
// times too small for a note the response knew badly, so nearly every block after the step was
// left out and the estimate stayed at the old delay (held tone: 128-140 ms after 140 -> 100 ms,
// 102 ms after 100 -> 140 ms) or followed late (whistle: 3.9 s, never). The estimate ends within
// 12 ms of the new delay (a held tone's onset is ambiguous by its periods), the whistle's settled
// at it within 3 s.
TEST(DelayEstimator, ATonalFarSignalsDelayStepIsFollowed) {
  struct Case {
    EchoCase echo;
    uint32_t seed;
    bool settles;  // settles within 2 ms of the new onset within 3 s
  };
  const Case cases[] = {{{Far::HeldTone, 200, 140, 100}, 1, false}, {{Far::HeldTone, 200, 100, 140}, 2, false},
                        {{Far::HeldTone, 200, 140, 100}, 2, false}, {{Far::HeldTone, 200, 140, 100}, 3, false},
                        {{Far::Whistle, 200, 140, 100}, 1, true},   {{Far::Whistle, 200, 140, 100}, 4, true}};
  constexpr double kSeconds = 12.0;
  for (const auto& [c, seed, settles] : cases) {
    SCOPED_TRACE(std::string(NameOf(c.far)) + ", room " + std::to_string(c.roomMs) + " ms, " +
                 std::to_string(c.delayMs) + " -> " + std::to_string(c.movedMs) + " ms, seed " + std::to_string(seed));
    const EchoRun r = MakeRun(c, kSeconds, seed);
    CDelayEstimator estimator(kRate, 500 * kMs);
    std::vector<int> estimates;
    for (size_t i = 0; i + kFrame <= r.far.size(); i += kFrame) {
      estimator.Process(r.far.data() + i, r.mic.data() + i, kFrame);
      estimates.push_back(estimator.Estimate());
    }
    EXPECT_LE(std::abs(estimates.back() - c.movedMs * kMs), 12 * kMs)
        << "the last estimate: " << estimates.back() / double(kMs) << " ms";
    if (settles) {
      const double follow = SettledAfter(estimates, kMoveSeconds, kSeconds, c.movedMs * kMs);
      EXPECT_GE(follow, 0.0) << "never followed";
      EXPECT_LE(follow, 3.0);
    }
  }
}

// A move after which the canceller removes less of the echo than before is undone, and that
// estimate is not followed again: the reference held back by nothing (the echo 60 ms into the
// canceller's filters, partly removed) is moved to a wrong estimate of 300 ms (the echo before
// its reference, nothing removed) and comes back; the right estimate is followed when it comes.
TEST(BulkDelayFollower, AMoveThatCancelsLessIsUndone) {
  const EchoRun r = MakeRun({Far::PinkRandom, 100, 60, 60}, 14.0, 31);
  const auto estimateAt = [](double t) { return t < 2.0 ? -1 : t < 9.0 ? 300 * kMs : 60 * kMs; };
  std::vector<int> held;
  const std::vector<int16_t> out = CancelScripted(r, estimateAt, held);
  EXPECT_EQ(HeldMsAt(held, 3.0), 290) << "the wrong estimate was not followed at all";
  EXPECT_EQ(HeldMsAt(held, 8.5), 0) << "the move to the wrong estimate stands";
  EXPECT_EQ(HeldMsAt(held, 13.9), 50);
  EXPECT_GE(ErleOf(r, out, 11.0, 14.0), 25.0);
}

// While the canceller removes the echo well at the delay held, a new estimate leaves the reference
// as it is (a tonal far signal may fit another delay about as well for a while).
TEST(BulkDelayFollower, AnEstimateLeavesAWorkingReference) {
  const EchoRun r = MakeRun({Far::PinkRandom, 100, 60, 60}, 12.0, 32);
  const auto estimateAt = [](double t) { return t < 2.0 ? -1 : t < 7.0 ? 60 * kMs : 250 * kMs; };
  std::vector<int> held;
  const std::vector<int16_t> out = CancelScripted(r, estimateAt, held);
  EXPECT_EQ(held[size_t(6.0 * kRate) / kFrame], 50 * kMs);
  EXPECT_EQ(held.back(), 50 * kMs);
  EXPECT_GE(ErleOf(r, out, 7.0, 12.0), 25.0);
}

// Sustained chords whose delay moved 40 ms shorter: behind the old delay the echo comes before its
// reference, yet the chords' periodicity lets the canceller remove 17-24 dB of it, and when the new
// delay was estimated that counted as removing the echo well (20 dB): the reference stayed behind
// (23.0 and 17.2 dB over the last 3 s). The new delay is followed unless the canceller removes 25 dB.
TEST(BulkDelayFollower, ChordsMovedShorterAreFollowed) {
  for (uint32_t seed : {8u, 27u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const EchoRun r = MakeRun({Far::Chords, 200, 140, 100}, 12.0, seed);
    std::vector<int> estimates;
    const std::vector<int16_t> out = CancelFollowing(r, estimates);
    EXPECT_GE(ErleOf(r, out, 9.0, 12.0), 25.0);
  }
}

// An estimate left aside while the canceller removed the echo well is taken once the canceller has
// failed for a second. A tonal far signal may let the canceller remove the echo for a while from a
// reference the echo no longer begins at, after the estimate has found where it does; here the
// estimate of 200 ms comes while the echo still lies 10 ms into the filters, and the path moves to
// 200 ms a second later. The estimate did not change again, so it was never looked at again and
// the canceller removed nothing from then on.
TEST(BulkDelayFollower, AnEstimateLeftAsideIsTakenOnceTheCancellerFails) {
  const EchoRun r = MakeRun({Far::WhiteNoise, 30, 20, 200}, 12.0, 33);
  const auto estimateAt = [](double t) { return t < 1.0 ? -1 : t < 4.0 ? 20 * kMs : 200 * kMs; };
  std::vector<int> held;
  const std::vector<int16_t> out = CancelScripted(r, estimateAt, held);
  EXPECT_EQ(held[size_t(4.9 * kRate) / kFrame], 10 * kMs) << "followed while the canceller removed the echo well";
  EXPECT_EQ(held.back(), 190 * kMs);
  EXPECT_GE(ErleOf(r, out, 9.0, 12.0), 25.0);
}

// An estimate within the margin of the one the filters were set for leaves the reference and the
// filters as they are, even while the canceller fails: the echo still begins inside the filters,
// which follow a path moved by a few milliseconds in place, while a restart costs a held tone
// seconds of adaptation (its estimate moves by a few milliseconds from note to note). Here the
// path moves from 60 to 66 ms and the estimate with it; the reference stayed at 50 ms.
TEST(BulkDelayFollower, AnEstimateWithinTheMarginLeavesTheFilters) {
  const EchoRun r = MakeRun({Far::WhiteNoise, 100, 60, 66}, 12.0, 34);
  const auto estimateAt = [](double t) { return t < 1.0 ? -1 : t < 5.5 ? 60 * kMs : 66 * kMs; };
  std::vector<int> held;
  const std::vector<int16_t> out = CancelScripted(r, estimateAt, held);
  EXPECT_EQ(held[size_t(4.9 * kRate) / kFrame], 50 * kMs);
  EXPECT_EQ(held.back(), 50 * kMs);
  EXPECT_GE(ErleOf(r, out, 9.0, 12.0), 25.0);
}

// A canceller that leaves no more than the microphone's noise keeps its reference when a new
// estimate comes, though an echo that stands only some 25 dB over that noise never lets it remove
// the 30 dB asked before any move. A held tone's notes give estimates some milliseconds apart: here
// one 30 ms late, where the move cost three seconds at 17-24 dB and then stood (the tone's
// periods let the canceller remove almost as much behind it). With the same noise, a canceller that
// cannot reach the echo still follows the estimate that finds it (the noise is measured only where
// the echo has faded by the estimate held, and one measured where it had not would lie too close
// under the echo to count).
TEST(BulkDelayFollower, ACancellerDownToTheMicrophonesNoiseKeepsItsReference) {
  struct Case {
    int delayMs, laterEstimateMs, heldMs;
    double judgedFromSec;
  };
  for (const Case& c : {Case{10, 40, 0, 6.0}, Case{200, 200, 190, 9.0}}) {
    SCOPED_TRACE("echo behind " + std::to_string(c.delayMs) + " ms");
    const EchoRun r = MakeRun({Far::HeldTone, 30, c.delayMs, c.delayMs}, 14.0, 35, 80.0);  // noise -52 dBFS
    const auto estimateAt = [&](double t) { return t < 1.0 ? -1 : t < 6.0 ? 10 * kMs : c.laterEstimateMs * kMs; };
    std::vector<int> held;
    const std::vector<int16_t> out = CancelScripted(r, estimateAt, held);
    EXPECT_EQ(held.back(), c.heldMs * kMs);
    EXPECT_GE(ErleOf(r, out, c.judgedFromSec, 14.0), 25.0);
  }
}

// A move to an estimate left aside earlier, made because the canceller failed, is a guess: the echo
// path may have moved somewhere else. Once the estimator finds where, the follower moves there at
// once instead of waiting out the 2.5 s a move is judged over. Here the reference held at 0 removes
// an echo 40 ms in; the 40 ms estimate, come at 4 s, is left aside; the path moves to 200 ms, the canceller fails,
// the 40 ms estimate is taken a second later, and the estimator finds 200 ms at 7 s. The front end
// met this on a whistle whose delay stepped from 40 to 0 ms: a second more of echo at full level.
TEST(BulkDelayFollower, AnEstimateFoundAfterAGuessedMoveIsTakenAtOnce) {
  const EchoRun r = MakeRun({Far::WhiteNoise, 30, 40, 200}, 12.0, 36);
  const auto estimateAt = [](double t) { return t < 1.0 ? -1 : t < 4.0 ? 0 : t < 7.0 ? 40 * kMs : 200 * kMs; };
  std::vector<int> held;
  const std::vector<int16_t> out = CancelScripted(r, estimateAt, held);
  EXPECT_EQ(HeldMsAt(held, 4.9), 0) << "the 40 ms estimate was followed while the canceller removed the echo well";
  EXPECT_EQ(HeldMsAt(held, 6.9), 30) << "the estimate left aside was not taken once the canceller failed";
  EXPECT_EQ(HeldMsAt(held, 7.1), 190);
  EXPECT_GE(ErleOf(r, out, 8.0, 9.0), 20.0);
}

// An estimate left aside while the canceller removes the echo well is tried beside it, and the
// trial takes its place, reference moved, only where it removes more. A held tone behind 50 ms in a
// 200 ms room, the reference held back by nothing: the canceller removes the echo 50 ms into its
// filters well enough to be kept, but not the room's tail past their reach; the trial at the
// estimate does (over the last 4 s 44.9 dB against 43.1 kept). An estimate 40 ms late on the same
// tone in a 100 ms room puts the echo before the trial's reference: the tone's periods let the
// trial remove much of it, never more than the running canceller, and the reference stays.
TEST(BulkDelayFollower, AnEstimateLeftAsideIsTriedBesideTheCanceller) {
  struct Case {
    int roomMs, delayMs, estimateMs, heldMs;
    double gainDb;  // the least ERLE gained over the follower without trials
  };
  for (const Case& c : {Case{200, 50, 50, 40, 1.0}, Case{100, 20, 60, 0, -0.5}}) {
    SCOPED_TRACE("echo behind " + std::to_string(c.delayMs) + " ms, estimate " + std::to_string(c.estimateMs) + " ms");
    const EchoRun r = MakeRun({Far::HeldTone, c.roomMs, c.delayMs, c.delayMs}, 16.0, 37, 3.28);  // noise -80 dBFS
    const auto estimateAt = [&](double t) { return t < 3.0 ? -1 : c.estimateMs * kMs; };
    std::vector<int> held, heldAlone;
    const std::vector<int16_t> out = CancelScripted(r, estimateAt, held);
    const std::vector<int16_t> alone = CancelScripted(r, estimateAt, heldAlone, false);
    EXPECT_EQ(HeldMsAt(heldAlone, 15.9), 0) << "without trials the estimate was followed";
    EXPECT_EQ(HeldMsAt(held, 15.9), c.heldMs);
    EXPECT_GE(ErleOf(r, out, 12.0, 16.0), ErleOf(r, alone, 12.0, 16.0) + c.gainDb);
  }
}
