// libvidlink.so's exports in windows of the window layer (offscreen): access checks, null
// receivers, lists, the preview's single lParam-0 message, preview settings across a capture
// restart, and the library's unload while frames flow.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui_test_env.h"
#include "ui_video_layer.h"
#include "vidlink.h"
#include "vidlink_support.h"

using namespace vidlink_test;

namespace {

constexpr UINT WM_VIDEO_STATUS = WM_USER + 103;

// What the preview's layers showed: labels and counts per layer.
struct Shown {
  std::mutex lock;
  std::vector<std::pair<uint32_t, std::string>> pictures;  // layer, label
  Shown() {
    UiVideoLayer_SetObserver([this](const UiVideoPresented& p) {
      std::lock_guard<std::mutex> g(lock);
      pictures.emplace_back(p.layer, p.label);
    });
  }
  ~Shown() { UiVideoLayer_SetObserver(nullptr); }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return pictures.size();
  }
  std::string LastLabel() {
    std::lock_guard<std::mutex> g(lock);
    return pictures.empty() ? "?" : pictures.back().second;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock);
    pictures.clear();
  }
};

int StartPattern(int kbit = 256) {
  return VIDEO_SMGR_StartCapture(0, 1, 0, kbit, 18, 176, 144, kVideoAccessString);
}

}  // namespace

