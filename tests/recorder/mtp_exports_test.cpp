// The MTP_ exports as a playback host calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "ui_test_env.h"
// The window layer's RECT is the one the exports take.
#define CONFDESK_RECT_DECLARED
#include "mtp_api.h"
#include "player_test_util.h"

// Playing resets the audio device library: no sound card here.
const bool g_nullAudio = (setenv("SNDIO_BACKEND", "null", 0), true);

using namespace uitest;

namespace {

// Pumps the window layer until the host window received the message (or 20 s went by).
bool WaitForMessage(CSpyWnd& host, UINT message) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    if (host.Count(message) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(PlayerExports, FileWithoutRecordsPostsTheEndToTheHostWindow) {
  ScratchDir dir;
  const std::vector<uint8_t> bytes = BuildFile(TestFile{});
  WriteFile(dir / "e.smr", std::string(bytes.begin(), bytes.end()));
  CSpyWnd host;
  ASSERT_TRUE(host.CreateTop(CRect(0, 0, 320, 240)));
  ASSERT_EQ(MTP_StartPlay(host.m_hWnd, (dir / "e.smr").c_str()), 1);
  EXPECT_TRUE(WaitForMessage(host, kMsgPlayFinished));
  EXPECT_EQ(host.Count(kMsgPlayFailed), 0);
  CWnd* player = host.GetDlgItem(10011);
  ASSERT_NE(player, nullptr) << "the player window is a child of the host";
  EXPECT_NE(host.GetDlgItem(10010), nullptr);
  EXPECT_EQ(MTP_StopPlay(), 1);
  Pump();
  EXPECT_EQ(host.GetDlgItem(10011), nullptr);
  EXPECT_EQ(host.GetDlgItem(10010), nullptr);
  host.DestroyWindow();
}

TEST(PlayerExports, AHostThatIsNotAWindowGivesNoPlayer) {
  ScratchDir dir;
  const std::vector<uint8_t> bytes = BuildFile(TestFile{});
  WriteFile(dir / "e.smr", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(MTP_StartPlay(reinterpret_cast<HWND>(0x51), (dir / "e.smr").c_str()), 0);
  EXPECT_EQ(MTP_StopPlay(), 1);
}

TEST(PlayerExports, WithoutAPlayerEverythingIsRefused) {
  MTP_StopPlay();
  EXPECT_EQ(MTP_GetTotalTime(), 0u);
  EXPECT_EQ(MTP_GetCurTime(), 0u);
  EXPECT_EQ(MTP_SetCurTime(0), 0);
  EXPECT_EQ(MTP_Pause(), 0);
  EXPECT_EQ(MTP_Resume(), 0);
  EXPECT_EQ(MTP_SetWindowRect(RECT{}), 0);
  EXPECT_EQ(MTP_GetMeetingName(), "");
  EXPECT_EQ(MTP_StopPlay(), 1);
}

TEST(PlayerExports, PlayAFile) {
  ScratchDir dir;
  TestFile f;
  f.duration = 300;
  f.chunks = {{smr::kCommand, {{0, Bytes({16, 4})}}}};
  const std::vector<uint8_t> bytes = BuildFile(f);
  WriteFile(dir / "a.smr", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(MTP_GetFileTotalTime((dir / "a.smr").c_str()), 300u);
  EXPECT_EQ(MTP_GetFileTotalTime((dir / "missing.smr").c_str()), 0u);
  f.version = smr::kVersion + 1;
  const std::vector<uint8_t> newer = BuildFile(f);
  WriteFile(dir / "b.smr", std::string(newer.begin(), newer.end()));
  EXPECT_EQ(MTP_GetFileTotalTime((dir / "b.smr").c_str()), 0u);
  CSpyWnd host;
  ASSERT_TRUE(host.CreateTop(CRect(0, 0, 320, 240)));
  EXPECT_EQ(MTP_StartPlay(host.m_hWnd, (dir / "b.smr").c_str()), 0);

  ASSERT_EQ(MTP_StartPlay(host.m_hWnd, (dir / "a.smr").c_str()), 1);
  EXPECT_EQ(MTP_GetMeetingName(), "test");
  EXPECT_EQ(MTP_GetMeetingDate().size(), 16u);
  EXPECT_EQ(MTP_GetTotalTime(), 300u);
  EXPECT_EQ(MTP_Pause(), 1);
  EXPECT_EQ(MTP_Pause(), 1);
  EXPECT_EQ(MTP_SetCurTime(301), 0);
  EXPECT_EQ(MTP_SetCurTime(300), 1);
  EXPECT_EQ(MTP_GetCurTime(), 300u);
  EXPECT_EQ(MTP_SetWindowRect(RECT{0, 0, 640, 480}), 1);
  EXPECT_EQ(MTP_Resume(), 1);
  EXPECT_EQ(MTP_StopPlay(), 1);
  EXPECT_EQ(MTP_GetTotalTime(), 0u);
  Pump();
  host.DestroyWindow();
}

}  // namespace
