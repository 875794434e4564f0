// Capture and the library's functions on a private Xvfb showing a known pattern: the captured
// picture equals it pixel for pixel (shared memory and plain), the server's damage reports lead
// the capture to the drawn tiles only, an unchanged screen sends nothing,
// and through the relay the receiver's unscaled picture equals the screen shifted by the scroll
// offset. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <cstdlib>
#include <memory>

#include "deskcast.h"
#include "deskcast_test_util.h"
#include "fake_deskcast_relay.h"
#include "framed_peer.h"
#include "screen_capture.h"
#include "ui_app.h"
#include "ui_test_env.h"
#include "x11_screen_painter.h"
#include "xvfb_server.h"

using namespace deskcast;
using namespace deskcasttest;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

CXvfbServer& Server() {
  static CXvfbServer server(kWidth, kHeight);
  return server;
}

struct X11Fixture : testing::Test {
  std::unique_ptr<CX11ScreenPainter> painter;
  ScreenFrame pattern = Pattern(kWidth, kHeight, 21);
  void SetUp() override {
    if (!Server().Available()) GTEST_SKIP() << "no Xvfb available";
    setenv("DISPLAY", Server().Display().c_str(), 1);
    painter = std::make_unique<CX11ScreenPainter>(Server().Display());
    painter->Show(pattern);
  }
};

TEST_F(X11Fixture, CapturedPictureEqualsTheScreen) {
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shared memory" : "plain");
    std::string error;
    auto capture = CX11ScreenCapture::Open(nullptr, &error, shm);
    ASSERT_TRUE(capture) << error;
    EXPECT_EQ(capture->UsesSharedMemory(), shm);
    ScreenFrame got;
    ASSERT_TRUE(capture->Grab(&got));
    EXPECT_TRUE(SamePixels(got, pattern));
  }
}

TEST_F(X11Fixture, UnchangedScreenSendsNothingAndAChangeOnlyItsRectangles) {
  auto capture = CX11ScreenCapture::Open(nullptr, nullptr);
  ASSERT_TRUE(capture);
  CTileEncoder encoder;
  ScreenFrame got;
  int messages = 0;
  const CTileEncoder::Sink count = [&](const uint8_t*, size_t) { return ++messages, true; };
  ASSERT_TRUE(capture->Grab(&got));
  encoder.Encode(got, false, count);
  EXPECT_EQ(encoder.LastRectCount(), 5 * 4);  // a full picture: every tile
  messages = 0;
  ASSERT_TRUE(capture->Grab(&got));
  encoder.Encode(got, false, count);
  EXPECT_EQ(messages, 0);
  ScreenFrame changed = pattern;
  FillRect(changed, 60, 60, 10, 10, 0xFF0000);  // across four tiles: one rectangle in each tile row
  painter->Show(changed);
  ASSERT_TRUE(capture->Grab(&got));
  encoder.Encode(got, false, count);
  EXPECT_EQ(encoder.LastRectCount(), 2);
  EXPECT_TRUE(SamePixels(got, changed));
}

// The server's damage reports lead the capture to the drawn parts only: the whole screen first,
// then nothing while it stands still, then the band of tiles a drawing touched, with the frame
// equal to the screen after each.
TEST_F(X11Fixture, ChangesAreFetchedWhereTheServerReportsDrawing) {
  auto capture = CX11ScreenCapture::Open(nullptr, nullptr);
  ASSERT_TRUE(capture);
  if (!capture->UsesDamage()) GTEST_SKIP() << "the X server has no DAMAGE extension";
  ScreenFrame got;
  std::vector<TileRect> changed;
  ASSERT_TRUE(capture->GrabChanges(&got, &changed));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].w * changed[0].h, kWidth * kHeight);
  EXPECT_TRUE(SamePixels(got, pattern));
  ASSERT_TRUE(capture->GrabChanges(&got, &changed));
  EXPECT_TRUE(changed.empty());
  ScreenFrame drawn = pattern;
  FillRect(drawn, 140, 70, 10, 10, 0x00FF00);  // tiles 2 of row 1
  painter->ShowRect(drawn, 140, 70, 10, 10);
  ASSERT_TRUE(capture->GrabChanges(&got, &changed));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].x, 128);
  EXPECT_EQ(changed[0].y, 64);
  EXPECT_EQ(changed[0].w, 64);
  EXPECT_EQ(changed[0].h, 64);
  EXPECT_TRUE(SamePixels(got, drawn));
  ASSERT_TRUE(capture->GrabChanges(&got, &changed));
  EXPECT_TRUE(changed.empty());
}

TEST_F(X11Fixture, NoDisplayOrNoRelayFailsToStart) {
  fakedeskcast::CFakeDeskcastRelay relay;
  ASSERT_TRUE(relay.Start());
  char address[] = "127.0.0.1";
  unsetenv("DISPLAY");
  EXPECT_EQ(deskcast_StartBroadCast(1, 1, address, relay.Port()), 0);
  EXPECT_EQ(deskcast_IsBroadCast(), 0);
  setenv("DISPLAY", Server().Display().c_str(), 1);
  const uint16_t nobody = testkit::UnusedLoopbackPort();
  EXPECT_EQ(deskcast_StartRecv(1, 1, address, nobody), 0);
  EXPECT_EQ(deskcast_StartBroadCast(1, 1, address, nobody), 0);
  EXPECT_EQ(deskcast_IsRecvBroadCast(), 0);
  EXPECT_EQ(deskcast_Listen(7777), 1);
}

