// The capture-encoder pipeline on a fake camera and a fake card: callback switch and sequence,
// pacing on a manual clock, the header, parameter changes, intake drops, oversized frames.
#include <algorithm>
#include <condition_variable>
#include <random>

#include "capenc_support.h"
#include "video_cap_enc_ds.h"
#include "video_mv_cap_enc_ds.h"

using namespace capenc_test;

namespace {

class CapEncPipelineTest : public CapEncTest {};

TEST_F(CapEncPipelineTest, CallbackOffShowsPreviewOnlyThenSequenceRunsOnAcrossReopenAndWraps) {
  Sink sink;
  CVideoCapEncDS enc(&sink, &Sink::Callback);
  ASSERT_EQ(enc.Start(Param(176, 144)), 1);
  enc.GetRenderSet().SetLocalWindow(kMainWindow);
  Prime(enc);
  for (uint32_t n = 1; n <= 3; ++n) PushAndWait(enc, CameraPicture(n));
  EXPECT_TRUE(sink.Frames().empty());
  EXPECT_EQ(host.Numbers(), (std::vector<long long>{0, 1, 2, 3}));

  // The sequence counts delivered frames, not pictures taken in: the four pictures above used up
  // no number, so picture 4 gets sequence 0.
  enc.EnableDataCallback(1);
  for (uint32_t n = 4; n <= 6; ++n) PushAndWait(enc, CameraPicture(n));
  ASSERT_EQ(enc.SetParam(Param(176, 144)), 1);  // same device, size and rate: the encoder only
  clock.Advance(10000);                          // a reopened encoder paces from the assumed rate again
  for (uint32_t n = 7; n <= 8; ++n) PushAndWait(enc, CameraPicture(n));
  // The value set is the number of the next frame, so pictures 9, 10 and 11 get 0xFFFFFFFE,
  // 0xFFFFFFFF and, by 32-bit wrap, 0.
  enc.SetSequence(0xFFFFFFFEu);
  for (uint32_t n = 9; n <= 11; ++n) PushAndWait(enc, CameraPicture(n));
  const auto frames = sink.Frames();
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_TRUE(frames[0].key);
  EXPECT_TRUE(frames[3].key);  // a reopened encoder starts with a key picture
  std::vector<DWORD> seq;
  for (const auto& f : frames) seq.push_back(f.sequence);
  EXPECT_EQ(seq, (std::vector<DWORD>{0, 1, 2, 3, 4, 0xFFFFFFFEu, 0xFFFFFFFFu, 0}));
}

struct PacingCase {
  int cameraFps;
  uint32_t frameRate;
  int beforeMin, beforeMax;  // used in the first 10 s
  int afterPictures, afterMin, afterMax;
};

class PacingTest : public CapEncTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(PacingTest, UsesTheAssumedRateBeforeTheFirstCheckAndTheMeasuredOneAfter) {
  const PacingCase c = GetParam();
  CVideoCapEncDS enc(nullptr, nullptr);
  ASSERT_EQ(enc.Start(Param(176, 144, c.frameRate)), 1);
  enc.SetMessage(kMainWindow, 0x500);
  const auto picture = CameraPicture(1);
  int i = 0;
  // Each time is worked out from the index, so the truncation to whole milliseconds does not add
  // up: at 30 pictures a second they come at 0, 33, 66 and 100 ms.
  auto pushAt = [&](int index) {
    clock.Set(static_cast<DWORD>(index * 1000 / c.cameraFps));
    PushAndWait(enc, picture);
  };
  // Stops one picture short of the check: at 30 a second the last one here, index 299, comes at
  // 9966 ms, and index 300 below comes at exactly 10000 ms.
  for (; i < 10 * c.cameraFps; ++i) pushAt(i);
  const uint32_t before = enc.GetStats().used;
  EXPECT_GE(static_cast<int>(before), c.beforeMin);
  EXPECT_LE(static_cast<int>(before), c.beforeMax);
  for (int k = 0; k < c.afterPictures; ++k, ++i) pushAt(i);
  const int after = static_cast<int>(enc.GetStats().used - before);
  EXPECT_GE(after, c.afterMin);
  EXPECT_LE(after, c.afterMax);
  const auto posted = host.PostedMessages();
  // The second part lasts one second, far from another check. The report counts the picture that
  // set it off too: 301 / 10 = 30 in the first case.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, 0x500u);
  EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>((10 * c.cameraFps + 1) / 10));
}

