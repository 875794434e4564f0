// Golden bytes of every request, and refusals that leave nothing on the wire.
#include <gtest/gtest.h>

#include <functional>

#include "command_codes.h"
#include "command_requests.h"
#include "session_fixture.h"

using namespace sessiontest;

namespace {

struct RequestFixture : testing::Test {
  fakemcu::CFakeMcu mcu;
  std::unique_ptr<Client> a;
  uint32_t own = 0;

  void SetUp() override {
    ASSERT_TRUE(mcu.Start());
    a = std::make_unique<Client>(mcu.Port(), "alice");
    std::string error;
    ASSERT_TRUE(a->Login(&error)) << error;
    own = a->info.ownUserId;
    ASSERT_TRUE(mcu.WaitForUser(own));
  }
};

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST_F(RequestFixture, GoldenBytesOfEverySender) {
  Bytes relayData(108);
  for (size_t i = 0; i < relayData.size(); ++i) relayData[i] = static_cast<uint8_t>(i);
  const DWORD twoIds[] = {7, 8};
  LayoutRecord layout;
  layout.singleVideo = 1;
  layout.wideWall = 1;
  layout.dataTabIndex = 3;
  layout.splitCount = 4;
  layout.mainVideoUserId = 0x55;
  layout.dataPaneShown = 1;
  BYTE knock[kKnockAnswerSize];
  BuildKnockAnswer(0x0A0B0C0D, true, knock);
  RelaySubtitle subtitle;
  subtitle.textColour = RGB(255, 0, 0);
  subtitle.backColour = RGB(0, 0, 255);
  subtitle.scrollRepeats = -1;
  subtitle.holdSeconds = 30;
  subtitle.text = "通知";
  Bytes subtitleBytes(216, 0);
  subtitleBytes[0] = 0x40; subtitleBytes[1] = 0x08;
  subtitleBytes[4] = 0xFF;
  subtitleBytes[10] = 0xFF;
  subtitleBytes[12] = 0xFF; subtitleBytes[13] = 0xFF;
  subtitleBytes[14] = 30;
  subtitleBytes[16] = 0xCD; subtitleBytes[17] = 0xA8; subtitleBytes[18] = 0xD6; subtitleBytes[19] = 0xAA;  // 通知 in CP936

  struct Case {
    const char* name;
    std::function<BOOL(CCommandManager&)> send;
    Bytes expected;
  };
  const Case cases[] = {
      {"device info (1,0,2,1)", [](auto& m) { return m.ReportDeviceInfo(1, 0, 2, 1); }, {0x01, 0x08, 0x00, 0x01, 0x02, 0x01}},
      {"meeting mode", [](auto& m) { return m.SetMeetingMode(2); }, {0x05, 0x08, 0x02, 0x00}},
      {"lock room", [](auto& m) { return m.LockRoom(1); }, {0x06, 0x08, 0x01, 0x00}},
      {"expel", [](auto& m) { return m.ExpelMember(0x11223344, 10); },
       {0x07, 0x08, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x0A, 0x00, 0, 0}},
      {"grant floor", [](auto& m) { return m.GrantFloor(7, 1); }, {0x08, 0x08, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0}},
      {"broadcast video", [](auto& m) { return m.BroadcastVideo(7, 0); }, {0x0A, 0x08, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
      {"grant data control", [](auto& m) { return m.GrantDataControl(9, 1); }, {0x0D, 0x08, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0}},
      {"request floor", [](auto& m) { return m.RequestFloor(); }, {0x0F, 0x08}},
      {"release floor", [](auto& m) { return m.ReleaseFloor(); }, {0x10, 0x08}},
      {"request data control", [](auto& m) { return m.RequestDataControl(); }, {0x11, 0x08}},
      {"release data control", [](auto& m) { return m.ReleaseDataControl(); }, {0x12, 0x08}},
      {"open video: 8 bytes", [](auto& m) { return m.OpenVideo(7); }, {0x13, 0x08, 0, 0, 7, 0, 0, 0}},
      {"close video: 12 bytes", [](auto& m) { return m.CloseVideo(7); }, {0x14, 0x08, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
      {"layout", [&](auto& m) { return m.SendLayout(layout); },
       {0x19, 0x08, 16, 0, 1, 0, 1, 3, 4, 0, 0, 0, 0x55, 0, 0, 0, 1, 0, 0, 0}},
      {"screen broadcast", [](auto& m) { return m.SetScreenBroadcast(1); }, {0x1C, 0x08, 0x01, 0x00}},
      {"data", [](auto& m) { return m.SendData("abc", 3); }, {0x21, 0x08, 3, 0, 'a', 'b', 'c'}},
      {"chat", [](auto& m) { return m.SendChat(0, RGB(1, 2, 3), "hi"); },
       {0x28, 0x08, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 1, 2, 3, 0, 2, 0, 0, 0, 'h', 'i'}},
      {"camera control", [](auto& m) { return m.SendCameraControl(9, "\xAA\xBB", 2); },
       {0x2A, 0x08, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB}},
      {"heartbeat", [](auto& m) { return m.SendHeartbeat(); }, {0x2C, 0x08}},
      {"board folder \"x\": 27 bytes", [](auto& m) { return m.CreateBoardShareItem(1, 0xFFFFFFFF, 1, 0, 0, 0, "x", nullptr); },
       {0x2E, 0x08, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 'x', 0, 0}},
      {"board document, low 16 bits of v2 and v3",
       [](auto& m) { return m.CreateBoardShareItem(2, 5, 2, 0x0102, 0x00030004, 0xFFFF0005, "d", "p"); },
       {0x2E, 0x08, 1, 2, 5, 0, 0, 0, 2, 0, 0x02, 0x01, 0x04, 0x00, 0x05, 0x00, 2, 0, 2, 0, 0, 0, 0, 0, 'd', 0, 'p', 0}},
      {"web item, null third", [](auto& m) { return m.CreateWebShareItem(2, 5, 2, "a", "u", nullptr); },
       {0x2E, 0x08, 0, 2, 5, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 'a', 0, 'u', 0}},
      {"delete share", [](auto& m) { return m.DeleteShareItem(3, 1); }, {0x30, 0x08, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}},
      {"rename \"ab\": n 3, 15 bytes", [](auto& m) { return m.RenameShareItem(3, 0, "ab"); },
       {0x32, 0x08, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 'a', 'b', 0}},
      {"share list request", [](auto& m) { return m.RequestShareList(0xFFFFFFFF, 1); },
       {0x34, 0x08, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
      {"move: old parent at 12, new at 16", [](auto& m) { return m.MoveShareItem(3, 1, 4, 5); },
       {0x36, 0x08, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}},
      {"switch video device", [](auto& m) { return m.SwitchMemberVideoDevice(7, 2); },
       {0x39, 0x08, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0}},
      {"relay to two: 122 bytes", [&](auto& m) { return m.SendToUsers(twoIds, 2, relayData.data(), 108); },
       Cat({0x3D, 0x08, 2, 0, 108, 0, 7, 0, 0, 0, 8, 0, 0, 0}, relayData)},
      {"relay to everybody: no id list", [](auto& m) { return m.SendToUsers(nullptr, 0xFFFF, "\x40\x00", 2); },
       {0x3D, 0x08, 0xFF, 0xFF, 2, 0, 0x40, 0x00}},
      {"knock answer through SendRaw", [&](auto& m) { return m.SendRaw(knock, sizeof knock); },
       {0x1E, 0x08, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 1, 0, 0, 0}},
      {"subtitle to everybody", [&](auto& m) { return m.SendSubtitle(subtitle); },
       Cat({0x3D, 0x08, 0xFF, 0xFF, 216, 0}, subtitleBytes)},
  };
  ASSERT_EQ(own, 100u);  // the chat case carries it
  const Bytes dirt(300, 0xEE);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Dirty the send buffer first: spare bytes must still go out as zero.
    mcu.ClearRequests();
    ASSERT_TRUE(a->manager.SendData(dirt.data(), static_cast<DWORD>(dirt.size())));
    ASSERT_TRUE(mcu.WaitForCount(1));
    EXPECT_TRUE(k.send(a->manager));
    ASSERT_TRUE(mcu.WaitForCount(2));
    EXPECT_EQ(mcu.Requests()[1].payload, k.expected);
  }
}

TEST_F(RequestFixture, OverlongArgumentsAreRefusedWithNothingOnTheWire) {
  const Bytes big(40000, 'a');
  const DWORD ids[3] = {1, 2, 3};
  const std::string name255(255, 'n');
  const std::string long20k(20000, 's');
  struct Case {
    const char* name;
    std::function<BOOL(CCommandManager&)> send;
  };
  const Case cases[] = {
      {"layout of 256 bytes", [&](auto& m) { return m.SendLayout(big.data(), 256); }},
      {"data of 32765 bytes", [&](auto& m) { return m.SendData(big.data(), 32765); }},
      {"chat of 32749 bytes", [&](auto& m) { return m.SendChat(0, 0, std::string(32749, 'c')); }},
      {"chat CP936 cannot hold", [](auto& m) { return m.SendChat(0, 0, "smile \xF0\x9F\x98\x80"); }},
      {"camera control of 256 bytes", [&](auto& m) { return m.SendCameraControl(1, big.data(), 256); }},
      {"relay of 32757 bytes", [&](auto& m) { return m.SendToUsers(nullptr, 0xFFFF, big.data(), 32757); }},
      {"relay whose ids push it past the buffer", [&](auto& m) { return m.SendToUsers(ids, 3, big.data(), 32756); }},
      {"relay without data", [](auto& m) { return m.SendToUsers(nullptr, 0xFFFF, nullptr, 4); }},
      {"relay of 0 bytes", [](auto& m) { return m.SendToUsers(nullptr, 0xFFFF, "x", 0); }},
      {"relay with a count but no ids", [](auto& m) { return m.SendToUsers(nullptr, 2, "xx", 2); }},
      {"rename to 255 characters", [&](auto& m) { return m.RenameShareItem(1, 0, name255.c_str()); }},
      {"board item named 255 characters", [&](auto& m) { return m.CreateBoardShareItem(1, 0, 1, 0, 0, 0, name255.c_str(), ""); }},
      {"web item past the buffer", [&](auto& m) { return m.CreateWebShareItem(2, 0, 1, "w", long20k.c_str(), long20k.c_str()); }},
      {"subtitle of 200 characters", [](auto& m) {
         RelaySubtitle s;
         s.text = std::string(200, 't');
         return m.SendSubtitle(s);
       }},
      {"data from null", [](auto& m) { return m.SendData(nullptr, 5); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mcu.ClearRequests();
    EXPECT_FALSE(k.send(a->manager));
    EXPECT_TRUE(a->manager.IsConnected());
    // A heartbeat as a fence: it must be the only thing the server received.
    ASSERT_TRUE(a->manager.SendHeartbeat());
    ASSERT_TRUE(mcu.WaitForCode(own, CMD_HEARTBEAT));
    auto all = mcu.Requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].payload, (Bytes{0x2C, 0x08}));
  }
  // The largest that fit are sent.
  EXPECT_TRUE(a->manager.SendData(big.data(), 32764));
  EXPECT_TRUE(a->manager.SendToUsers(nullptr, 0xFFFF, big.data(), 32756));
  EXPECT_TRUE(a->manager.SendChat(0, 0, std::string(32748, 'c')));
}

TEST(Requests, WithoutAConnectionEverySenderFails) {
  LoginInfo info;
  CMemberTable table(info);
  CCommandManager m(info, table);
  EXPECT_FALSE(m.SendHeartbeat());
  EXPECT_FALSE(m.RequestFloor());
  EXPECT_FALSE(m.SendData("x", 1));
  EXPECT_FALSE(m.SendToUsers(nullptr, 0xFFFF, "ab", 2));
  EXPECT_FALSE(m.SendRaw("ab", 2));
  EXPECT_FALSE(m.MoveShareItem(1, 1, 2, 3));
}
