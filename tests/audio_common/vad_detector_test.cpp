/*
 * Feeds 320-sample frames of recorded speech and of zeros to speech detectors and checks their
 * answers. A detector carries state from frame to frame, so its answers depend on what it was fed
 * before. Two tests use that: they compare a detector with a second one given the same valid
 * frames, and outside influence would show as differing answers.
 */
#include "vad_detector.h"

#include <gtest/gtest.h>

#include <vector>

#include "wav_file.h"

namespace {

TEST(VadDetector, RefusesOtherFrameLengthsWithoutStateChange) {
  WavData speech;
  ASSERT_TRUE(ReadWav(SPEECH_FIXTURE, speech));
  CVadDetector a, b;
  ASSERT_TRUE(a.IsValid());
  std::vector<short> junk(321, 12000);
  EXPECT_EQ(a.Detect(junk.data(), 319), -1);
  EXPECT_EQ(a.Detect(junk.data(), 321), -1);
  EXPECT_EQ(a.Detect(nullptr, 320), -1);
  for (size_t f = 0; (f + 1) * 320 <= speech.samples.size(); ++f)
    ASSERT_EQ(a.Detect(&speech.samples[f * 320], 320), b.Detect(&speech.samples[f * 320], 320)) << f;
}

TEST(VadDetector, SilenceIsNoSpeechAndSpeechIsMostlySpeech) {
  CVadDetector silence;
  std::vector<short> zero(320, 0);
  int lastNonZero = -1;
  for (int f = 0; f < 100; ++f)
    if (silence.Detect(zero.data(), 320) != 0) lastNonZero = f;
  // Start-up may still report speech in frames 0 to 19.
  EXPECT_LT(lastNonZero, 20) << "digital silence must settle to no speech after start-up";

  WavData speech;
  ASSERT_TRUE(ReadWav(SPEECH_FIXTURE, speech));
  CVadDetector vad;
  int frames = 0, voiced = 0;
  for (size_t f = 0; (f + 1) * 320 <= speech.samples.size(); ++f, ++frames) voiced += vad.Detect(&speech.samples[f * 320], 320);
  // Integer form of more than 70 percent voiced.
  EXPECT_GT(voiced * 10, frames * 7) << voiced << " of " << frames;
}

TEST(VadDetector, DetectorsDoNotShareState) {
  WavData speech;
  ASSERT_TRUE(ReadWav(SPEECH_FIXTURE, speech));
  CVadDetector fedSpeech, fedSilence, alone;
  std::vector<short> zero(320, 0);
  for (int f = 0; f < 60; ++f) {
    // Speech goes in between the silent frames, so shared state would disturb fedSilence.
    fedSpeech.Detect(&speech.samples[f * 320], 320);
    EXPECT_EQ(fedSilence.Detect(zero.data(), 320), alone.Detect(zero.data(), 320));
  }
}

}  // namespace
