// The MTP_ exports as a playback host calls them.
#include <gtest/gtest.h>

#include "mtp_api.h"
#include "player_test_util.h"

namespace {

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
