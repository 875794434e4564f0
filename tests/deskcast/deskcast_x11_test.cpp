// Capture and the library's functions on a private Xvfb showing a known pattern: the captured
// picture equals it pixel for pixel (shared memory and plain), an unchanged screen sends nothing,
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

// Shows pictures on the X screen: one override-redirect window over the whole screen.
class CScreenPainter {
 public:
  explicit CScreenPainter(const std::string& display) {
    int screenNumber = 0;
    m_conn = xcb_connect(display.c_str(), &screenNumber);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    m_window = xcb_generate_id(m_conn);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_conn, m_window);
    m_gc = xcb_generate_id(m_conn);
    xcb_create_gc(m_conn, m_gc, m_window, 0, nullptr);
    m_depth = screen->root_depth;
  }
  ~CScreenPainter() { xcb_disconnect(m_conn); }
  void Show(const ScreenFrame& f) {
    const int rows = 16;  // well under the core request limit
    for (int y = 0; y < f.height; y += rows) {
      const int n = std::min(rows, f.height - y);
      xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, static_cast<uint16_t>(f.width),
                    static_cast<uint16_t>(n), 0, static_cast<int16_t>(y), 0, m_depth,
                    static_cast<uint32_t>(f.width * 4 * n), f.Row(y));
    }
    free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));  // round trip
  }

 private:
  xcb_connection_t* m_conn;
  xcb_window_t m_window;
  xcb_gcontext_t m_gc;
  uint8_t m_depth;
};

struct X11Fixture : testing::Test {
  std::unique_ptr<CScreenPainter> painter;
  ScreenFrame pattern = Pattern(kWidth, kHeight, 21);
  void SetUp() override {
    if (!Server().Available()) GTEST_SKIP() << "no Xvfb available";
    setenv("DISPLAY", Server().Display().c_str(), 1);
    painter = std::make_unique<CScreenPainter>(Server().Display());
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

TEST_F(X11Fixture, UnchangedScreenSendsNothingAndAChangeOnlyItsTiles) {
  auto capture = CX11ScreenCapture::Open(nullptr, nullptr);
  ASSERT_TRUE(capture);
  CTileEncoder encoder;
  ScreenFrame got;
  int messages = 0;
  const CTileEncoder::Sink count = [&](const uint8_t*, size_t) { return ++messages, true; };
  ASSERT_TRUE(capture->Grab(&got));
  encoder.Encode(got, false, count);
  EXPECT_EQ(encoder.LastTileCount(), 5 * 4);
  messages = 0;
  ASSERT_TRUE(capture->Grab(&got));
  encoder.Encode(got, false, count);
  EXPECT_EQ(messages, 0);
  ScreenFrame changed = pattern;
  FillRect(changed, 60, 60, 10, 10, 0xFF0000);  // across four tiles
  painter->Show(changed);
  ASSERT_TRUE(capture->Grab(&got));
  encoder.Encode(got, false, count);
  EXPECT_EQ(encoder.LastTileCount(), 4);
  EXPECT_TRUE(SamePixels(got, changed));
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