// The first bounds fit an assumed camera rate of 25: 300 * 15 / 25 = 180, 100 * 18 / 25 = 72 and
// 250 * 25 / 25 = 250. Later the measured rate counts: 30 * 15 / 30 = 15, while a camera slower
// than the asked rate loses no picture.
INSTANTIATE_TEST_SUITE_P(Rates, PacingTest,
                         ::testing::Values(PacingCase{30, 15, 178, 182, 30, 14, 15},  // 18 a second, then every second one
                                           PacingCase{10, 18, 71, 73, 10, 10, 10},   // then every picture
                                           PacingCase{25, 25, 250, 250, 25, 24, 25}),  // every picture (the check counts 251)
                         [](const ::testing::TestParamInfo<PacingCase>& info) {
                           return "Camera" + std::to_string(info.param.cameraFps) + "AtRate" +
                                  std::to_string(info.param.frameRate);
                         });

TEST_F(CapEncPipelineTest, RateReportCarriesTheCountOverTenAlsoAfterALongerPeriod) {
  CVideoCapEncDS enc(nullptr, nullptr);
  ASSERT_EQ(enc.Start(Param(176, 144)), 1);
  enc.SetMessage(kMainWindow, 0x501);
  Prime(enc);  // first check: 1 picture
  for (int k = 0; k < 49; ++k) PushAndWait(enc, CameraPicture(1));
  clock.Advance(25000);
  PushAndWait(enc, CameraPicture(1));  // 50 pictures in 25 s: still count / 10
  auto posted = host.PostedMessages();
  ASSERT_EQ(posted.size(), 2u);
  // 1 picture / 10 gives 0 by integer division; the second report is 50 / 10 = 5, where a true
  // rate over 25 s would be 2.
  EXPECT_EQ(posted[0].wParam, 0u);
  EXPECT_EQ(posted[1].wParam, 5u);
  enc.Stop();
  // Time enough for another check, so a report missing here is due to Stop and not to the clock.
  clock.Advance(20000);
  const auto picture = CameraPicture(1);
  EXPECT_FALSE(state->Push(picture.data(), picture.size()));
  EXPECT_EQ(host.PostedMessages().size(), 2u);
}

TEST_F(CapEncPipelineTest, FrameRateKeyIntervalAndBandwidthRules) {
  struct Case {
    uint32_t w, h, fps, key;
    uint32_t wantFps, wantKey;
  };
  // A row is size, rate and key interval asked, then rate and key interval wanted. Rates 0 and 31
  // fall back to 18 while 30 still passes; at rate 15 the key interval 50 becomes 18.
  for (const Case& c : {Case{176, 144, 0, 50, 18, 50}, Case{176, 144, 25, 50, 25, 50}, Case{176, 144, 30, 50, 30, 50},
                        Case{176, 144, 31, 50, 18, 50}, Case{176, 144, 15, 50, 15, 18}}) {
    CVideoCapEncDS enc(nullptr, nullptr);
    VIDEO_CAPENC_PARAM p = Param(c.w, c.h, c.fps);
    p.dwKeyInterval = c.key;
    ASSERT_EQ(enc.Start(p), 1);
    EXPECT_EQ(enc.GetParam().dwFrameRate, c.wantFps) << c.fps;
    EXPECT_EQ(enc.GetParam().dwKeyInterval, c.wantKey) << c.fps;
    // SetParam takes the key interval as given, so 50 now stands although Start had put 18 for the
    // same parameters. The open count shows that the camera was not reopened.
    if (c.fps == 15) {
      const int opens = state->Opens();
      ASSERT_EQ(enc.SetParam(p), 1);
      EXPECT_EQ(enc.GetParam().dwKeyInterval, 50u);
      EXPECT_EQ(state->Opens(), opens);
    }
  }
  for (auto [w, h, want] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{704, 576, 12}, {352, 288, 18}}) {
    CVideoCapEncDS enc(nullptr, nullptr);
    ASSERT_EQ(enc.Start(Param(w, h, 18)), 1);
    enc.SetBandWidth(0);
    EXPECT_EQ(enc.GetParam().dwFrameRate, want) << w;
  }
}

