#include "delay_estimator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "echo_path.h"
#include "far_aligner.h"

namespace {

constexpr int kRate = 16000;
constexpr int kMs = kRate / 1000;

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
  for (size_t i = from; i + 320 <= to; i += 320) changes += estimator.Process(far.data() + i, mic.data() + i, 320);
  return changes;
}

// The estimate lies where the echo begins or before it, by at most `earlyMs`: a reference held back
// past the onset leaves the canceller an echo that comes before its reference.
void ExpectAtOnset(int estimate, int delayMs, int earlyMs) {
  EXPECT_LE(estimate, delayMs * kMs + kMs) << "past the onset: " << estimate / double(kMs) << " ms";
  EXPECT_GE(estimate, (delayMs - earlyMs) * kMs) << "too early: " << estimate / double(kMs) << " ms";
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
