// One member's video end to end: a vidlink_peer process plays member 1 and sends its test pattern
// into the landed video relay; the wall of this process (member 2) opens that video through
// libvidlink.so. The first picture must arrive within 10 s (a deadline, polled); then the cell holds
// the pattern's colour bars, the tip shows the rate and a snapshot is a BMP of the pattern. The
// deadlines are limits, never expectations: they stretch under the sanitizers, which slow the peer's
// encoder and this process's decoder alike, and the peer sends for as long as every wait may last.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_media_video.h"
#include "pattern_picture.h"
#include "ui_video_layer.h"
#include "wall_fixture.h"

extern char** environ;

using namespace walltest;

namespace {

const bool g_fakeDevices = (setenv("VIDCORE_FAKE_DEVICES", "pattern", 1), true);

#if defined(__SANITIZE_THREAD__)
constexpr int kDeadlineScale = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kDeadlineScale = 2;
#else
constexpr int kDeadlineScale = 1;
#endif
constexpr int kFirstPictureMs = 10000 * kDeadlineScale;
constexpr int kShownMs = 5000 * kDeadlineScale;
// The peer stops on its own only if this test dies before it ends it.
constexpr int kPeerSeconds = (kFirstPictureMs + 2 * kShownMs) / 1000 + 2;

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Pumps the UI until done() holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    uitest::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(WallTest, AMembersVideoThroughTheRelayFromAPeerProcess) {
  ASSERT_TRUE(g_fakeDevices);
  const std::filesystem::path out = VIDEOWALL_TEST_OUT;
  std::filesystem::create_directories(out);
  setenv("CONFDESK_HOME", out.c_str(), 1);  // the peer's log
  CFakeVideoRelay relay, unused;
  const uint16_t port = relay.Start(), unusedPort = unused.Start();
  ASSERT_NE(port, 0);
  ASSERT_NE(unusedPort, 0);

  std::mutex lock;
  QImage shown;
  RECT target{};
  UiVideoLayer_SetObserver([&](const UiVideoPresented& p) {
    std::lock_guard<std::mutex> g(lock);
    shown = p.picture;
    target = p.target;
  });

  // This terminal is member 2; the wall uses the library.
  g_LoginInfo.ownUserId = 2;
  wall.reset();
  wall = std::make_unique<CTestWall>(host, VidlinkVideoLibrary(), recorder, cameraHost, PlaceholderDataPanePages());
  ASSERT_TRUE(wall->Create(&top));
  wall->MoveWindow(0, 0, 640, 480);
  wall->ShowWindow(SW_SHOW);
  wall->SetSplit(4);

  const pid_t peer = Spawn({VIDLINK_PEER_PATH, "--user", "1", "--remote", "2", "--conf", "7", "--send-to",
                            "127.0.0.1:" + std::to_string(port), "--receive-from",
                            "127.0.0.1:" + std::to_string(unusedPort), "--size", "352x288", "--fps", "15",
                            "--seconds", std::to_string(kPeerSeconds), "--report", (out / "peer.json").string()});
  ASSERT_GT(peer, 0);

  ASSERT_TRUE(wall->AddVideo("成员1", 1));
  wall->SetVideoPort(1, port);
  CVideoItem* item = wall->FindItem(1);
  ASSERT_NE(item, nullptr);
  const bool arrived = PumpUntil([&] { return item->IsConnected(); }, kFirstPictureMs);
  EXPECT_TRUE(arrived) << "no first picture within " << kFirstPictureMs << " ms";
  if (arrived) {
    // The picture fills the cell and shows the pattern's bars.
    const CRect cell = item->GetRect();
    EXPECT_EQ(cell, CRect(0, 0, 319, 239));
    bool bars = PumpUntil(
        [&] {
          std::lock_guard<std::mutex> g(lock);
          return !shown.isNull() && CRect(target) == cell && PatternBarsMatching(shown) >= 7;
        },
        kShownMs);
    EXPECT_TRUE(bars);
    // The tip: the rate of the video under the mouse.
    wall->cursor = cell.CenterPoint();
    EXPECT_TRUE(PumpUntil([&] { return wall->GetTipText().find("kbps ") != std::string::npos; }, kShownMs))
        << wall->GetTipText();
    // A snapshot: a BMP of the pattern.
    host.folder = (out / "photos").string();
    std::filesystem::remove_all(host.folder);
    std::filesystem::create_directories(host.folder);
    host.now = time(nullptr);
    wall->SetContextUserId(1);
    const std::string path = wall->TakeSnapshot();
    ASSERT_FALSE(path.empty());
    QImage bmp(QString::fromStdString(path), "BMP");
    ASSERT_FALSE(bmp.isNull());
    EXPECT_GE(PatternBarsMatching(bmp), 7);
  }
  wall->RemoveVideo(1);
  UiVideoLayer_SetObserver(nullptr);
  kill(peer, SIGTERM);
  int status = 0;
  waitpid(peer, &status, 0);
  relay.Stop();
  unused.Stop();
}

}  // namespace