// Broadcasting and receiving through the library in one process: the window shows A's screen
// unscaled, shifted by the scroll offset; stop and restart; the relay going away posts
// WM_USER+100 with 0; Close while streaming.
TEST_F(X11Fixture, ReceivedPictureThroughTheLibrary) {
  fakedeskcast::CFakeDeskcastRelay relay;
  ASSERT_TRUE(relay.Start());
  char address[] = "127.0.0.1";
  uitest::CSpyWnd window;
  // As the pane does: the erase draws through deskcast.
  window.onMessage = [](UINT m, WPARAM, LPARAM, LRESULT* result) {
    if (m != WM_ERASEBKGND) return false;
    deskcast_EraseBkgnd();
    *result = TRUE;
    return true;
  };
  ASSERT_TRUE(window.CreateTop(CRect(0, 0, 200, 125)));
  deskcast_SetHwnd(window.GetSafeHwnd());
  int w = -1, h = -1;
  deskcast_GetScreenInfo(w, h);
  EXPECT_EQ(w, 0);

  ASSERT_EQ(deskcast_StartRecv(9, 2, address, relay.Port()), 1);
  EXPECT_EQ(deskcast_IsRecvBroadCast(), 1);
  deskcast_GetScreenInfo(w, h);
  EXPECT_EQ(w, 0);  // before the first picture
  ASSERT_EQ(deskcast_StartBroadCast(9, 1, address, relay.Port()), 1);
  EXPECT_EQ(deskcast_IsBroadCast(), 1);
  ASSERT_TRUE(WaitFor([&] { return deskcast_GetScreenInfo(w, h), w == kWidth; }, 10000, [] { uitest::Pump(); }));
  EXPECT_EQ(h, kHeight);

  deskcast_SetAutoFit(0);
  deskcast_SetLeftTop(POINT{40, 24});
  const QImage shown = GetBackingStore(&window);
  int mismatches = 0;
  for (int y = 25; y < 125; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint8_t* p = pattern.Row(y - 25 + 24) + (x + 40) * 4;
      const QRgb expected = qRgb(p[2], p[1], p[0]);
      mismatches += (shown.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF);
    }
  EXPECT_EQ(mismatches, 0);

  // Stop and restart each side.
  deskcast_StopBroadCast();
  EXPECT_EQ(deskcast_IsBroadCast(), 0);
  ASSERT_EQ(deskcast_StartBroadCast(9, 1, address, relay.Port()), 1);
  EXPECT_EQ(deskcast_IsBroadCast(), 1);
  deskcast_StopRecv();
  EXPECT_EQ(deskcast_IsRecvBroadCast(), 0);
  ASSERT_EQ(deskcast_StartRecv(9, 2, address, relay.Port()), 1);
  EXPECT_EQ(deskcast_IsRecvBroadCast(), 1);
  ASSERT_TRUE(WaitFor([&] { return deskcast_GetScreenInfo(w, h), w == kWidth; }, 10000, [] { uitest::Pump(); }));

  // The relay goes away: both stop on their own and the window hears of it.
  window.Clear();
  relay.Stop();
  EXPECT_TRUE(WaitFor([&] { return !deskcast_IsBroadCast() && !deskcast_IsRecvBroadCast(); }, 10000));
  EXPECT_TRUE(WaitFor([&] { return window.Count(WM_USER + 100) >= 1; }, 5000, [] { uitest::Pump(); }));
  const uitest::Logged* state = window.Last(WM_USER + 100);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->lParam, 0);
  deskcast_Close();
  window.DestroyWindow();
}

TEST_F(X11Fixture, CloseWhileStreamingStopsEverything) {
  fakedeskcast::CFakeDeskcastRelay relay;
  ASSERT_TRUE(relay.Start());
  char address[] = "127.0.0.1";
  uitest::CSpyWnd window;
  ASSERT_TRUE(window.CreateTop(CRect(0, 0, 100, 100)));
  deskcast_SetHwnd(window.GetSafeHwnd());
  ASSERT_EQ(deskcast_StartRecv(3, 2, address, relay.Port()), 1);
  ASSERT_EQ(deskcast_StartBroadCast(3, 1, address, relay.Port()), 1);
  ASSERT_TRUE(WaitFor([&] { return relay.MessagesForwarded() > 0; }, 10000));
  deskcast_Close();
  EXPECT_EQ(deskcast_IsBroadCast(), 0);
  EXPECT_EQ(deskcast_IsRecvBroadCast(), 0);
  window.Clear();
  uitest::Pump();
  EXPECT_EQ(window.Count(WM_USER + 100), 0);  // a requested stop is no news
  window.DestroyWindow();
}

}  // namespace