TEST_F(CapEncPipelineTest, HeaderCarriesTheCapturedSizeAndTheSourceRowOrder) {
  // The camera keeps its own 320 x 240 whatever is asked; the header and the encoder follow it.
  state->caps.push_back(Cap(capture::PIX_YUYV, 320, 240));
  state->current.width = 320;
  state->current.height = 240;
  state->keepsOwnSize = true;
  Sink sink;
  {
    // Its own scope ends this encoder before the fake camera's state is changed for the next one.
    // The sink outlives the three encoders and gathers one frame from each.
    CVideoCapEncDS enc(&sink, &Sink::Callback);
    ASSERT_EQ(enc.Start(Param(352, 288)), 1);
    enc.EnableDataCallback(1);
    Prime(enc);
  }
  // A bottom-up RGB camera.
  state->keepsOwnSize = false;
  state->caps = {Cap(capture::PIX_BGR24, 176, 144)};
  state->current.pixelFormat = capture::PIX_BGR24;
  state->current.topFirst = false;
  {
    CVideoCapEncDS enc(&sink, &Sink::Callback);
    ASSERT_EQ(enc.Start(Param(176, 144)), 1);
    enc.EnableDataCallback(1);
    Prime(enc);
  }
  // The card: 32-bit RGB, rows bottom first.
  {
    CVideoMVCapEncDS enc(&sink, &Sink::Callback);
    enc.SetFramePause([](DWORD) {});
    VIDEO_CAPENC_PARAM p = Param(176, 144);
    p.dwDevice = 1;
    ASSERT_EQ(enc.Start(p), 1);
    enc.EnableDataCallback(1);
    clock.Advance(10000);
    std::vector<BYTE> rgb(176 * 144 * 4);
    GenerateTestPattern(5, 176, 144, PixelLayout::RGB32, true, rgb.data(), rgb.size());
    ASSERT_TRUE(card.Push(rgb));
    ASSERT_TRUE(WaitProcessed(enc, 1));
  }
  const auto frames = sink.Frames();
  ASSERT_EQ(frames.size(), 3u);
  // Width, height and bFlip for each frame. bFlip is 1 for the source whose rows come top first
  // and 0 for the two bottom-up ones.
  const int want[3][3] = {{320, 240, 1}, {176, 144, 0}, {176, 144, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].info.head.bFlags & kVideoSizeCodeMask, kVideoSizeCodeExplicit);
    EXPECT_EQ(frames[i].info.headerLength, kVideoFrameHeadExplicitBytes);
    EXPECT_EQ(frames[i].info.width, want[i][0]) << i;
    EXPECT_EQ(frames[i].info.height, want[i][1]) << i;
    EXPECT_EQ(frames[i].info.head.bFlip, want[i][2]) << i;
    EXPECT_EQ(frames[i].info.codec, VIDEO_CODEC_H264);
  }
}

TEST_F(CapEncPipelineTest, SetParamReopensOnlyTheEncoderOrRestartsAndAFailedRestartLeavesItStopped) {
  CVideoCapEncDS enc(nullptr, nullptr);
  ASSERT_EQ(enc.Start(Param(176, 144)), 1);
  ASSERT_EQ(state->Opens(), 1);
  VIDEO_CAPENC_PARAM p = Param(176, 144);
  p.dwInput = 1;
  ASSERT_EQ(enc.SetParam(p), 1);
  EXPECT_EQ(state->Opens(), 1);
  EXPECT_EQ(state->routed, 1);
  EXPECT_EQ(state->calls.back(), "input 1");
  ASSERT_EQ(enc.SetParam(Param(352, 288)), 1);  // another size: stop and start
  EXPECT_EQ(state->Opens(), 2);
  EXPECT_TRUE(enc.IsRunning());
  EXPECT_EQ(enc.SetParam(Param(1024, 768)), 0);  // not a size of the device
  EXPECT_FALSE(enc.IsRunning());
  EXPECT_FALSE(state->started);
  // This size is one the camera does offer, so the missing encoder alone makes the call fail, and
  // the device must not be left streaming.
  EXPECT_EQ(enc.SetParam(Param(352, 288, 15, 2)), 0);  // no encoder of type 2
  EXPECT_FALSE(enc.IsRunning());
  EXPECT_FALSE(state->started);
}