TEST(VidlinkExports, AccessStringsAreComparedLikeStrncmp) {
  char differs[32];
  std::memcpy(differs, kVideoAccessString, 32);
  differs[31] = 'x';  // the 32nd byte (the NUL) differs
  EXPECT_EQ(VIDEO_SMGR_StartCapture(0, 1, 0, 256, 18, 176, 144, differs), -1);
  std::unique_ptr<char[]> shortBuffer(new char[3]{'C', 'O', '\0'});  // read only up to its NUL
  EXPECT_EQ(VIDEO_SMGR_StartCapture(0, 1, 0, 256, 18, 176, 144, shortBuffer.get()), -1);
  EXPECT_EQ(VIDEO_SMGR_StartCapture(0, 1, 0, 256, 18, 176, 144, nullptr), -1);
  CStringList names;
  EXPECT_EQ(VIDEO_SMGR_GetVideoSource(names), 0);  // nothing was created
  EXPECT_EQ(VIDEO_RMGR_StartPreview(nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(VIDEO_RMGR_StartPreview(nullptr, nullptr, 0, differs), nullptr);
  EXPECT_EQ(VIDEO_RMGR_StartPreview(nullptr, nullptr, 0, shortBuffer.get()), nullptr);
  EXPECT_EQ(StartPattern(), 1);
  VIDEO_SMGR_StopCapture();
}

TEST(VidlinkExports, NullReceiverCallsAreHarmless) {
  void* none = nullptr;
  uint32_t port = 4321;
  EXPECT_EQ(VIDEO_RMGR_BindLocalPort(nullptr, 1, 2, 3, port), 0);
  EXPECT_EQ(port, 4321u);
  EXPECT_EQ(VIDEO_RMGR_SendTo(nullptr, "127.0.0.1", 5000), 0);
  VIDEO_RMGR_StopReceive(nullptr);
  VIDEO_RMGR_SetRender(nullptr, 1);
  VIDEO_RMGR_SetPreviewPos(nullptr, CRect(0, 0, 10, 10));
  VIDEO_RMGR_DrawText(nullptr, "x", 1);
  VIDEO_RMGR_DrawText(nullptr, "x", POINT{1, 1}, 1);
  VIDEO_RMGR_DrawImage(nullptr, "x.bmp", IMG_DISPLAY_CENTER, 1);
  VIDEO_RMGR_DrawImage(nullptr, "x.bmp", POINT{1, 1}, 1);
  VIDEO_RMGR_OnEraseBk(nullptr);
  VIDEO_RMGR_SetRecord(nullptr, 1, nullptr, nullptr);
  EXPECT_EQ(VIDEO_RMGR_SavePicture(nullptr, "x.bmp"), 0);
  VIDLINK_RECV_STATS stats{};
  EXPECT_EQ(VIDEO_RMGR_GetStatistics(nullptr, stats), 0);
  VIDEO_RMGR_StopPreview(none);
  EXPECT_EQ(none, nullptr);
}

TEST(VidlinkExports, ListsAndSources) {
  CStringList names;
  names.AddTail("stale");
  EXPECT_EQ(VIDEO_EnumEncoders(names), 2);
  ASSERT_EQ(names.GetCount(), 2);
  EXPECT_STREQ(names.GetHead(), "MPEG4");
  EXPECT_STREQ(names.GetTail(), "H264");
  EXPECT_GE(VIDEO_EnumDevices(names), 1);
  EXPECT_NE(names.Find("Test pattern"), nullptr);
  names.AddTail("stale");
  EXPECT_EQ(VIDEO_SMGR_GetVideoSource(names), 0);  // no capture yet
  EXPECT_TRUE(names.IsEmpty());
  EXPECT_EQ(VIDEO_SMGR_SetFrameRate(0), 1);
  EXPECT_EQ(VIDEO_SMGR_SetFrameRate(31), 1);
}

TEST(VidlinkExports, PreviewPostsOneFirstPictureMessage) {
  uitest::CSpyWnd wall;
  ASSERT_TRUE(wall.CreateTop(CRect(0, 0, 400, 300)));
  int context = 0;
  // No capture encoder takes the window: 0, and the message still goes once.
  EXPECT_EQ(VIDEO_SMGR_StartPreview(&context, wall.GetSafeHwnd(), WM_VIDEO_STATUS), 0);
  uitest::Pump();
  ASSERT_EQ(wall.Count(WM_VIDEO_STATUS), 1);
  EXPECT_EQ(wall.Last(WM_VIDEO_STATUS)->wParam, reinterpret_cast<WPARAM>(&context));
  EXPECT_EQ(wall.Last(WM_VIDEO_STATUS)->lParam, 0);

  wall.Clear();
  ASSERT_EQ(StartPattern(), 1);
  EXPECT_EQ(VIDEO_SMGR_StartPreview(&context, wall.GetSafeHwnd(), WM_VIDEO_STATUS), 1);
  uitest::Pump();
  EXPECT_EQ(wall.Count(WM_VIDEO_STATUS), 1);
  VIDEO_SMGR_StopPreview();
  VIDEO_SMGR_StopCapture();
  uitest::Pump();
  EXPECT_EQ(wall.Count(WM_VIDEO_STATUS), 1);  // no statistics follow
}

TEST(VidlinkExports, PreviewSettingsSurviveACaptureRestart) {
  uitest::CSpyWnd wall;
  ASSERT_TRUE(wall.CreateTop(CRect(0, 0, 400, 300)));
  Shown shown;
  ASSERT_EQ(StartPattern(), 1);
  ASSERT_EQ(VIDEO_SMGR_StartPreview(nullptr, wall.GetSafeHwnd(), WM_VIDEO_STATUS), 1);
  VIDEO_SMGR_SetPreviewPos(CRect(0, 0, 176, 144));
  VIDEO_SMGR_DrawText("Alice", 0);  // text kept, not shown
  ASSERT_TRUE(WaitFor([&] { return shown.Count() >= 2; }));
  EXPECT_EQ(shown.LastLabel(), "");

  // Drawing off, then a restart (other parameters): drawing stays off.
  VIDEO_SMGR_SetRender(0);
  ASSERT_EQ(StartPattern(320), 1);
  shown.Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(shown.Count(), 0u);
  VIDEO_SMGR_SetRender(1);
  ASSERT_TRUE(WaitFor([&] { return shown.Count() >= 2; }));
  EXPECT_EQ(shown.LastLabel(), "");  // the label kept its show flag 0

  VIDEO_SMGR_DrawText("Alice", 1);
  ASSERT_TRUE(WaitFor([&] { return shown.LastLabel() == "Alice"; }));
  ASSERT_EQ(StartPattern(384), 1);
  shown.Clear();
  ASSERT_TRUE(WaitFor([&] { return shown.Count() >= 2; }));
  EXPECT_EQ(shown.LastLabel(), "Alice");
  VIDEO_SMGR_StopPreview();
  VIDEO_SMGR_StopCapture();
}

// Capture, preview, a receiver and sending are left running: the library's unload at the
// program's exit stops them and joins their threads (ASan, ThreadSanitizer).
TEST(VidlinkExports, UnloadWhileFramesFlow) {
  uitest::CSpyWnd wall;  // goes first: the renderers then draw into a window that is gone
  ASSERT_TRUE(wall.CreateTop(CRect(0, 0, 400, 300)));
  CUdpPeer server;
  ASSERT_EQ(StartPattern(), 1);
  ASSERT_EQ(VIDEO_SMGR_StartPreview(nullptr, wall.GetSafeHwnd(), WM_VIDEO_STATUS), 1);
  void* receiver = VIDEO_RMGR_StartPreview(nullptr, wall.GetSafeHwnd(), WM_VIDEO_STATUS, kVideoAccessString);
  ASSERT_NE(receiver, nullptr);
  uint32_t port = 0;
  ASSERT_EQ(VIDEO_RMGR_BindLocalPort(receiver, 7, 2, 5, port), 1);
  ASSERT_EQ(VIDEO_RMGR_SendTo(receiver, "127.0.0.1", server.Port()), 1);
  ASSERT_EQ(VIDEO_SMGR_StartSend(5, "127.0.0.1", static_cast<uint16_t>(port)), 1);
  VIDLINK_SEND_STATS stats{};
  ASSERT_TRUE(WaitFor([&] {
    VIDEO_SMGR_GetStatistics(stats);
    return stats.framesSent >= 3;
  }));
  VIDLINK_RECV_STATS received{};
  ASSERT_TRUE(WaitFor([&] {
    VIDEO_RMGR_GetStatistics(receiver, received);
    return received.framesCompleted >= 1;
  }));
}
