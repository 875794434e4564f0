// The command channel after login: the receive thread, its queue, Close, and what reaches logs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "session_fixture.h"
#include "scratch_folder.h"

using namespace sessiontest;
using fakemcu::PutU16;
using fakemcu::PutU32;

namespace {

Bytes Pushed(uint16_t code, uint8_t tag, size_t length = 8) {
  Bytes b(length, 0);
  PutU16(b, 0, code);
  if (length > 2) b[2] = tag;
  return b;
}

struct ChannelFixture : testing::Test {
  fakemcu::CFakeMcu mcu{[] {
    fakemcu::Script s;
    s.rooms = {{1, "room"}};
    s.chairman = "chair";
    s.members = {{7, "scripted", 2, 2, 0}, {8, "_quiet", 3}};
    s.meetingMode = 2;
    return s;
  }()};
  std::unique_ptr<Client> a;

  void SetUp() override {
    ASSERT_TRUE(mcu.Start());
    a = std::make_unique<Client>(mcu.Port(), "alice");
  }
  uint32_t LoginA() {
    std::string error;
    EXPECT_TRUE(a->Login(&error)) << error;
    EXPECT_TRUE(mcu.WaitForUser(a->info.ownUserId));
    return a->info.ownUserId;
  }
};

}  // namespace

TEST_F(ChannelFixture, LoginFillsRecordAndTableInOrder) {
  uint32_t own = LoginA();
  EXPECT_EQ(own, 100u);
  EXPECT_EQ(a->info.ownRole, 2);
  EXPECT_EQ(a->info.meetingMode, 2);
  EXPECT_EQ(a->info.audioPortA, 5000);
  ASSERT_EQ(a->table.GetCount(), 3);
  MemberInfo m;
  ASSERT_TRUE(a->table.GetAt(0, &m));
  EXPECT_EQ(m.userId, 7u);
  EXPECT_EQ(m.name, "scripted");
  EXPECT_EQ(m.floorState, 2);
  ASSERT_TRUE(a->table.GetAt(1, &m));
  EXPECT_EQ(m.name, "_quiet");
  EXPECT_EQ(m.role, 3);
  ASSERT_TRUE(a->table.GetAt(2, &m));
  EXPECT_EQ(m.userId, own);
  EXPECT_TRUE(a->table.IsHiddenMember(8));
}

TEST_F(ChannelFixture, SlowConsumerGetsPushedMessagesInOrderAndTheThreadWaitsAtTwoBuffers) {
  uint32_t own = LoginA();
  for (uint8_t i = 1; i <= 5; ++i) ASSERT_TRUE(mcu.Push(own, Pushed(0x821, i)));
  // Nobody consumes yet: both buffers fill, and the thread waits for a free one.
  for (int i = 0; i < 500 && a->manager.GetFullCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(a->manager.GetFullCount(), 2u);
  EXPECT_EQ(a->manager.GetFreeCount(), 0u);
  for (uint8_t i = 1; i <= 5; ++i) {
    auto m = a->Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, Pushed(0x821, i));
  }
  EXPECT_FALSE(a->Next(20));
}

TEST_F(ChannelFixture, ServerCloseQueuesExactlyOneEmptyBuffer) {
  uint32_t own = LoginA();
  ASSERT_TRUE(mcu.Disconnect(own));
  auto lost = a->Next();
  ASSERT_TRUE(lost);
  EXPECT_TRUE(lost->empty());
  EXPECT_FALSE(a->Next(50));
  auto closed = std::async(std::launch::async, [&] { a->manager.Close(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(a->manager.IsStarted());
}

TEST_F(ChannelFixture, MessagesOfZeroOrOneByteCloseTheChannel) {
  for (size_t length : {0u, 1u}) {
    SCOPED_TRACE(length);
    uint32_t own = LoginA();
    ASSERT_TRUE(mcu.PushRaw(own, testkit::MakeFrame(2, Bytes(length, 0x21))));
    // The room may still report the previous round's logout first; the channel then ends with
    // the empty buffer.
    auto lost = a->Next();
    for (int i = 0; i < 4 && lost && !lost->empty(); ++i) lost = a->Next();
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->empty());
    EXPECT_FALSE(a->manager.IsConnected());
    a->manager.Close();
  }
}

TEST_F(ChannelFixture, CloseDuringABlockedReadQueuesNothingAndTwiceIsSafe) {
  LoginA();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread sits in its read
  auto closed = std::async(std::launch::async, [&] { a->manager.Close(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(a->manager.GetFullCount(), 0u);
  EXPECT_FALSE(a->manager.IsStarted());
  a->manager.Close();
  EXPECT_FALSE(a->manager.IsConnected());
}

TEST_F(ChannelFixture, LoginAgainAfterCloseReceivesPushedMessages) {
  uint32_t first = LoginA();
  ASSERT_TRUE(mcu.Push(first, Pushed(0x828, 1)));
  a->manager.Close();
  // A message left in the queue of the old session does not leak into the new one.
  for (int round = 0; round < 2; ++round) {
    std::string error;
    ASSERT_TRUE(a->Login(&error)) << error;
    uint32_t own = a->info.ownUserId;
    ASSERT_TRUE(mcu.WaitForUser(own));
    ASSERT_TRUE(mcu.Push(own, Pushed(0x821, static_cast<uint8_t>(10 + round))));
    auto m = a->NextWithCode(0x821);  // the room may report the previous session's logout first
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, Pushed(0x821, static_cast<uint8_t>(10 + round)));
    // The second round logs in without a Close in between.
  }
  a->manager.Close();
}

TEST_F(ChannelFixture, LastReceiveTimeFollowsTheInjectedClock) {
  CManualClock clock(1000);
  a->manager.SetClock(&clock);
  uint32_t own = LoginA();
  clock.Set(45678);
  ASSERT_TRUE(mcu.Push(own, Pushed(0x82C, 0, 2)));
  ASSERT_TRUE(a->Next());
  EXPECT_EQ(a->manager.GetLastReceiveTime(), 45678u);
}

TEST_F(ChannelFixture, PasswordReachesNeitherLogNorStandardOutput) {
  CScratchFolder folder{"session-log"};
  ASSERT_FALSE(folder.Dir().empty());
  std::string logPath = folder.Path("confdesk.log");
  const std::string secret = "Zq9-secret";
  {
    CLogWriter log(LOG_TO_FILE | LOG_TO_CONSOLE, 5, logPath.c_str(), false);
    a->manager.SetLogWriter(&log);
    a->info.password = secret;
    testing::internal::CaptureStdout();
    mcu.UpdateScript([&](fakemcu::Script& s) { s.passwords = {{"alice", secret}}; });
    std::string error;
    EXPECT_TRUE(a->Login(&error)) << error;
    a->manager.Close();
    a->info.password = "wrong";
    EXPECT_FALSE(a->Login(&error));  // a failed login logs too
    a->manager.Close();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Closed command manager!"), std::string::npos);
    EXPECT_EQ(out.find(secret), std::string::npos);
    a->manager.SetLogWriter(nullptr);
  }
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Closing command manager!"), std::string::npos);
  EXPECT_EQ(text.str().find(secret), std::string::npos);
}
