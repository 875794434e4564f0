// Version, room-list and login handshakes against the fake server: every length rule and status.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "session_fixture.h"
#include "session_strings.h"
#include "text_cp936.h"

using namespace sessiontest;
using fakemcu::PutText;
using fakemcu::PutU16;
using fakemcu::PutU32;

namespace {

// The status goes into the first two bytes and the rest stays zero, so a length other than the
// right one gives a reply that is wrong in its size alone. The length must be at least 2.
Bytes Status(uint16_t status, size_t length = 2) {
  Bytes b(length, 0);
  PutU16(b, 0, status);
  return b;
}

// A login reply is a 22-byte head followed by 32 bytes for each member, so one member makes 54
// bytes. Status 0, meaning accepted, comes from the zero fill. The member records stay empty until
// PutMember fills them.
Bytes LoginHead(uint32_t ownId, uint8_t role, uint8_t mode, size_t members) {
  Bytes b(22 + 32 * members, 0);
  b[2] = mode;
  PutU32(b, 10, ownId);
  b[14] = role;
  PutU16(b, 16, 6000);
  PutU16(b, 18, 6002);
  return b;
}

// Record 0 starts at byte 22 and record 1 at byte 54. The buffer must already have room for the
// record, since nothing is grown here: LoginHead has to be called with enough members.
void PutMember(Bytes& b, size_t index, uint32_t id, const std::string& name, uint8_t role) {
  size_t at = 22 + 32 * index;
  PutU32(b, at, id);
  PutText(b, at + 4, 20, name);
  b[at + 25] = role;
  b[at + 28] = 1;
  b[at + 30] = 2;
  b[at + 31] = 1;
}

// 20 s of the scaled stream timings: only a hang runs into it.
constexpr DWORD kAnswerWaitSeconds = 2000;

// The manager works on the login record and the member table declared before it, and so is
// destroyed before them and before the fake server. Tests queue raw replies with SetNextReplies,
// whose first argument is the first byte of the request to answer: 1 for the version, 2 for the
// room list, 3 for login. They then call the manager and compare its error text, the record and
// the table.
struct HandshakeFixture : testing::Test {
  fakemcu::CFakeMcu mcu;
  LoginInfo info;
  CMemberTable table{info};
  CCommandManager manager{info, table};

  void SetUp() override {
    ASSERT_TRUE(mcu.Start());
    manager.SetStreamTimings(FastStreamTimings());
    // A reply the fake server sends is waited for until it comes: on a busy machine the server's
    // thread may take far longer than the real 20 "seconds" (200 ms here). Only the tests of a
    // silent server shorten the wait again, since they wait for it to run out.
    CommandManagerTimeouts t;
    t.replySeconds = kAnswerWaitSeconds;
    manager.SetTimeouts(t);
    info.serverAddress = "127.0.0.1";
    info.serverPort = mcu.Port();
    info.userName = "alice";
    info.password = "pw";
    info.conferenceId = 1;
  }
};

}  // namespace

TEST_F(HandshakeFixture, VersionReplyLengths) {
  struct Case {
    const char* name;
    Bytes reply;
    bool ok;
    std::string expected;  // version or error text
  };
  Bytes full = Status(0, 14);
  // Bytes 2 to 13 become '2' to '='. The expected version has 11 characters and ends in '<', so
  // the last byte is not part of the text even when no NUL comes before it.
  for (int i = 2; i < 14; ++i) full[i] = static_cast<uint8_t>('0' + i);  // no NUL at all
  Bytes normal = Status(0, 14);
  PutText(normal, 2, 11, "V2.5");
  const Case cases[] = {
      {"14 bytes", normal, true, "V2.5"},
      {"text fills bytes 2 to 13", full, true, "23456789:;<"},
      {"13 bytes", Status(0, 13), false, GetSessionString(61449)},
      {"15 bytes", Status(0, 15), false, GetSessionString(61449)},
      {"status set", Status(0x1001, 14), false, GetSessionString(61474)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mcu.SetNextReplies(1, {k.reply});
    // A recognisable start value keeps a version left over from an earlier case from passing as
    // this one's result.
    std::string version = "unchanged", error;
    BOOL ok = manager.GetServerVersion("127.0.0.1", mcu.Port(), version, error);
    EXPECT_EQ(ok, k.ok ? TRUE : FALSE);
    // One column serves both outcomes: it is compared with the version when the call succeeds and
    // with the error text when it fails.
    EXPECT_EQ(k.ok ? version : error, k.expected);
  }
  // The request is the single byte 1.
  auto r = mcu.WaitForRequest([](const fakemcu::Received& x) { return x.payload.size() == 1; });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->payload, Bytes{1});
}