TEST_F(CapEncPipelineTest, IntakeNeverWaitsAndDropsWhileTheWorkerIsBusyOrTheLengthIsWrong) {
  // Holds the worker inside the callback until the test opens it; the lock guards both flags.
  // Declared before the encoder, it outlives the callback's use of it.
  struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool inside = false, open = false;
  } gate;
  auto hold = [](void* user, unsigned char*, uint32_t, unsigned char) -> int32_t {
    auto* g = static_cast<Gate*>(user);
    std::unique_lock<std::mutex> l(g->lock);
    g->inside = true;
    g->cv.notify_all();
    g->cv.wait(l, [g] { return g->open; });
    return 0;
  };
  CVideoCapEncDS enc(&gate, hold);
  ASSERT_EQ(enc.Start(Param(176, 144)), 1);
  enc.EnableDataCallback(1);
  clock.Advance(10000);
  const auto picture = CameraPicture(1);
  ASSERT_TRUE(state->Push(picture.data(), picture.size()));
  {
    std::unique_lock<std::mutex> l(gate.lock);
    // Waits until the worker is known to sit in the callback, otherwise some of the pushes below
    // might still find the buffer free. The predicate also covers a callback that came before the
    // wait began.
    ASSERT_TRUE(gate.cv.wait_for(l, std::chrono::seconds(20), [&] { return gate.inside; }));
  }
  // Only this thread opens the gate, so a Push that waited for the worker would hang here. Push
  // returns true for a dropped picture too; the loss shows in the counters.
  for (int k = 0; k < 100; ++k) ASSERT_TRUE(state->Push(picture.data(), picture.size()));  // returns at once
  const CapEncStats held = enc.GetStats();
  EXPECT_EQ(held.intake, 1u);  // the one buffer is in the callback
  EXPECT_EQ(held.dropped, 100u);
  {
    std::lock_guard<std::mutex> l(gate.lock);
    gate.open = true;
  }
  gate.cv.notify_all();
  ASSERT_TRUE(WaitProcessed(enc, 1));
  // The worker is free again, so only the length can cause this drop: 100 + 1 = 101 dropped, and
  // intake goes from 1 to 2 by the good picture alone.
  ASSERT_TRUE(state->Push(picture.data(), picture.size() - 2));  // wrong length
  ASSERT_TRUE(state->Push(picture.data(), picture.size()));
  ASSERT_TRUE(WaitProcessed(enc, 2));
  EXPECT_EQ(enc.GetStats().dropped, 101u);
  EXPECT_EQ(enc.GetStats().intake, 2u);
}

TEST_F(CapEncPipelineTest, OversizedFramesAreHandedOnAndFollowedByKeyFramesThatFit) {
  vidcore::g_h264Quality.store(10);
  Sink sink;
  CVideoCapEncDS enc(&sink, &Sink::Callback);
  ASSERT_EQ(enc.Start(Param(1280, 720, 18)), 1);
  enc.EnableDataCallback(1);
  clock.Advance(10000);
  // Grainy pictures: at quantiser 10 hardly any frame fits 64 KiB.
  std::mt19937 random(7);
  for (uint32_t n = 0; n < 16; ++n) {
    auto picture = CameraPicture(n);
    // In YUYV the even bytes are luma, so chroma stays as it is. The noise runs from -20 to 20,
    // and the sum is held to the video range 16 to 235, which also keeps it inside a byte.
    for (size_t i = 0; i < picture.size(); i += 2) picture[i] = static_cast<BYTE>(std::clamp<int>(picture[i] + static_cast<int>(random() % 41) - 20, 16, 235));
    PushAndWait(enc, picture);
  }
  const auto frames = sink.Frames();
  ASSERT_EQ(frames.size(), 16u);
  EXPECT_GT(enc.GetStats().oversized, 0u);
  int fittingKeys = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    // An oversized frame is delivered all the same, and the next one must be a key frame, which
    // can be decoded without it. The last frame has no successor to check.
    if (frames[i].length > kCapEncMaxSendFrame && i + 1 < frames.size()) EXPECT_TRUE(frames[i + 1].key) << i;
    if (frames[i].key && frames[i].length <= kCapEncMaxSendFrame) ++fittingKeys;
  }
  EXPECT_GE(fittingKeys, 2);
}

