// The VIDEO_CapDS_ family over the pipeline: names, access, card mode and tables, device controls,
// the image switches, the previews and their still pictures, Destroy while pictures flow.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "capenc_support.h"
#include "vidcore.h"
#include "vidcore_log.h"
#include "scratch_folder.h"

using namespace capenc_test;

namespace {

class CapEncExportsTest : public CapEncTest {
 protected:
  // Without a sink both the user pointer and the callback are null. A given sink must outlive the
  // encoder, because its address is what the callback receives.
  void* Create(VIDEO_CAPENC_PARAM p, Sink* sink = nullptr) {
    return VIDEO_CapDS_Create(p, sink, sink ? &Sink::Callback : nullptr, kVideoAccessString);
  }
  // Turns the opaque handle back into the encoder object, for the fixture helpers and for state
  // the exported functions do not show.
  static CVideoCapEncBase& Enc(void* handle) { return *static_cast<CVideoCapEncBase*>(handle); }
  std::string TempPath(const char* name) { return m_scratch.Path(name); }
  CScratchFolder m_scratch{"capenc"};
};

// "H264" needs five bytes with its zero: size 4 returns 0 and leaves the buffer untouched, size 5
// returns the length 4 without the zero. Indexes on both sides of the two encoders also give 0.
TEST_F(CapEncExportsTest, EncoderNamesNeedRoomForTheirZero) {
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(VIDEO_CapDS_GetEncoderCount(), 2);
  EXPECT_EQ(VIDEO_CapDS_GetEncoderName(1, buf, 4), 0u);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(VIDEO_CapDS_GetEncoderName(1, buf, 5), 4u);
  EXPECT_STREQ(buf, "H264");
  EXPECT_EQ(VIDEO_CapDS_GetEncoderName(0, buf, 6), 5u);
  EXPECT_STREQ(buf, "MPEG4");
  EXPECT_EQ(VIDEO_CapDS_GetEncoderName(2, buf, 8), 0u);
  EXPECT_EQ(VIDEO_CapDS_GetEncoderName(-1, buf, 8), 0u);
}

// GetVideoSize takes no device, so it answers from the table chosen earlier. Choosing the camera's
// table first and then trying to create a card encoder shows that a refused call does not switch
// tables: entry 0 is still 176 wide and no device was opened.
TEST_F(CapEncExportsTest, WrongAccessChangesNothingAndEncoderTypeTwoFailsWithItsLogLine) {
  ASSERT_EQ(VIDEO_CapDS_GetVideoSizesCount(0), 5u);  // card mode off, the camera's table
  VIDEO_CAPENC_PARAM card = Param(352, 288);
  card.dwDevice = 1;
  EXPECT_EQ(VIDEO_CapDS_Create(card, nullptr, nullptr, "CONFDESK-VIDCORE-ACCESS-2026-V2"), nullptr);
  EXPECT_EQ(VIDEO_CapDS_Create(card, nullptr, nullptr, nullptr), nullptr);
  uint32_t w = 0, h = 0;
  unsigned short fps = 0;
  ASSERT_EQ(VIDEO_CapDS_GetVideoSize(0, w, h, fps), 1);
  EXPECT_EQ(w, 176u);  // still the camera's table
  EXPECT_EQ(state->Opens(), 0);

  // The log goes to a temporary file for this one call. Flags and stream are put back before the
  // file is closed, so the log never holds a closed stream.
  FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  vidcore::Log().SetDebuggerStream(sink);
  const int flags = vidcore::Log().GetFlags();
  vidcore::Log().SetFlags(LOG_TO_DEBUGGER);
  EXPECT_EQ(Create(Param(176, 144, 15, 2)), nullptr);
  vidcore::Log().SetFlags(flags);
  vidcore::Log().SetDebuggerStream(stderr);
  std::rewind(sink);
  std::string text;
  // The character stays an int until after the EOF test, since the message contains bytes above
  // 127.
  for (int ch; (ch = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(ch));
  std::fclose(sink);
  EXPECT_NE(text.find("打开编码器失败"), std::string::npos) << text;
  EXPECT_FALSE(state->started);
}

// Two things are kept apart here: the table queries follow the device last asked about, while
// calls that take the handle stay with the camera it was created on.
TEST_F(CapEncExportsTest, CardQueriesWhileACameraEncoderRunsAnswerFromTheCardTableAndTheHandleKeepsItsDevice) {
  state->ranges[static_cast<int>(capture::ColorControl::Contrast)] = {0, 100, 1, 50};
  state->values[static_cast<int>(capture::ColorControl::Contrast)] = 40;
  void* handle = Create(Param(176, 144));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(VIDEO_CapDS_GetVideoSizesCount(1), 7u);
  uint32_t w = 0, h = 0;
  // 77 is a marker: the card table fills in width and height but leaves the frame rate as the
  // caller had it.
  unsigned short fps = 77;
  ASSERT_EQ(VIDEO_CapDS_GetVideoSize(3, w, h, fps), 1);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(fps, 77);
  // Index 9 lies past the seven entries, yet the card table answers with an 800-wide size instead
  // of failing. Pin names do fail past their end, as index 3 shows below.
  ASSERT_EQ(VIDEO_CapDS_GetVideoSize(9, w, h, fps), 1);
  EXPECT_EQ(w, 800u);
  ASSERT_EQ(VIDEO_CapDS_GetPinsCount(1), 3u);
  char name[16];
  ASSERT_EQ(VIDEO_CapDS_GetPinsName(2, name, sizeof name), 1);
  EXPECT_STREQ(name, "SV");
  EXPECT_EQ(VIDEO_CapDS_GetPinsName(3, name, sizeof name), 0);

  // The handle still reaches the camera: its crossbar, its colour controls.
  EXPECT_EQ(VIDEO_CapDS_GetInputCount(handle), 2u);
  ASSERT_GT(VIDEO_CapDS_GetInputName(handle, 1, name, sizeof name), 0u);
  EXPECT_STREQ(name, "Video SVideo");
  // Index and type are different numberings: index 1 routes the second input, while type 1 routes
  // the first, position 0. Type 0 is refused on the camera.
  ASSERT_EQ(VIDEO_CapDS_SetInputIndex(handle, 1), 1);
  EXPECT_EQ(state->routed, 1);
  ASSERT_EQ(VIDEO_CapDS_SetInputType(handle, 1), 1);
  EXPECT_EQ(state->routed, 0);
  EXPECT_EQ(VIDEO_CapDS_SetInputType(handle, 0), 0);
  // Refused values must not reach the device, so its contrast is still 40 afterwards.
  EXPECT_EQ(VIDEO_CapDS_SetVideoColor(handle, VIDEO_COLOR_CONTRAST, 51), 0);
  EXPECT_EQ(VIDEO_CapDS_SetVideoColor(handle, VIDEO_COLOR_CONTRAST, -1), 0);
  EXPECT_EQ(VIDEO_CapDS_SetVideoColor(handle, static_cast<VIDEO_COLOR_PARAM>(6), 10), 0);
  EXPECT_EQ(state->values[static_cast<int>(capture::ColorControl::Contrast)], 40);
  // Values are rescaled on the way out: 40 in the device's range of 0 to 100 is reported as 20.
  // The start value of -5 shows that the call wrote the result.
  int32_t value = -5;
  ASSERT_EQ(VIDEO_CapDS_GetVideoColor(handle, VIDEO_COLOR_CONTRAST, value), 1);
  EXPECT_EQ(value, 20);

  EXPECT_EQ(VIDEO_CapDS_GetInputCount(nullptr), 0u);
  EXPECT_EQ(VIDEO_CapDS_SetParam(nullptr, Param(176, 144)), 0);
  // Destroy takes the handle by reference and clears it, which makes the second call below
  // harmless.
  VIDEO_CapDS_Destroy(handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(state->started);
  VIDEO_CapDS_Destroy(handle);  // nothing
}

// The four-byte buffer holds "AV2" and its zero exactly. Unlike the camera, which refuses type 0,
// the card accepts even input type 9.
TEST_F(CapEncExportsTest, ACardDeviceMakesACardEncoderWithTheCardInputs) {
  VIDEO_CAPENC_PARAM p = Param(352, 288);
  p.dwDevice = 1;
  void* handle = Create(p);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(Enc(handle).IsCard());
  EXPECT_EQ(VIDEO_CapDS_GetInputCount(handle), 3u);
  char name[4];
  EXPECT_EQ(VIDEO_CapDS_GetInputName(handle, 1, name, sizeof name), 3u);
  EXPECT_STREQ(name, "AV2");
  EXPECT_EQ(VIDEO_CapDS_SetInputType(handle, 9), 1);
  VIDEO_CapDS_Destroy(handle);
}

// Create switches deinterlacing on, so an earlier "off" is lost. SetParam with the same device and
// size leaves the switch alone, so an "off" made after Create holds.
TEST_F(CapEncExportsTest, DeinterlaceOffBeforeCreateIsOnAfterItAndHoldsWhenMadeAfter) {
  VIDEO_Image_EnableAvertInterleaved(0);
  void* handle = Create(Param(176, 144));
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(vidcore::g_deinterlace.load());
  VIDEO_Image_EnableAvertInterleaved(0);
  ASSERT_EQ(VIDEO_CapDS_SetParam(handle, Param(176, 144)), 1);  // encoder only: no start
  EXPECT_FALSE(vidcore::g_deinterlace.load());
  VIDEO_CapDS_Destroy(handle);
}

// Renderer ids start at 1 and are not reused: after 1 is removed the next is 3. That leaves 0 free
// to mean failure, and calls with a removed or unknown id return 0.
TEST_F(CapEncExportsTest, PreviewIdsLabelsAndStillPictures) {
  void* handle = Create(Param(176, 144));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(VIDEO_CapDS_AddRender(nullptr, kWindowA), 0u);
  EXPECT_EQ(VIDEO_CapDS_AddRender(handle, kWindowA), 1u);
  EXPECT_EQ(VIDEO_CapDS_AddRender(handle, kWindowB), 2u);
  VIDEO_CapDS_RemoveRender(handle, 1);
  EXPECT_EQ(VIDEO_CapDS_AddRender(handle, kWindowA), 3u);
  const RECT r = {0, 0, 160, 120};
  EXPECT_EQ(VIDEO_CapDS_SetRenderPos(handle, 0, r), 0);
  EXPECT_EQ(VIDEO_CapDS_SetRenderPos(handle, 1, r), 0);
  EXPECT_EQ(VIDEO_CapDS_SetRenderPos(handle, 2, r), 1);
  EXPECT_EQ(VIDEO_CapDS_EnableRender(handle, 7, 0), 0);
  EXPECT_EQ(VIDEO_CapDS_SetImage(handle, 7, "x.bmp", IMG_DISPLAY_CENTER), 0);
  EXPECT_EQ(VIDEO_CapDS_SetImage(handle, 2, "x.bmp", POINT{1, 1}), 1);
  EXPECT_EQ(VIDEO_CapDS_SetRenderText(handle, 2, "first", POINT{1, 1}), 1);
  // A second text replaces the first, so the shown label below is "B" and not "first".
  ASSERT_EQ(VIDEO_CapDS_SetRenderText(handle, 2, "B"), 1);
  ASSERT_EQ(VIDEO_CapDS_SetRenderText(handle, 3, "A"), 1);

  const std::string still = TempPath("still.bmp");
  const std::string stillOff = TempPath("still_off.bmp");
  // SavePicture only records a request, and the file is written when the next picture is
  // processed. That is why no file exists before Prime. Renderer 3 is switched off after its
  // request and still writes its file, though it shows nothing.
  ASSERT_EQ(VIDEO_CapDS_SavePicture(handle, 2, still.c_str()), 1);
  ASSERT_EQ(VIDEO_CapDS_SavePicture(handle, 3, stillOff.c_str()), 1);
  EXPECT_EQ(VIDEO_CapDS_SavePicture(handle, 1, still.c_str()), 0);
  ASSERT_EQ(VIDEO_CapDS_EnableRender(handle, 3, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(still));
  Prime(Enc(handle));  // pattern 0
  ASSERT_TRUE(std::filesystem::exists(still));
  ASSERT_TRUE(std::filesystem::exists(stillOff));

  const auto shown = host.ShownPictures();
  ASSERT_EQ(shown.size(), 1u);  // window A's renderer is off
  EXPECT_EQ(shown[0].label, "B");
  EXPECT_EQ(shown[0].number, 0);
  EXPECT_EQ(shown[0].target.right, 160);
  // The still is the picture alone: the rows of the shown picture, bottom row first in the file.
  std::ifstream in(still, std::ios::binary);
  std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 54 header bytes plus 176 * 144 * 4 pixel bytes make 101430. Rows of four-byte pixels need no
  // padding.
  ASSERT_EQ(file.size(), 54u + 176 * 144 * 4);
  // Shown row 0 is the last row in the file, at 54 + 143 * 704 = 100726.
  for (int row = 0; row < 144; ++row)
    ASSERT_EQ(0, std::memcmp(&file[54 + static_cast<size_t>(143 - row) * 176 * 4], &shown[0].pixels[static_cast<size_t>(row) * 176 * 4],
                             176 * 4))
        << row;
  VIDEO_CapDS_Destroy(handle);
}

// The camera's formats are replaced before Create, because the encoder picks its format when it
// opens the device. CameraPicture then builds its rows bottom-up to match. No position is set for
// the main window, so the picture fills its 320-wide client area.
TEST_F(CapEncExportsTest, ABottomUpSourceShowsUprightInTheMainWindow) {
  state->caps = {Cap(capture::PIX_BGR24, 176, 144)};
  state->current.pixelFormat = capture::PIX_BGR24;
  state->current.topFirst = false;
  void* handle = Create(Param(176, 144));
  ASSERT_NE(handle, nullptr);
  VIDEO_CapDS_SetLocalHwnd(handle, kMainWindow);
  clock.Advance(10000);
  PushAndWait(Enc(handle), CameraPicture(1234));
  const auto shown = host.ShownPictures();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].number, 1234);
  EXPECT_EQ(shown[0].target.right, 320);  // the main window's client area
  VIDEO_CapDS_Destroy(handle);
}

// Destroy returns nothing, so a refusal shows only in the handle not being cleared. The callback
// passes a copy, which keeps the context's handle usable for the rest of the test. The new size of
// 352x288 makes SetParam need a restart, which is refused with 0.
TEST_F(CapEncExportsTest, DestroyAndRestartFromInsideTheCallbackAreRefused) {
  struct Ctx {
    void* handle = nullptr;
    int destroyRefused = 0, restartRefused = 0;
  } ctx;
  auto cb = [](void* user, unsigned char*, uint32_t, unsigned char) -> int32_t {
    auto* c = static_cast<Ctx*>(user);
    void* copy = c->handle;
    VIDEO_CapDS_Destroy(copy);
    c->destroyRefused += copy != nullptr;
    VIDEO_CAPENC_PARAM other = CapEncTest::Param(352, 288);
    c->restartRefused += VIDEO_CapDS_SetParam(c->handle, other) == 0;
    return 0;
  };
  // The callback reads the handle from the context. That works because no picture is pushed until
  // Prime, after the handle has been stored.
  ctx.handle = VIDEO_CapDS_Create(Param(176, 144), &ctx, cb, kVideoAccessString);
  ASSERT_NE(ctx.handle, nullptr);
  VIDEO_CapDS_EnableDataCallback(ctx.handle, 1);
  Prime(Enc(ctx.handle));
  // Prime pushes one picture, so each refusal is counted once.
  EXPECT_EQ(ctx.destroyRefused, 1);
  EXPECT_EQ(ctx.restartRefused, 1);
  EXPECT_TRUE(Enc(ctx.handle).IsRunning());
  VIDEO_CapDS_Destroy(ctx.handle);
  EXPECT_EQ(ctx.handle, nullptr);
}

// Destroy must not return while a callback can still come. Calls during Destroy are allowed, so
// the flag is set only after it returns, and any call that sees the flag counts as late. The
// counters are atomic because the callback and the test thread both use them.
TEST_F(CapEncExportsTest, NoCallbackAfterDestroyWhilePicturesFlow) {
  struct Ctx {
    std::atomic<bool> destroyed{false};
    std::atomic<int> calls{0}, late{0};
  } ctx;
  auto cb = [](void* user, unsigned char*, uint32_t, unsigned char) -> int32_t {
    auto* c = static_cast<Ctx*>(user);
    c->calls.fetch_add(1);
    if (c->destroyed.load()) c->late.fetch_add(1);
    return 0;
  };
  void* handle = VIDEO_CapDS_Create(Param(176, 144), &ctx, cb, kVideoAccessString);
  ASSERT_NE(handle, nullptr);
  VIDEO_CapDS_EnableDataCallback(handle, 1);
  clock.Advance(10000);
  std::atomic<bool> stop{false};
  const auto picture = CameraPicture(3);
  // The pusher runs on through Destroy and for 20 ms after it, giving a late callback the chance
  // to appear. The result of Push is ignored, since pushing goes on after the encoder is gone.
  std::thread pusher([&] {
    while (!stop.load()) {
      state->Push(picture.data(), picture.size());
      std::this_thread::yield();
    }
  });
  // The wait ends after five callbacks, or after 20 seconds so that a stalled encoder fails the
  // test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ctx.calls.load() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  VIDEO_CapDS_Destroy(handle);
  ctx.destroyed.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The flag has to be set before the join, as the pusher's loop has no other way to end.
  stop.store(true);
  pusher.join();
  // Without this check the test would also pass if no picture had ever reached the callback.
  EXPECT_GE(ctx.calls.load(), 5);
  EXPECT_EQ(ctx.late.load(), 0);
}

}  // namespace