TEST_F(HandshakeFixture, NoListenerAndSilence) {
  // "连接服务器失败!" names the address and port that did not answer.
  std::string version, error;
  auto connectFailed = [](unsigned port) {
    return std::string(GetSessionString(61448)) + " (127.0.0.1:" + std::to_string(port) + ")";
  };
  const auto port = testkit::UnusedLoopbackPort();
  EXPECT_FALSE(manager.GetServerVersion("127.0.0.1", port, version, error));
  EXPECT_EQ(error, connectFailed(port));
  std::vector<RoomInfo> rooms;
  EXPECT_FALSE(manager.GetConferenceList("127.0.0.1", "a", "b", port, rooms, error));
  EXPECT_EQ(error, connectFailed(port));
  // Login takes the port from the record, unlike the two calls above, which get it as an argument.
  // It is set back to the live server's port further down.
  info.serverPort = port;
  EXPECT_FALSE(manager.Login(&info, error));
  EXPECT_EQ(error, connectFailed(port));

  // A server that accepts and never answers: the (scaled) 20 s reply wait runs out.
  manager.SetTimeouts(CommandManagerTimeouts{});
  // An empty reply list makes the server take the request and stay silent, which must give a
  // different text from a refused connection.
  mcu.SetNextReplies(2, {});
  EXPECT_FALSE(manager.GetConferenceList("127.0.0.1", "a", "b", mcu.Port(), rooms, error));
  EXPECT_EQ(error, GetSessionString(61449));
  info.serverPort = mcu.Port();
  mcu.SetNextReplies(3, {});
  EXPECT_FALSE(manager.Login(&info, error));
  EXPECT_EQ(error, GetSessionString(61449));
}