TEST(DeNoiseFilterTest, KeepsSizeAndPlanesAndLowersTheNoiseOfAFlatPicture) {
  const int w = 352, h = 288;
  const size_t luma = static_cast<size_t>(w) * h;
  std::vector<BYTE> picture(luma * 3 / 2, 128);
  std::mt19937 random(3);
  // Nine equally likely values, 106 to 114, give a variance of about (81 - 1) / 12 = 6.7, which
  // the filter must bring below about 4.7.
  for (size_t i = 0; i < luma; ++i) picture[i] = static_cast<BYTE>(106 + random() % 9);
  auto variance = [&](const std::vector<BYTE>& p) {
    double sum = 0, sq = 0;
    for (size_t i = 0; i < luma; ++i) {
      sum += p[i];
      sq += static_cast<double>(p[i]) * p[i];
    }
    const double mean = sum / luma;
    return sq / luma - mean * mean;
  };
  const double before = variance(picture);
  CDeNoiseFilter filter;
  ASSERT_EQ(filter.Process(picture.data(), w, h), 1);
  EXPECT_LT(variance(picture), before * 0.7);
  for (size_t i = luma; i < picture.size(); ++i) ASSERT_EQ(picture[i], 128) << i;  // flat chroma stays flat
  EXPECT_EQ(filter.Process(picture.data(), 351, 288), 0);
}

}  // namespace

namespace {

class CapEncDeNoiseTest : public CapEncTest {
 protected:
  // Variance of the green channel of the last previewed picture of three flat noisy pictures.
  double PreviewVariance(uint32_t w, uint32_t h, bool denoise) {
    const size_t before = host.ShownPictures().size();
    CVideoCapEncDS enc(nullptr, nullptr);
    EXPECT_EQ(enc.Start(Param(w, h, 15, 0)), 1);  // MPEG-4: its opening leaves the switch alone
    enc.GetRenderSet().SetLocalWindow(kMainWindow);
    // The switch is global; it is set once the encoder is open and turned off again below, or
    // later calls would inherit it.
    vidcore::g_denoise.store(denoise);
    clock.Advance(10000);
    // The seed is the same on each call, so the runs with the switch on and off get identical
    // pictures and differ by the filter alone.
    std::mt19937 random(11);
    for (int k = 0; k < 3; ++k) {
      std::vector<BYTE> yuyv(static_cast<size_t>(w) * h * 2);
      for (size_t i = 0; i < yuyv.size(); i += 2) {
        yuyv[i] = static_cast<BYTE>(116 + random() % 9);
        yuyv[i + 1] = 128;
      }
      PushAndWait(enc, yuyv);
    }
    vidcore::g_denoise.store(false);
    const auto shown = host.ShownPictures();
    EXPECT_EQ(shown.size(), before + 3);
    const auto& p = shown.back().pixels;
    double sum = 0, sq = 0;
    const size_t n = p.size() / 4;
    for (size_t i = 0; i < n; ++i) {
      sum += p[i * 4 + 1];
      sq += static_cast<double>(p[i * 4 + 1]) * p[i * 4 + 1];
    }
    return sq / n - (sum / n) * (sum / n);
  }
};

TEST_F(CapEncDeNoiseTest, OnlyBelow640WideWithTheSwitchOn) {
  const double off = PreviewVariance(352, 288, false);
  EXPECT_LT(PreviewVariance(352, 288, true), off * 0.7);
  const double wideOff = PreviewVariance(640, 480, false);
  // 640 itself is already left unfiltered. The tolerance of 5 % is far from the drop of 30 % asked
  // for above.
  EXPECT_NEAR(PreviewVariance(640, 480, true), wideOff, wideOff * 0.05);
}

}  // namespace
