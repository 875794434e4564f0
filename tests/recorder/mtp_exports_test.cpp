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
  CScratchFolder dir{"confdesk-test"};
  const std::vector<uint8_t> bytes = BuildFile(TestFile{});
  WriteFile(dir.Path("e.smr"), std::string(bytes.begin(), bytes.end()));
  CSpyWnd host;
  ASSERT_TRUE(host.CreateTop(CRect(0, 0, 320, 240)));
  ASSERT_EQ(MTP_StartPlay(host.m_hWnd, dir.Path("e.smr").c_str()), 1);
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
  CScratchFolder dir{"confdesk-test"};
  const std::vector<uint8_t> bytes = BuildFile(TestFile{});
  WriteFile(dir.Path("e.smr"), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(MTP_StartPlay(reinterpret_cast<HWND>(0x51), dir.Path("e.smr").c_str()), 0);
  EXPECT_EQ(MTP_StopPlay(), 1);
}

std::vector<uint8_t> IdCommand(uint8_t op, uint32_t id) {
  std::vector<uint8_t> c(5);
  c[0] = op;
  PutU32(c.data() + 1, id);
  return c;
}

// Damaged and hostile files played into a host window: each ends in 0x464 or 0x465 while the
// host keeps handling its messages.
TEST(PlayerExports, DamagedFilesEndWithAMessageInWindowMode) {
  struct Case {
    const char* name;
    TestFile file;
    UINT message;
  };
  TestFile late, chunkCycle, shortAudio, shortCommand, cutBoard, manyAdds;
  late.duration = 100;
  late.chunks = {{smr::kAudio, {{50, AudioBody(1, 0)}, {101, AudioBody(1, 1)}}}};
  chunkCycle.chunkIndexCycle = true;
  shortAudio.chunks = {{smr::kAudio, {{5, Bytes({1, 0, 0, 0, 0, 0, 0, 0})}}}};
  shortCommand.chunks = {{smr::kCommand, {{5, Bytes({1})}}}};
  cutBoard.chunks = {{smr::kWhiteboard, {{5, Bytes({2, 1, 0, 0, 0, 0x20, 3, 0, 0})}, {6, Bytes({9, 9})}}}};
  TestChunk adds{smr::kCommand, {}};
  for (uint32_t i = 0; i < 1000; ++i) {
    adds.records.push_back({1, IdCommand(1, i)});
    adds.records.push_back({1, IdCommand(20, i)});
  }
  manyAdds.chunks = {adds};
  const Case cases[] = {
      {"record beyond the duration", late, kMsgPlayFailed},
      {"cycle in the chunk index", chunkCycle, kMsgPlayFailed},
      {"audio record of 8 bytes", shortAudio, kMsgPlayFailed},
      {"layout command of 1 byte", shortCommand, kMsgPlayFailed},
      {"cut and unknown whiteboard records", cutBoard, kMsgPlayFinished},
      {"1000 add-video and add-audio commands", manyAdds, kMsgPlayFinished},
  };
  CScratchFolder dir{"confdesk-test"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = BuildFile(c.file);
    WriteFile(dir.Path("c.smr"), std::string(bytes.begin(), bytes.end()));
    CSpyWnd host;
    ASSERT_TRUE(host.CreateTop(CRect(0, 0, 320, 240)));
    ASSERT_EQ(MTP_StartPlay(host.m_hWnd, dir.Path("c.smr").c_str()), 1);
    EXPECT_TRUE(WaitForMessage(host, c.message));
    EXPECT_EQ(host.Count(c.message == kMsgPlayFailed ? kMsgPlayFinished : kMsgPlayFailed), 0);
    EXPECT_EQ(MTP_StopPlay(), 1);
    Pump();
    host.DestroyWindow();
  }
}

// Stopping while the parser streams video to four renderers and whiteboard blocks are still
// posted to the replay frame: StopPlay returns, and the blocks go with the frame.
TEST(PlayerExports, StopPlayDuringAWhiteboardBurst) {
  TestFile f;
  f.duration = 5000;
  TestChunk commands{smr::kCommand, {{0, Bytes({16, 4})}, {0, Bytes({18, 1})}}};
  for (uint32_t id = 1; id <= 4; ++id) commands.records.push_back({0, IdCommand(1, id)});
  TestChunk video{smr::kVideo, {}}, board{smr::kWhiteboard, {}};
  for (uint32_t t = 0; t < 2000; t += 10)
    for (uint32_t id = 1; id <= 4; ++id) {
      std::vector<uint8_t> frame(4 + 200, 0x11);
      PutU32(frame.data(), id);
      video.records.push_back({t, frame});
    }
  // A page, then a burst of blocks that each add nothing but still go through the frame.
  std::vector<uint8_t> page = {2, 1, 0, 0, 0, 0x58, 2, 0, 0, 0x20, 3, 0, 0, 1, 0, 1, 0, 0, 0, 0};
  board.records.push_back({0, page});
  for (uint32_t i = 0; i < 3000; ++i) board.records.push_back({1 + i / 100, Bytes({4, 1, 0, 0, 0})});
  f.chunks = {commands, video, board};
  CScratchFolder dir{"confdesk-test"};
  const std::vector<uint8_t> bytes = BuildFile(f);
  WriteFile(dir.Path("burst.smr"), std::string(bytes.begin(), bytes.end()));
  CSpyWnd host;
  ASSERT_TRUE(host.CreateTop(CRect(0, 0, 640, 480)));
  ASSERT_EQ(MTP_StartPlay(host.m_hWnd, dir.Path("burst.smr").c_str()), 1);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Pump();
  }
  EXPECT_EQ(MTP_StopPlay(), 1);
  EXPECT_EQ(host.GetDlgItem(10010), nullptr);
  Pump();
  EXPECT_EQ(host.Count(kMsgPlayFailed), 0);
  host.DestroyWindow();
}