TEST_F(HandshakeFixture, RoomListReplyLengthsAndRequestLayout) {
  // The reply is the 2-byte status plus one 32-byte room record: the id at byte 2, the name from
  // byte 6, and the two member counts at bytes 28 and 30. One byte more or less is refused as a
  // whole.
  Bytes one = Status(0, 34);
  PutU32(one, 2, 0x01020304);
  for (int i = 0; i < 20; ++i) one[6 + i] = 'r';  // a 20-byte name without NUL
  one[26] = 'Z';                                   // byte 24 of the record: forced to NUL
  PutU16(one, 28, 16);
  PutU16(one, 30, 3);
  struct Case {
    const char* name;
    Bytes reply;
    bool ok;
    size_t rooms;
    std::string error;
  };
  const Case cases[] = {
      {"status only", Status(0, 2), true, 0, ""},
      {"one room", one, true, 1, ""},
      {"33 bytes", Status(0, 33), false, 0, GetSessionString(61454)},
      {"35 bytes", Status(0, 35), false, 0, GetSessionString(61454)},
      {"1 byte", Bytes{0}, false, 0, GetSessionString(61454)},
      {"status 2", Status(2, 2), false, 0, GetSessionString(61457)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mcu.SetNextReplies(2, {k.reply});
    std::vector<RoomInfo> rooms;
    std::string error;
    EXPECT_EQ(manager.GetConferenceList("127.0.0.1", "alice", "secret", mcu.Port(), rooms, error), k.ok ? 1 : 0);
    // The room count must hold before the first room is looked at. A refused reply has to leave
    // the list empty.
    ASSERT_EQ(rooms.size(), k.rooms);
    if (!k.ok) {
      EXPECT_EQ(error, k.error);
    }
    if (k.rooms) {
      EXPECT_EQ(rooms[0].conferenceId, 0x01020304u);
      EXPECT_EQ(rooms[0].name, std::string(20, 'r'));
      EXPECT_EQ(rooms[0].maxMembers, 16);
      EXPECT_EQ(rooms[0].onlineMembers, 3);
    }
  }
  auto r = mcu.WaitForRequest([](const fakemcu::Received& x) { return x.payload.size() == 38; });
  ASSERT_TRUE(r);
  // The request is 38 bytes: the code 2, the name from byte 1 and the password from byte 22.
  // Comparing it with a zero-filled buffer also proves that the unused bytes are sent as zeros.
  Bytes expected(38, 0);
  expected[0] = 2;
  PutText(expected, 1, 5, "alice");
  PutText(expected, 22, 6, "secret");
  EXPECT_EQ(r->payload, expected);
}

TEST_F(HandshakeFixture, OverlongNamesAndPasswordsAreRefusedWithNothingSent) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    bool ok;
  };
  // The limits, 20 bytes for a name and 17 for a password, count CP936 bytes. Ten CJK characters
  // take 30 bytes in UTF-8 but 20 in CP936, so they pass and an eleventh does not. A character
  // that CP936 lacks is refused, not replaced.
  const Case cases[] = {
      {"20-byte name, 15-byte password", std::string(20, 'u'), std::string(15, 'p'), true},
      {"ten CJK characters (20 bytes)", "一二三四五六七八九十", "pw", true},
      {"21-byte name", std::string(21, 'u'), "pw", false},
      {"eleven CJK characters", "一二三四五六七八九十百", "pw", false},
      {"17-byte password", "u", std::string(17, 'p'), true},
      {"18-byte password", "u", std::string(18, 'p'), false},
      {"password with a character CP936 lacks", "u", "p\xF0\x9F\x98\x80", false},
      {"character CP936 lacks", "u\xF0\x9F\x98\x80", "pw", false},
  };
  // With a room in the script the server answers the accepted cases by itself, so no replies are
  // queued here.
  mcu.UpdateScript([](fakemcu::Script& s) { s.rooms = {{1, "r"}}; });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Earlier cases did send requests. Clearing them makes the check for an empty list speak for
    // this case alone.
    mcu.ClearRequests();
    std::vector<RoomInfo> rooms;
    std::string error;
    BOOL listed = manager.GetConferenceList("127.0.0.1", k.user, k.password, mcu.Port(), rooms, error);
    EXPECT_EQ(listed, k.ok ? 1 : 0) << error;
    info.userName = k.user;
    info.password = k.password;
    BOOL logged = manager.Login(&info, error);
    EXPECT_EQ(logged, k.ok ? 1 : 0) << error;
    if (!k.ok) {
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(mcu.Requests().empty());
    }
    // An accepted login leaves a running session, which has to end before the next case logs in.
    manager.Close();
  }
}

