/*
 * Tests AudioProcesser, the sending side: it takes 640-byte PCM frames (20 ms at 16 kHz) and
 * writes payloads made of one head byte and the coded data. Process succeeds only after Init and a
 * format chosen through parameter 10. The fixture puts a fake G.722.1 coder and a fake gain stage
 * in place around each test, so the checks look at payload lengths, head bytes and the settings
 * recorded in g_agcLog rather than at sound.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio_processer.h"
#include "sndworks_test_util.h"
#include "wav_file.h"

namespace {

// Replays a list of decisions, one per 320-sample frame, so a test can fix which frames count as
// speech. It answers 0, no speech, once the list is used up and -1 for any other frame length.
class ScriptedVad : public CVadDetector {
 public:
  std::vector<int> script;
  size_t next = 0;
  int Detect(const short*, int count) override {
    if (count != 320) return -1;
    return next < script.size() ? script[next++] : 0;
  }
};

class Processer : public ::testing::Test {
 protected:
  // The factories and the log are global, so they are set before a test creates its processer, and
  // the log is cleared of what an earlier test recorded.
  void SetUp() override {
    SetG7221Factory(MakeFakeG7221);
    SetAgcAnsFactory(MakeFakeAgc);
    g_agcLog = AgcLog{};
  }
  void TearDown() override {
    SetG7221Factory(nullptr);
    SetAgcAnsFactory(nullptr);
  }
  // Runs frames of 640 bytes; returns each payload length (0 for none).
  static std::vector<uint32_t> Run(AudioProcesser& p, int frames, uint32_t capacity = 2048, std::vector<uint32_t>* needed = nullptr) {
    std::vector<uint32_t> lengths;
    std::vector<short> pcm(320);
    std::vector<uint8_t> out(capacity);
    for (int f = 0; f < frames; ++f) {
      for (int i = 0; i < 320; ++i) pcm[i] = static_cast<short>((f * 320 + i) * 37);
      AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(pcm.data()), 640, 0, out.data(), capacity, 0};
      // A frame that yields no payload still returns 1; only the length of 0 tells them apart.
      EXPECT_EQ(p.Process(h), 1) << f;
      lengths.push_back(h.dwPayloadLength);
      if (needed) needed->push_back(h.dwPcmNeeded);
    }
    return lengths;
  }
};

TEST_F(Processer, FormatSixWithoutFec) {
  AudioProcesser p;
  p.Init(MakePcmFormat(16000));
  int v = 0;
  p.GetParam(10, v);
  EXPECT_EQ(v, 15);
  std::vector<short> pcm(320);
  std::vector<uint8_t> out(100);
  AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(pcm.data()), 640, 0, out.data(), 100, 0};
  EXPECT_EQ(p.Process(h), 0) << "no codec yet";
  ASSERT_EQ(p.SetParam(10, 6), 1);
  // Choosing the format already in use succeeds as well.
  EXPECT_EQ(p.SetParam(10, 6), 1);
  // One head byte and 60 coded bytes, which is 24 kbps at 20 ms a frame. Format 7 has 80 coded
  // bytes, so 81.
  for (uint32_t len : Run(p, 10)) EXPECT_EQ(len, 61u);
  EXPECT_EQ(p.GetHeadByte(), 0x06);
  ASSERT_EQ(p.SetParam(10, 7), 1);
  for (uint32_t len : Run(p, 3)) EXPECT_EQ(len, 81u);
  // An unknown format is refused and the one in use stays.
  EXPECT_EQ(p.SetParam(10, 13), 0);
  p.GetParam(10, v);
  EXPECT_EQ(v, 7);
}

TEST_F(Processer, FormatSixWithFecTypeThree) {
  AudioProcesser p;
  p.Init(MakePcmFormat(16000));
  ASSERT_EQ(p.SetParam(10, 6), 1);
  ASSERT_EQ(p.SetParam(7, 3), 1);
  EXPECT_EQ(p.GetHeadByte(), 0x46);
  std::vector<uint32_t> needed;
  // Two frames per block, eight blocks per group, three groups. The first frame of each pair is
  // only stored, so its length is 0 and dwPcmNeeded asks for another 640 bytes.
  const auto lengths = Run(p, 2 * 8 * 3, 2048, &needed);
  for (size_t f = 0; f < lengths.size(); ++f) {
    if (f % 2 == 0) {
      EXPECT_EQ(lengths[f], 0u) << f;
      EXPECT_EQ(needed[f], 640u) << f;
    } else {
      const size_t group = f / 16;
      // 1 + 124 = 125 with no parity in group 0; later groups add one and then two parity blocks
      // of 124 bytes.
      EXPECT_EQ(lengths[f], group == 0 ? 125u : group == 1 ? 249u : 373u) << f;
      EXPECT_EQ(needed[f], 0u);
    }
  }
}

TEST_F(Processer, AlawAtEightKilohertzCollectsBlocks) {
  AudioProcesser p;
  p.Init(MakePcmFormat(16000));
  ASSERT_EQ(p.SetParam(10, 4), 1);
  const auto lengths = Run(p, 9);
  // At 8 kHz a frame shrinks to 320 bytes while a block needs 480. The buffer goes 320 (no
  // payload), 640 (one block, 160 left), 480 (one block, none left), and then repeats. 240 A-law
  // bytes and the head make 241.
  const std::vector<uint32_t> expected = {0, 241, 241, 0, 241, 241, 0, 241, 241};
  EXPECT_EQ(lengths, expected);
}

TEST_F(Processer, SilenceCutAfterThirtyNonSpeechFrames) {
  auto vad = std::make_unique<ScriptedVad>();
  vad->script.assign(5, 1);
  vad->script.resize(45, 0);
  AudioProcesser p(std::move(vad));
  p.Init(MakePcmFormat(16000));
  ASSERT_EQ(p.SetParam(10, 12), 1);
  ASSERT_EQ(p.SetParam(2, 1), 1);
  std::vector<uint32_t> needed;
  const auto lengths = Run(p, 45, 2048, &needed);
  // Five speech frames and 30 of hangover are sent. From frame 35 on nothing is, and each cut
  // frame asks for 640 bytes more.
  for (int f = 0; f < 35; ++f) EXPECT_EQ(lengths[f], 71u) << f;
  for (int f = 35; f < 45; ++f) {
    EXPECT_EQ(lengths[f], 0u) << f;
    EXPECT_EQ(needed[f], 640u) << f;
  }
}

TEST_F(Processer, SilenceCutWithTheRealDetector) {
  WavData speech;
  ASSERT_TRUE(ReadWav(SPEECH_FIXTURE, speech));
  AudioProcesser p;
  p.Init(MakePcmFormat(16000));
  ASSERT_EQ(p.SetParam(10, 12), 1);
  ASSERT_EQ(p.SetParam(2, 1), 1);
  std::vector<uint8_t> out(256);
  int sentSpeech = 0;
  // Reads the first 32000 samples, two seconds, so the fixture has to be at least that long.
  for (size_t f = 0; f < 100; ++f) {
    AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(&speech.samples[f * 320]), 640, 0, out.data(), 256, 0};
    ASSERT_EQ(p.Process(h), 1);
    sentSpeech += h.dwPayloadLength > 0;
  }
  EXPECT_GT(sentSpeech, 90);
  std::vector<short> silence(320, 0);
  int firstCut = -1;
  for (int f = 0; f < 80; ++f) {
    AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(silence.data()), 640, 0, out.data(), 256, 0};
    ASSERT_EQ(p.Process(h), 1);
    if (h.dwPayloadLength == 0 && firstCut < 0) firstCut = f;
    if (firstCut >= 0) {
      EXPECT_EQ(h.dwPayloadLength, 0u) << "cut frames stay cut during silence, frame " << f;
    }
  }
  // 30 frames of hangover plus the detector's own lag of a few frames.
  EXPECT_GE(firstCut, 30);
  EXPECT_LE(firstCut, 45);
}

TEST_F(Processer, ParameterTable) {
  AudioProcesser p;
  p.Init(MakePcmFormat(16000));
  struct Case {
    // get is the value read back after the set, which can differ from it: parameter 2 turns 5 into
    // 1, and parameter 3 accepts 9 but reads 0. The cases share one processer and run in order, so
    // a refused set shows the value left by an earlier one.
    int id, set, setResult, get;
  } cases[] = {
      {1, 7, 1, 7}, {1, 2, 1, 2}, {2, 5, 1, 1}, {3, 2, 1, 2}, {3, 9, 1, 0}, {5, 1, 1, 1}, {7, 0, 1, 0},
      {7, 6, 0, 0}, {7, -1, 0, 0}, {8, 3, 0, 6}, {4, 1, 0, 0}, {9, 1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.SetParam(c.id, c.set), c.setResult) << c.id << "=" << c.set;
    // A start value that no case expects, so a GetParam that writes nothing fails the check.
    int v = -99;
    p.GetParam(c.id, v);
    EXPECT_EQ(v, c.get) << c.id;
  }
  p.SetParam(1, 3);
  // Level 3 reaches the stage as 2, while 7 switches noise suppression off.
  EXPECT_EQ(g_agcLog.ansLevel, 2);
  EXPECT_TRUE(g_agcLog.ansOn);
  p.SetParam(1, 7);
  EXPECT_FALSE(g_agcLog.ansOn);
  p.SetParam(3, 3);
  EXPECT_EQ(g_agcLog.target, -8);
  EXPECT_EQ(g_agcLog.maxGain, 18);
  EXPECT_TRUE(g_agcLog.agcOn);
  int level = -1;
  p.SetParam(5, 0);
  p.GetParam(6, level);
  // With the meter off the level reads 0, but that same read switches the meter on for the next
  // one.
  EXPECT_EQ(level, 0);
  int meter = 0;
  p.GetParam(5, meter);
  EXPECT_EQ(meter, 1) << "reading the level turns the meter on";
  // FEC types keep their value across a refused one.
  ASSERT_EQ(p.SetParam(10, 6), 1);
  ASSERT_EQ(p.SetParam(7, 5), 1);
  EXPECT_EQ(p.SetParam(7, 6), 0);
  int type = 0;
  p.GetParam(7, type);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(p.GetHeadByte(), 0x66);
}

TEST_F(Processer, HeadByteCarriesFecOnlyWhenAnEncoderRuns) {
  AudioProcesser p;
  p.Init(MakePcmFormat(16000));
  ASSERT_EQ(p.SetParam(10, 0), 1);  // 640-byte blocks cannot use FEC
  // The refusal leaves the FEC bits of the head byte clear, so a receiver will not look for block
  // heads in these payloads.
  EXPECT_EQ(p.SetParam(7, 1), 0);
  EXPECT_EQ(p.GetHeadByte(), 0x00);
  for (uint32_t len : Run(p, 3)) EXPECT_EQ(len, 641u);
}

TEST_F(Processer, OutputOneByteTooSmallWritesNothing) {
  for (int format : {12, 6, 0}) {
    AudioProcesser p;
    p.Init(MakePcmFormat(16000));
    ASSERT_EQ(p.SetParam(10, format), 1);
    const uint32_t full = format == 12 ? 71 : format == 6 ? 61 : 641;
    // Eight guard bytes on each side of the output area show a write outside it or, on a failed
    // call, a write anywhere.
    std::vector<uint8_t> out(full + 16, 0xA5);
    std::vector<short> pcm(320, 1000);
    AUDIO_STREAM_HEAD h{reinterpret_cast<uint8_t*>(pcm.data()), 640, 0, out.data() + 8, full - 1, 0};
    EXPECT_EQ(p.Process(h), 0) << format;
    EXPECT_EQ(h.dwPayloadLength, 0u);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << format << " byte " << i;
    // The same frame goes through once the capacity is exact, so a refusal for lack of room does
    // not spoil the next call.
    h.dwOutCapacity = full;
    EXPECT_EQ(p.Process(h), 1);
    EXPECT_EQ(h.dwPayloadLength, full);
    EXPECT_EQ(out[8 + full], 0xA5);
  }
}

}  // namespace
