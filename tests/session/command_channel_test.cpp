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

// What the channel cannot take closes it (a message longer than a queue buffer cannot be taken
// whole; one skipped would leave the meeting's state here out of step with the room's), and the
// log and GetChannelEnd say what the server sent, so that the terminal does not blame the network.
TEST_F(ChannelFixture, AMessageTheChannelCannotTakeClosesItAndIsNamedWithItsLengthAndCode) {
  Bytes chat(65515, 'x');  // a chat whose 16-bit text length says 65495 bytes
  PutU16(chat, 0, 0x828);
  PutU16(chat, 16, 65495);
  Bytes oneOver(CCommandManager::kBufferSize + 1, 0);
  PutU16(oneOver, 0, 0x821);
  struct Case {
    const char* what;
    Bytes frame;
    CommandChannelEnd::Kind kind;
    DWORD length;
    const char* logged;
  } cases[] = {
      {"an empty message", testkit::MakeFrame(2, Bytes{}), CommandChannelEnd::TooShort, 0, "an empty message"},
      {"a 1-byte message", testkit::MakeFrame(2, Bytes{0x21}), CommandChannelEnd::TooShort, 1,
       "a message of 1 byte (0x21)"},
      {"one byte more than a buffer", testkit::MakeFrame(2, oneOver), CommandChannelEnd::TooLong, 32769,
       "a message of 32769 bytes (code 0x0821, CMD_DATA), longer than the 32768 bytes"},
      {"a 65515-byte chat", testkit::MakeFrame(2, chat), CommandChannelEnd::TooLong, 65515,
       "a message of 65515 bytes (code 0x0828, CMD_CHAT), longer than the 32768 bytes"},
      {"a header without its sync bytes", testkit::MakeHeader2(0xFE, 0, 8, 0x00, 0), CommandChannelEnd::BadFrame, 8,
       "a frame header that no sender writes"},
  };
  CScratchFolder folder{"channel-end"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string logPath = folder.Path(std::string(c.what) + ".log");
    CLogWriter log(LOG_TO_FILE, 3, logPath.c_str(), false);
    a->manager.SetLogWriter(&log);
    uint32_t own = LoginA();
    EXPECT_EQ(a->manager.GetChannelEnd().kind, CommandChannelEnd::Lost) << "nothing ended yet";
    ASSERT_TRUE(mcu.PushRaw(own, c.frame));
    // The room may still report the previous round's logout first; the channel then ends with
    // the empty buffer.
    auto lost = a->Next();
    for (int i = 0; i < 4 && lost && !lost->empty(); ++i) lost = a->Next();
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->empty());
    EXPECT_FALSE(a->manager.IsConnected());
    const CommandChannelEnd end = a->manager.GetChannelEnd();
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.length, c.length);
    a->manager.Close();
    a->manager.SetLogWriter(nullptr);
    std::ifstream in(logPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::string("The command channel closes: the server sent ") + c.logged), std::string::npos)
        << text;
  }
  // The server closing the connection is the network's side: nothing is blamed on a message.
  uint32_t own = LoginA();
  ASSERT_TRUE(mcu.Disconnect(own));
  auto lost = a->Next();
  for (int i = 0; i < 4 && lost && !lost->empty(); ++i) lost = a->Next();
  ASSERT_TRUE(lost && lost->empty());
  EXPECT_EQ(a->manager.GetChannelEnd().kind, CommandChannelEnd::Lost);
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