TEST_F(HandshakeFixture, LoginReplyLengthsAndStatuses) {
  // The minutes are a 16-bit value at byte 2, so the text names them only from 4 bytes on. The
  // 3-byte variant below falls back to the plain text.
  Bytes kicked = Status(0x110, 4);
  PutU16(kicked, 2, 5);
  // The other server's address takes 16 bytes after the status, 18 in all. Shorter replies still
  // give this message, with nothing between the brackets.
  Bytes other = Status(0x11A, 18);
  PutText(other, 2, 16, "10.1.2.3");
  Bytes withMember = LoginHead(42, 2, 2, 1);
  PutMember(withMember, 0, 42, "Alice", 2);
  // A length of 23 is neither the bare head nor the head plus whole 32-byte records, so the reply
  // is refused although its head is complete.
  Bytes oneLong = LoginHead(42, 2, 2, 0);
  oneLong.push_back(0);
  struct Case {
    const char* name;
    Bytes reply;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"22 bytes: no members", LoginHead(42, 2, 2, 0), true, ""},
      {"one member", withMember, true, ""},
      {"23 bytes", oneLong, false, GetSessionString(61453)},
      {"21 bytes", Status(0, 21), false, GetSessionString(61453)},
      {"1 byte", Bytes{0}, false, GetSessionString(61453)},
      {"kicked, 5 minutes", kicked, false, "用户已被请出会议室!还剩5分钟才能进入该会议室!"},
      {"kicked without minutes", Status(0x110, 3), false, GetSessionString(61467)},
      {"other server", other, false, "会议在MCU(10.1.2.3)上进行!"},
      {"other server, 16 bytes", Status(0x11A, 16), false, "会议在MCU()上进行!"},
      {"other server, 10 bytes", Status(0x11A, 10), false, "会议在MCU()上进行!"},
      {"other server, 2 bytes", Status(0x11A, 2), false, "会议在MCU()上进行!"},
      {"wrong password", Status(0x104), false, GetSessionString(61461)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The "one member" case replaces the name with "Alice", so the typed name is restored before
    // each login.
    info.userName = "alice";
    mcu.SetNextReplies(3, {k.reply});
    std::string error;
    EXPECT_EQ(manager.Login(&info, error), k.ok ? 1 : 0);
    if (!k.ok) {
      EXPECT_EQ(error, k.error);
      EXPECT_FALSE(manager.IsRunning());
    } else {
      EXPECT_TRUE(manager.IsStarted());
      EXPECT_EQ(info.ownUserId, 42u);
      EXPECT_EQ(info.meetingMode, 2);
      EXPECT_EQ(info.audioPortA, 6000);
      EXPECT_EQ(info.audioPortB, 6002);
      // The count follows from the length: (22 - 22) / 32 is 0 and (54 - 22) / 32 is 1.
      EXPECT_EQ(table.GetCount(), static_cast<int>((k.reply.size() - 22) / 32));
    }
    manager.Close();
  }
  // The own record's spelling replaces the typed name.
  mcu.SetNextReplies(3, {withMember});
  info.userName = "alice";
  std::string error;
  ASSERT_TRUE(manager.Login(&info, error));
  EXPECT_EQ(info.userName, "Alice");
  manager.Close();
}

TEST(StatusText, EveryCodeHasItsText) {
  // Codes and text ids are paired by hand, as they do not run in step. The unlisted code 0x7777
  // gets 61475, the same text as 0x200.
  const std::pair<WORD, UINT> table[] = {
      {0, 61455},      {1, 61456},      {2, 61457},      {0x101, 61458},  {0x102, 61459},  {0x103, 61460},
      {0x104, 61461},  {0x105, 61462},  {0x106, 61463},  {0x107, 61464},  {0x108, 61465},  {0x109, 61466},
      {0x110, 61467},  {0x111, 61468},  {0x112, 61469},  {0x113, 61470},  {0x118, 61607},  {0x11A, 61609},
      {0x11C, 61611},  {0x11D, 61652},  {0x810, 61612},  {0x1000, 61473}, {0x1001, 61474}, {0x200, 61475},
      {0x7777, 61475},
  };
  for (auto [status, id] : table) {
    std::string text;
    CCommandManager::GetStatusText(status, text);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('%'), std::string::npos) << std::hex << status << ": no placeholder is shown";
    if (status == 0x11A) {
      // The text for this status has a place for an address, which a bare code cannot fill. It
      // must come out empty and not as a placeholder.
      EXPECT_EQ(text, "会议在MCU()上进行!");  // without the other server's address
    } else {
      EXPECT_EQ(text, GetSessionString(id)) << std::hex << status;
    }
  }
  std::string text;
  CCommandManager::GetStatusText(0x106, text);
  // One literal text anchors the table: the loop compares against GetSessionString and would not
  // notice a wrong text stored there.
  EXPECT_EQ(text, "会议室已经满员!");
}

TEST_F(HandshakeFixture, LoginRequestLayout) {
  info.userName = "张三";
  info.password = "s3";
  info.conferenceId = 0xA1B2C3D4;
  // A reply without members is enough to end the login, since only the request is examined.
  mcu.SetNextReplies(3, {LoginHead(1, 2, 0, 0)});
  std::string error;
  ASSERT_TRUE(manager.Login(&info, error));
  auto r = mcu.WaitForRequest([](const fakemcu::Received& x) { return x.payload.size() == 48; });
  ASSERT_TRUE(r);
  // The login request has 48 bytes: the code 3, the room id from byte 4, the name from byte 8 and
  // the password from byte 29. The two characters of the name take 4 bytes in CP936, not the 6 of
  // UTF-8.
  Bytes expected(48, 0);
  expected[0] = 3;
  PutU32(expected, 4, 0xA1B2C3D4);
  PutText(expected, 8, 4, "张三");
  expected[29] = 's';
  expected[30] = '3';
  EXPECT_EQ(r->payload, expected);
}

