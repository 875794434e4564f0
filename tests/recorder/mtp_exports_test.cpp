// The MTP_ exports as a playback host calls them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mtp_api.h"
#include "player_test_util.h"

// The window layer's posting entry point as the host program exports it: the library finds it at
// run time and posts the end of play through it.
// Playing resets the audio device library: no sound card here.
const bool g_nullAudio = (setenv("SNDIO_BACKEND", "null", 0), true);

std::mutex g_postLock;
std::condition_variable g_posted;
std::vector<std::pair<uint32_t, unsigned int>> g_messages;

extern "C" __attribute__((visibility("default"))) int Ui_PostMessage(uint32_t hwnd, unsigned int message, uintptr_t,
                                                                     intptr_t) {
  std::lock_guard<std::mutex> lock(g_postLock);
  g_messages.emplace_back(hwnd, message);
  g_posted.notify_all();
  return 1;
}

namespace {

TEST(PlayerExports, FileWithoutRecordsPostsTheEndThroughTheWindowLayer) {
  ScratchDir dir;
  const std::vector<uint8_t> bytes = BuildFile(TestFile{});
  WriteFile(dir / "e.smr", std::string(bytes.begin(), bytes.end()));
  {
    std::lock_guard<std::mutex> lock(g_postLock);
    g_messages.clear();
  }
  ASSERT_EQ(MTP_StartPlay(reinterpret_cast<HWND>(0x51), (dir / "e.smr").c_str()), 1);
  std::unique_lock<std::mutex> lock(g_postLock);
  g_posted.wait_for(lock, std::chrono::seconds(20), [] { return !g_messages.empty(); });
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], (std::pair<uint32_t, unsigned int>(0x51, kMsgPlayFinished)));
  lock.unlock();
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
  EXPECT_EQ(MTP_StartPlay(reinterpret_cast<HWND>(3), (dir / "b.smr").c_str()), 0);

  ASSERT_EQ(MTP_StartPlay(reinterpret_cast<HWND>(3), (dir / "a.smr").c_str()), 1);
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
}

}  // namespace