// The host's slider dragged back after the file played to its end: the seek plays the file again
// from there (the clock reads the target at once) and its end comes again.
TEST(PlayerExports, ASeekAfterTheEndPlaysAgain) {
  CScratchFolder dir{"confdesk-test"};
  TestFile f;
  f.duration = 600;
  f.chunks = {{smr::kCommand, {{0, Bytes({16, 4})}, {500, Bytes({16, 1})}}}};
  const std::vector<uint8_t> bytes = BuildFile(f);
  WriteFile(dir.Path("a.smr"), std::string(bytes.begin(), bytes.end()));
  CSpyWnd host;
  ASSERT_TRUE(host.CreateTop(CRect(0, 0, 320, 240)));
  ASSERT_EQ(MTP_StartPlay(host.m_hWnd, dir.Path("a.smr").c_str()), 1);
  ASSERT_TRUE(WaitForMessage(host, kMsgPlayFinished));
  EXPECT_EQ(MTP_GetCurTime(), 0u) << "a player whose file has ended";
  EXPECT_EQ(MTP_SetCurTime(601), 0);
  ASSERT_EQ(MTP_SetCurTime(300), 1);
  EXPECT_GE(MTP_GetCurTime(), 300u) << "the clock runs from the target";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host.Count(kMsgPlayFinished) < 2 && std::chrono::steady_clock::now() < end) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(host.Count(kMsgPlayFinished), 2) << "the file played again to its end";
  EXPECT_EQ(host.Count(kMsgPlayFailed), 0);
  EXPECT_EQ(MTP_StopPlay(), 1);
  Pump();
  host.DestroyWindow();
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
  CScratchFolder dir{"confdesk-test"};
  TestFile f;
  // A last record a minute in keeps the play thread running while the calls below are made
  // (a player whose file has ended reports no current time).
  f.duration = 60000;
  f.chunks = {{smr::kCommand, {{0, Bytes({16, 4})}, {60000, Bytes({16, 4})}}}};
  const std::vector<uint8_t> bytes = BuildFile(f);
  WriteFile(dir.Path("a.smr"), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(MTP_GetFileTotalTime(dir.Path("a.smr").c_str()), 60000u);
  EXPECT_EQ(MTP_GetFileTotalTime(dir.Path("missing.smr").c_str()), 0u);
  f.version = smr::kVersion + 1;
  const std::vector<uint8_t> newer = BuildFile(f);
  WriteFile(dir.Path("b.smr"), std::string(newer.begin(), newer.end()));
  EXPECT_EQ(MTP_GetFileTotalTime(dir.Path("b.smr").c_str()), 0u);
  CSpyWnd host;
  ASSERT_TRUE(host.CreateTop(CRect(0, 0, 320, 240)));
  EXPECT_EQ(MTP_StartPlay(host.m_hWnd, dir.Path("b.smr").c_str()), 0);

  ASSERT_EQ(MTP_StartPlay(host.m_hWnd, dir.Path("a.smr").c_str()), 1);
  EXPECT_EQ(MTP_GetMeetingName(), "test");
  EXPECT_EQ(MTP_GetMeetingDate().size(), 16u);
  EXPECT_EQ(MTP_GetTotalTime(), 60000u);
  EXPECT_EQ(MTP_Pause(), 1);
  EXPECT_EQ(MTP_Pause(), 1);
  EXPECT_EQ(MTP_SetCurTime(60001), 0);
  EXPECT_EQ(MTP_SetCurTime(30000), 1);
  EXPECT_EQ(MTP_GetCurTime(), 30000u);
  EXPECT_EQ(MTP_SetWindowRect(RECT{0, 0, 640, 480}), 1);
  EXPECT_EQ(MTP_Resume(), 1);
  EXPECT_EQ(MTP_StopPlay(), 1);
  EXPECT_EQ(MTP_GetTotalTime(), 0u);
  Pump();
  host.DestroyWindow();
}

}  // namespace