// The room is locked: the server asks the chairman and the client waits for its second reply.
TEST_F(HandshakeFixture, KnockWait) {
  CommandManagerTimeouts t;
  t.replySeconds = kAnswerWaitSeconds;
  t.knockWaitSeconds = 30;  // 300 ms at the test scale
  manager.SetTimeouts(t);
  std::string shownText;
  DWORD shownMs = 0;
  manager.SetLockedRoomCallback([&](const char* text, DWORD ms) {
    shownText = text;
    shownMs = ms;
  });
  // An admission is an ordinary login reply that arrives second, after status 0x109. From there on
  // the login must end as it would for an open room.
  Bytes admitted = LoginHead(8, 2, 0, 1);
  PutMember(admitted, 0, 8, "alice", 2);
  struct Case {
    const char* name;
    std::vector<Bytes> replies;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"admitted", {Status(0x109), admitted}, true, ""},
      {"refused", {Status(0x109), Status(0x200)}, false, "主持人拒绝进入"},
      {"silence past the wait", {Status(0x109)}, false, GetSessionString(61449)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The text is cleared so that each case has to show the notice anew.
    shownText.clear();
    // The replies are sent in the order of the list. In the last case only the first one exists,
    // so the 300 ms wait has to end the login.
    mcu.SetNextReplies(3, k.replies);
    std::string error;
    EXPECT_EQ(manager.Login(&info, error), k.ok ? 1 : 0);
    EXPECT_EQ(shownText, "会议室被锁定，等待主持人批准");
    // The callback gets its display time in real milliseconds; the test scale does not shrink it.
    EXPECT_EQ(shownMs, 5000u);
    if (k.ok) {
      EXPECT_EQ(table.GetCount(), 1);
      EXPECT_TRUE(manager.IsStarted());
    } else {
      EXPECT_EQ(error, k.error);
    }
    manager.Close();
  }
}

TEST_F(HandshakeFixture, CloseDuringTheKnockWaitEndsLogin) {
  CommandManagerTimeouts t;
  t.replySeconds = kAnswerWaitSeconds;
  // At the test scale this is 1000 seconds, so a login that returns in time was ended by Close and
  // not by the wait running out.
  t.knockWaitSeconds = 100000;  // far longer than any test
  manager.SetTimeouts(t);

  // From the notice's own modal loop (the same thread as Login).
  manager.SetLockedRoomCallback([&](const char*, DWORD) { manager.Close(); });
  mcu.SetNextReplies(3, {Status(0x109)});
  std::string error;
  EXPECT_FALSE(manager.Login(&info, error));
  // A login broken off by Close reports the same text as one that got no answer.
  EXPECT_EQ(error, GetSessionString(61449));

  // From another thread while Login waits.
  std::promise<void> shown;
  manager.SetLockedRoomCallback([&](const char*, DWORD) { shown.set_value(); });
  mcu.SetNextReplies(3, {Status(0x109)});
  // The login runs in a thread of its own with its own error text, and hands both results back
  // through the future, so the two threads share no local variable.
  auto login = std::async(std::launch::async, [&] {
    std::string text;
    BOOL ok = manager.Login(&info, text);
    return std::make_pair(ok, text);
  });
  // Close must not come before Login has reached the knock wait. The promise is kept by the
  // notice, which appears only after the first reply. A promise can be kept only once, so the
  // notice may show only once here.
  shown.get_future().wait();
  manager.Close();
  // The limit turns a login that Close fails to wake into a failed assertion before its result is
  // asked for.
  ASSERT_EQ(login.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [ok, text] = login.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, GetSessionString(61449));
  EXPECT_FALSE(manager.IsStarted());
}
