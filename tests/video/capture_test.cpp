/*
 * Checks how the formats a device offers become a table of sizes, and how a capture then opens the
 * device, routes its inputs and sets colour and standard. The fixture registers one fake device
 * whose state the test shares: a test fills in that state, runs the code and reads back the calls
 * and values left there. Tests that start a capture first build the size table with
 * GetVideoSizesCount. The scale and rate conversions are tested without a device.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capture_registry.h"
#include "capture_tables.h"
#include "ds_capture.h"
#include "fake_capture_device.h"
#include "vidcore_log.h"

using namespace vidcore;
using capture::ColorControl;

namespace {

// Installs one fake device as device 0 for the duration of a test.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<FakeDeviceState>();
    state->current.pixelFormat = capture::PIX_YUYV;
    state->current.width = 640;
    state->current.height = 480;
    // The enumerator and each device it makes share the state with the test, so calls recorded by
    // a device stay readable after it is gone. The copy keeps the lambda free of this.
    auto s = state;
    SetDeviceEnumerator([s] {
      return std::vector<capture::DeviceInfo>{{"Fake camera", [s] { return std::make_unique<FakeCaptureDevice>(s); }}};
    });
  }
  // The enumerator outlives the fixture; left in place it would hand this test's device to later
  // tests.
  void TearDown() override { SetDeviceEnumerator(nullptr); }
  std::shared_ptr<FakeDeviceState> state;
};

std::vector<DWORD> Keys(const VideoSizeTable& t) {
  std::vector<DWORD> k;
  for (const auto& [key, e] : t) k.push_back(key);
  return k;
}

TEST_F(CaptureTest, SizeTableMasksAndAscendingOrder) {
  state->caps = {Cap(capture::PIX_YUYV, 640, 480), Cap(capture::PIX_BGR24, 640, 480), Cap(capture::PIX_YUYV, 160, 120, 1, 15),
                 Cap(capture::PIX_MJPEG, 1280, 720), Cap(capture::PIX_YUV420, 352, 288, 0, 0)};
  ASSERT_EQ(GetVideoSizesCount(0), 3u);
  const VideoSizeTable t = CopySizeTable();
  // A key is width * 10000 + height, 640 x 480 giving 6400480. The 1280 x 720 entry is missing
  // because MJPEG alone does not put a size in the table here.
  EXPECT_EQ(Keys(t), (std::vector<DWORD>{1600120, 3520288, 6400480}));
  // One bit for each format offered at the size: 0x02 is RGB24 and 0x10 is YUYV.
  EXPECT_EQ(t.at(6400480).mask, 0x12u);
  EXPECT_EQ(t.at(6400480).frameRate, 30);
  EXPECT_EQ(t.at(1600120).frameRate, 15);
  EXPECT_EQ(t.at(3520288).frameRate, 15);  // unknown interval: 15
  DWORD w, h;
  WORD fps;
  ASSERT_EQ(GetVideoSize(0, w, h, fps), 1);
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(GetVideoSize(3, w, h, fps), 0);
}

TEST_F(CaptureTest, MjpgOnlyGivesFiveStandardSizesInRgb24) {
  state->caps = {Cap(capture::PIX_MJPEG, 640, 480), Cap(capture::PIX_MJPEG, 1280, 720)};
  ASSERT_EQ(GetVideoSizesCount(0), 5u);
  for (const auto& [key, e] : CopySizeTable()) {
    EXPECT_EQ(e.mask, 0x02u);
    EXPECT_EQ(e.frameRate, 15);
  }
  // The standard sizes end at 640 x 480, so the camera's own 1280 x 720 is not among them.
  EXPECT_EQ(CopySizeTable().rbegin()->first, 6400480u);
}

TEST_F(CaptureTest, NoStreamConfigurationGivesEightStandardSizesInI420) {
  state->streamConfig = false;
  ASSERT_EQ(GetVideoSizesCount(0), 8u);
  for (const auto& [key, e] : CopySizeTable()) {
    EXPECT_EQ(e.mask, 0x01u);
    EXPECT_EQ(e.frameRate, 15);
  }
}

TEST_F(CaptureTest, StepwiseSizesTakeTheStandardSizesOnTheGrid) {
  capture::Capability c;
  c.pixelFormat = capture::PIX_YUYV;
  c.stepwise = true;
  c.minWidth = 160;
  c.maxWidth = 704;
  c.stepWidth = 16;
  c.minHeight = 120;
  c.maxHeight = 576;
  c.stepHeight = 0;  // counts as 1
  state->caps = {c};
  GetVideoSizesCount(0);
  // 176 - 160 = 16 and 352 - 160 = 192 are on the grid; 720 is beyond the maximum.
  EXPECT_EQ(Keys(CopySizeTable()), (std::vector<DWORD>{1600120, 1760144, 3200240, 3520288, 6400480, 7040576}));
}

TEST_F(CaptureTest, FormatStrategyPrefersRgb24OverYuy2) {
  state->caps = {Cap(capture::PIX_YUYV, 320, 240), Cap(capture::PIX_BGR24, 320, 240)};
  GetVideoSizesCount(0);
  CDSCapture cap;
  ASSERT_EQ(cap.StartCapture({0, 320, 240, 15, 0}), 1);
  EXPECT_EQ(state->calls.front(), "open BGR3 320x240");
  EXPECT_EQ(cap.GetCapturedFormat().biCompression, BI_RGB);
  EXPECT_EQ(cap.GetCapturedFormat().biBitCount, 24);
  EXPECT_TRUE(cap.IsTopFirst());  // V4L2 rows run top first, RGB too
  EXPECT_TRUE(state->started);
  cap.StopCapture();
  EXPECT_FALSE(state->started);
}

TEST_F(CaptureTest, UnsupportedSizeFails) {
  state->caps = {Cap(capture::PIX_YUYV, 320, 240)};
  GetVideoSizesCount(0);
  CDSCapture cap;
  EXPECT_EQ(cap.StartCapture({0, 720, 576, 15, 0}), 0);
  // The size is turned down before the device is touched, so no call at all is recorded.
  EXPECT_TRUE(state->calls.empty());
}

TEST_F(CaptureTest, DeviceKeepingItsOwnSizeIsCapturedAtThatSize) {
  state->caps = {Cap(capture::PIX_YUYV, 352, 288)};
  state->keepsOwnSize = true;
  GetVideoSizesCount(0);
  CDSCapture cap;
  ASSERT_EQ(cap.StartCapture({0, 352, 288, 15, 0}), 1);
  // The size is the fixture's 640 x 480, not the 352 x 288 asked for. YUYV takes two bytes a
  // pixel, so the image size is 614400.
  EXPECT_EQ(cap.GetCapturedFormat().biWidth, 640);
  EXPECT_EQ(cap.GetCapturedFormat().biHeight, 480);
  EXPECT_EQ(cap.GetCapturedFormat().biSizeImage, 640u * 480 * 2);
}

TEST_F(CaptureTest, CompressedDeviceFormatFailsTheStartWithALogLine) {
  state->caps = {Cap(capture::PIX_MJPEG, 640, 480)};
  state->current.pixelFormat = capture::PIX_MJPEG;
  state->refusedFormats = {capture::PIX_BGR24};  // the standard sizes' RGB24 is not really offered
  GetVideoSizesCount(0);
  FILE* sink = std::tmpfile();
  // The log goes to a temporary file only for this start. Flags and stream are put back before the
  // checks, since the log is shared with other tests.
  Log().SetDebuggerStream(sink);
  const int flags = Log().GetFlags();
  Log().SetFlags(LOG_TO_DEBUGGER);
  CDSCapture cap;
  EXPECT_EQ(cap.StartCapture({0, 640, 480, 15, 0}), 0);
  Log().SetFlags(flags);
  Log().SetDebuggerStream(stderr);
  std::rewind(sink);
  std::string text;
  for (int ch; (ch = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(ch));
  std::fclose(sink);
  EXPECT_NE(text.find("MJPG is compressed or unknown"), std::string::npos) << text;
  EXPECT_FALSE(state->started);
}

TEST_F(CaptureTest, InputsAndRouting) {
  state->caps = {Cap(capture::PIX_YUYV, 320, 240)};
  state->inputs = {{"Television", 1}, {"Composite1", 2}, {"S-Video", 2}};
  ASSERT_EQ(GetPinsCount(0), 3u);
  char name[32];
  ASSERT_EQ(GetPinsName(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "Video Composite");
  // Here a short buffer is an error, while GetInputName below cuts the name: 6 bytes hold the 5
  // letters of Video and the zero.
  EXPECT_EQ(GetPinsName(1, name, 15), 0);  // name and zero need 16
  EXPECT_EQ(GetPinsName(3, name, sizeof name), 0);
  GetVideoSizesCount(0);
  CDSCapture cap;
  // The last number is the input. 7 does not exist, and the start falls back where
  // SetInputIndex(3) below fails.
  ASSERT_EQ(cap.StartCapture({0, 320, 240, 15, 7}), 1);  // index past the end: the composite entry
  EXPECT_EQ(state->routed, 1);
  EXPECT_EQ(cap.GetInputCount(), 3);
  EXPECT_EQ(cap.GetInputName(2, name, sizeof name), 12u);
  EXPECT_STREQ(name, "Video SVideo");
  EXPECT_EQ(cap.GetInputName(0, name, 6), 5u);  // cut to the buffer
  EXPECT_STREQ(name, "Video");
  // Takes the kind of input instead of its index: 1 finds Television, which is entry 0.
  EXPECT_EQ(cap.SetInputType(1), 1);
  EXPECT_EQ(state->routed, 0);
  EXPECT_EQ(cap.SetInputIndex(3), 0);
  EXPECT_EQ(cap.SetInputType(0), 0);
}

TEST_F(CaptureTest, OneCameraInputMeansNoCrossbar) {
  state->caps = {Cap(capture::PIX_YUYV, 320, 240)};
  state->inputs = {{"Camera 1", 2}};
  EXPECT_EQ(GetPinsCount(0), 0u);
  GetVideoSizesCount(0);
  CDSCapture cap;
  ASSERT_EQ(cap.StartCapture({0, 320, 240, 15, 0}), 1);
  // A lone camera input leaves nothing to choose, so the count is 0 and even index 0 is refused.
  EXPECT_EQ(cap.GetInputCount(), 0);
  EXPECT_EQ(cap.SetInputIndex(0), 0);
}

TEST_F(CaptureTest, ColourOnTheZeroToFiftyScale) {
  state->caps = {Cap(capture::PIX_YUYV, 320, 240)};
  state->ranges[static_cast<int>(ColorControl::Contrast)] = {-100, 100, 1, 10};
  state->ranges[static_cast<int>(ColorControl::Brightness)] = {0, 255, 8, 128};
  state->ranges[static_cast<int>(ColorControl::Gamma)] = {5, 5, 1, 5};  // degenerate
  GetVideoSizesCount(0);
  CDSCapture cap;
  ASSERT_EQ(cap.StartCapture({0, 320, 240, 15, 0}), 1);
  EXPECT_TRUE(state->autoOn[static_cast<int>(ColorControl::Contrast)]);  // reset to automatic at start
  state->calls.clear();
  ASSERT_EQ(cap.SetVideoColor(3, 25), 1);
  // 25 of 50 is the middle of the range: -100 + 200 * 25 / 50 = 0.
  EXPECT_EQ(state->values[static_cast<int>(ColorControl::Contrast)], 0);
  EXPECT_EQ(state->calls, (std::vector<std::string>{"auto 2 off", "set 2 0"}));  // automatic off first
  long v = -1;
  ASSERT_EQ(cap.GetVideoColor(3, v), 1);
  EXPECT_EQ(v, 25);
  EXPECT_EQ(cap.SetVideoColor(3, 51), 0);
  EXPECT_EQ(cap.SetVideoColor(3, -1), 0);
  EXPECT_EQ(state->values[static_cast<int>(ColorControl::Contrast)], 0);
  ASSERT_EQ(cap.SetVideoColor(1, 17), 1);  // 255 * 17 / 50 = 86, to the step of 8: 88
  EXPECT_EQ(state->values[static_cast<int>(ColorControl::Brightness)], 88);
  EXPECT_EQ(cap.SetVideoColor(5, 10), 0);  // degenerate range
  EXPECT_EQ(cap.GetVideoColor(5, v), 0);
  EXPECT_EQ(cap.GetVideoColor(0, v), 0);
  EXPECT_EQ(cap.SetVideoColor(6, 10), 0);  // above 5: no such setting, nothing changed
  EXPECT_EQ(cap.SetVideoColor(2, 10), 0);  // no hue control
  // Setting 0 stands for the controls together and puts back their defaults, 10 and 128.
  ASSERT_EQ(cap.SetVideoColor(0, 0), 1);   // defaults
  EXPECT_EQ(state->values[static_cast<int>(ColorControl::Contrast)], 10);
  EXPECT_EQ(state->values[static_cast<int>(ColorControl::Brightness)], 128);
}

TEST(CaptureTables, ColourScaleTable) {
  struct Case {
    // 25 on 0..255 is 127.5, cut to 127. With step 3 on 0..10, 50 gives 10, which lands on 9, and
    // 1 gives 0.
    long value, minimum, maximum, step, device;
  } cases[] = {{0, -100, 100, 1, -100}, {50, -100, 100, 1, 100}, {25, 0, 255, 0, 127}, {1, 0, 10, 3, 0}, {50, 0, 10, 3, 9}};
  for (const Case& c : cases) {
    long d = 0;
    ASSERT_TRUE(ColorToDevice(c.value, {c.minimum, c.maximum, c.step, 0}, d));
    EXPECT_EQ(d, c.device) << c.value << " on " << c.minimum << ".." << c.maximum << " step " << c.step;
  }
  long d = 0;
  EXPECT_FALSE(ColorToDevice(10, {5, 5, 1, 5}, d));
  EXPECT_FALSE(ColorFromDevice(5, {5, 5, 1, 5}, d));
  EXPECT_EQ(FrameRateOfInterval(0, 30), 15);
  EXPECT_EQ(FrameRateOfInterval(1, 0), 15);
  // 30000 / 1001 is 29.97, cut to 29. The next two show the limits: 100000 is held to 120, and 1 /
  // 10, which would be cut to 0, is raised to 1.
  EXPECT_EQ(FrameRateOfInterval(1001, 30000), 29);
  EXPECT_EQ(FrameRateOfInterval(1, 100000), 120);
  EXPECT_EQ(FrameRateOfInterval(10, 1), 1);
}

TEST_F(CaptureTest, StandardsByFamily) {
  state->caps = {Cap(capture::PIX_YUYV, 320, 240)};
  // The fake takes just these bits, one to a family, so the setter has to arrive at a single
  // standard of the family, here 0x10000 for 3.
  state->acceptedStandards = {0x10000, 0x1000, 0x10};  // SECAM-B, NTSC-M, PAL-I: single standards only
  GetVideoSizesCount(0);
  CDSCapture cap;
  ASSERT_EQ(cap.StartCapture({0, 320, 240, 15, 0}), 1);
  int standard = 0;
  ASSERT_EQ(cap.GetVideoStandand(standard), 1);
  EXPECT_EQ(standard, 1);  // PAL set at start
  ASSERT_EQ(cap.SetVideoStandand(3), 1);
  EXPECT_EQ(state->standard, 0x10000u);
  ASSERT_EQ(cap.GetVideoStandand(standard), 1);
  EXPECT_EQ(standard, 3);
  ASSERT_EQ(cap.SetVideoStandand(2), 1);
  ASSERT_EQ(cap.GetVideoStandand(standard), 1);
  EXPECT_EQ(standard, 2);
  EXPECT_EQ(cap.SetVideoStandand(4), 0);
  state->standard = 0x2000000;  // outside the three families
  // The call fails and also clears the output, which still held 2.
  EXPECT_EQ(cap.GetVideoStandand(standard), 0);
  EXPECT_EQ(standard, 0);
}

}  // namespace
