// The presence client against the fake presence service: sign-in, group lists, status routing,
// invitations and texts relayed between two clients, framing faults, connection loss and
// Disconnect, and a receive storm read concurrently from the UI side.
#include "presence_client.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_presence.h"
#include "framed_peer.h"
#include "presence_strings.h"
#include "fast_timings.h"

using fakepresence::Bytes;
using fakepresence::CFakePresence;
using fakepresence::LoginAnswer;

namespace {

// Drives the presence client in two ways: some tests hand message bytes straight to its handlers
// on the test's own thread, the rest sign in to an in-process fake service over loopback and let
// the receive thread do the handling. A Session fixes the order for the second way: timings and
// timeouts, Login, StartThread, then a wait until the fake knows the user and the group lists are
// in. Reports land in a recording observer under its own lock, and the tests wait on conditions
// over those records instead of sleeping. The group table is shared with the receive thread, so it
// is read under LockData while that thread runs. Where nothing is expected to happen, a marker
// message sent behind the tested one shows that the client has got past it.
TcpStreamTimings FastTimings() { return testkit::FastStreamTimings(); }

// A sign-in whose answer comes waits for it: ten real seconds (scaled under the sanitizers) only
// bound the wait. The fast timings' tenth of a second is for the answer that never comes; a loaded
// machine misses an answer that does come by that much now and then.
PresenceClientTimeouts AnswerWait() {
  PresenceClientTimeouts t;
  // The field counts nominal seconds, which the fast timings shorten: 1000 of them come to ten
  // real seconds, about 10 ms each. The value makes sense only together with FastTimings().
  t.replySeconds = 1000;
  return t;
}

fakepresence::Script TwoGroups() {
  fakepresence::Script s;
  // The memberships below decide how many lists a session waits for: users 1 and 3 are in both
  // groups and get two, user 2 is in 1001 only and gets one.
  s.users = {{1, "alice", "alicepw"}, {2, "bob", "bobpw"}, {3, "张三", "zhang"}};
  s.groups = {{1001, "周例会", "本周进度", {{1, "alice", 0, 1}, {2, "bob", 0, 0}, {3, "张三", 2, 0}}},
              {1002, "Design", "Review", {{1, "alice", 0, 0}, {3, "张三", 3, 1}}}};
  return s;
}

// Keeps every report; waits for a condition over them.
class CRecordingObserver : public IPresenceObserver {
 public:
  std::vector<std::string> failures;
  std::vector<PresenceGroupList> lists;
  std::vector<PresenceStatus> statuses;
  std::vector<PresenceInvitation> invitations;
  std::vector<std::vector<uint8_t>> texts;
  std::vector<uint16_t> unknown;
  // A counter and not a flag, so that a loss reported twice would show.
  int lost = 0;

  void OnSignInFailed(const std::string& text) override { Add([&] { failures.push_back(text); }); }
  void OnGroupList(const PresenceGroupList& list) override { Add([&] { lists.push_back(list); }); }
  void OnStatus(const PresenceStatus& status) override { Add([&] { statuses.push_back(status); }); }
  void OnInvitation(const PresenceInvitation& invitation) override { Add([&] { invitations.push_back(invitation); }); }
  void OnTextMessage(std::vector<uint8_t> message) override { Add([&] { texts.push_back(std::move(message)); }); }
  void OnUnknownCode(uint16_t code) override { Add([&] { unknown.push_back(code); }); }
  void OnConnectionLost() override { Add([&] { ++lost; }); }

  // Waits until pred (called with the lock held) is true.
  bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    // The condition is tested before the first sleep, so a report that came in earlier is not
    // missed. The result is false if it still fails at the timeout. The mutex is not recursive: a
    // predicate must read the vectors directly and not go through With().
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), pred);
  }
  template <typename F>
  auto With(F f) {
    // The plain auto return type makes the result a copy taken under the lock, so the caller may
    // keep it while further reports arrive.
    std::lock_guard<std::mutex> guard(m_lock);
    return f();
  }

 private:
  // Runs the change at once, under the lock, so the observers' lambdas may capture their arguments
  // by reference.
  void Add(const std::function<void()>& change) {
    std::lock_guard<std::mutex> guard(m_lock);
    change();
    m_changed.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
};

// The count includes "." and ".." and the descriptor opendir itself holds: three open files give
// 6. That surplus is the same in each call, so only differences between two counts mean anything.
// If the folder can't be opened the result is 0.
size_t CountDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

PresenceSignIn SignIn(uint16_t port, const std::string& user = "alice", const std::string& password = "alicepw") {
  return {"127.0.0.1", port, user, password};
}

// A client signed in to a fake with its receive thread running.
struct Session {
  // Declared before the client, which keeps a pointer to it: members are destroyed in reverse
  // order, so the observer outlives the client.
  CRecordingObserver observer;
  CPresenceClient client{&observer};
  uint32_t id = 0;

  // Returns once the session can be used from both ends. Tests pass the number of groups the user
  // belongs to as lists; a smaller number would let them look at a half-filled table.
  bool Open(CFakePresence& fake, const std::string& user, const std::string& password, size_t lists) {
    client.SetStreamTimings(FastTimings());
    client.SetTimeouts(AnswerWait());
    std::string error;
    if (client.Login(SignIn(fake.Port(), user, password), &error) != 1) {
      // An ASSERT macro can't be used in a function that returns bool, so the failure is recorded
      // here and the caller asserts on the result.
      ADD_FAILURE() << error;
      return false;
    }
    id = client.GetOwnUser().userId;
    client.StartThread();
    // Both waits are needed: the fake must have the user on record before a test pushes to that
    // id, and the lists must be in before a test looks up a member.
    return fake.WaitForUser(id) && observer.WaitFor([&] { return observer.lists.size() >= lists; });
  }
  uint16_t StatusOf(uint32_t group, uint32_t user) {
    // Held until the return, because the receive thread may change the table and m points into it.
    // The two error values, 0xFFFF for no such group and 0xFFFE for no such member, lie far from
    // the statuses 0 to 3 used here, so a failed comparison tells which lookup went wrong.
    auto lock = client.LockData();
    auto it = client.GetGroups().find(group);
    if (it == client.GetGroups().end()) return 0xFFFF;
    const GroupMember* m = it->second->FindMember(user);
    return m ? m->status : 0xFFFE;
  }
};

// The size comes to 300 + 44 * members + extra bytes, with member ids from 100 upwards. The extra
// zeros imitate a last member record that is cut short: 3 members and 17 extra bytes make 449.
Bytes ListBytes(uint32_t id, const std::string& name, const std::string& topic, size_t members, size_t extra = 0) {
  fakepresence::Group g{id, name, topic, {}};
  for (size_t i = 0; i < members; ++i) g.members.push_back({static_cast<uint32_t>(100 + i), "m" + std::to_string(i), 1, 0});
  Bytes b = fakepresence::GroupListMessage(g);
  b.resize(b.size() + extra, 0);
  return b;
}

}  // namespace

TEST(PresenceClient, SignInAnswers) {
  struct Case {
    const char* name;
    std::optional<LoginAnswer> answer;  // none: the fake's normal answer
    std::string user, password;
    // Login's return value; 1 also means that the client must be connected afterwards.
    int result;
    std::string text;
  };
  // A reply code of 0 is not enough for success: with 40 bytes or 1 byte it counts as malformed.
  // Codes 2 and 3 come from the fake's own check of the user table, and a closed connection gives
  // the same text as silence.
  const std::vector<Case> cases = {
      {"accepted", std::nullopt, "张三", "zhang", 1, ""},
      {"0 with 40 bytes", LoginAnswer{LoginAnswer::Reply, 0, 40}, "alice", "alicepw", 0, kTextReplyMalformed},
      {"0 with 1 byte", LoginAnswer{LoginAnswer::Reply, 0, 1}, "alice", "alicepw", 0, kTextReplyMalformed},
      {"1", LoginAnswer{LoginAnswer::Reply, 1, 2}, "alice", "alicepw", 0, kTextDatabaseFailed},
      {"2", std::nullopt, "nobody", "x", 0, kTextNoSuchUser},
      {"3", std::nullopt, "alice", "wrong", 0, kTextWrongPassword},
      {"7", LoginAnswer{LoginAnswer::Reply, 7, 2}, "alice", "alicepw", 0, kTextUnknownReply},
      {"silence", LoginAnswer{LoginAnswer::Silence}, "alice", "alicepw", 0, kTextReplyTimeout},
      {"immediate close", LoginAnswer{LoginAnswer::Close}, "alice", "alicepw", 0, kTextReplyTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePresence fake(TwoGroups());
    ASSERT_TRUE(fake.Start());
    if (c.answer) fake.SetNextLogin(*c.answer);
    // Taken after the fake has started, so that its listening socket is part of the baseline.
    const size_t before = CountDescriptors();
    CRecordingObserver observer;
    {
      CPresenceClient client(&observer);
      client.SetStreamTimings(FastTimings());
      // The silent case keeps the short default wait, since it has to run into the timeout; with
      // AnswerWait it would take ten seconds.
      if (!c.answer || c.answer->kind != LoginAnswer::Silence) client.SetTimeouts(AnswerWait());
      std::string error;
      EXPECT_EQ(client.Login(SignIn(fake.Port(), c.user, c.password), &error), c.result);
      EXPECT_EQ(error, c.text);
      EXPECT_EQ(client.IsConnected(), c.result == 1);
      if (c.result == 1) {
        // The name given at sign-in comes back with id 3 and as off line: the client's own record
        // does not yet say on line at this point.
        EXPECT_EQ(client.GetOwnUser(), (GroupMember{3, "张三", PRESENCE_OFFLINE, 0}));
        EXPECT_TRUE(observer.failures.empty());
      } else {
        // Comparing with a one-element vector also checks that the failure is reported exactly
        // once, with the text Login returned.
        EXPECT_EQ(observer.failures, std::vector<std::string>{c.text});
        // The fake runs in this process, so its end of the connection is a descriptor here too.
        // Counting before it has closed that end would look like a leak.
        ASSERT_TRUE(fake.WaitAllGone());
        EXPECT_EQ(CountDescriptors(), before) << "a descriptor was left open";
      }
      // The sign-in message as the server received it.
      auto login = fake.WaitForCode(0, 0x0801);
      ASSERT_TRUE(login);
      // The size does not follow the lengths of name and password: 68 bytes in each case, the
      // refused ones included.
      ASSERT_EQ(login->payload.size(), 68u);
    }
  }
}

TEST(PresenceClient, RefusedConnectionNamesAddressAndPortAndLeavesNoDescriptor) {
  const uint16_t port = testkit::UnusedLoopbackPort();
  const size_t before = CountDescriptors();
  // Built without an observer, so the error text can reach the test only through Login's second
  // argument.
  CPresenceClient client;
  client.SetStreamTimings(FastTimings());
  std::string error;
  EXPECT_EQ(client.Login(SignIn(port), &error), 0);
  EXPECT_EQ(error, "连接MCU失败, IP:127.0.0.1 端口:" + std::to_string(port));
  EXPECT_EQ(CountDescriptors(), before);
}

TEST(PresenceClient, OverlongNameOrPasswordIsRefusedBeforeAnyConnection) {
  testkit::CLoopbackListener listener;
  // Each tuple has one value of 33 bytes and one short one, so the text shows which of the two was
  // refused. The listener is live: a client that connected first and checked later would leave a
  // connection in its queue.
  for (auto [user, password, text] : {std::tuple{std::string(33, 'u'), std::string("pw"), kTextUserNameTooLong},
                                      std::tuple{std::string("alice"), std::string(33, 'p'), kTextPasswordTooLong}}) {
    CPresenceClient client;
    std::string error;
    EXPECT_EQ(client.Login(SignIn(listener.Port(), user, password), &error), 0);
    EXPECT_EQ(error, text);
    // A connect on loopback completes in the kernel at once: nothing is waiting to be accepted.
    EXPECT_EQ(listener.Accept(2, 0), nullptr);
  }
}

TEST(PresenceClient, GroupListsBuildTheGroupTable) {
  CRecordingObserver observer;
  CPresenceClient client(&observer);
  // Calls the handler on this thread with no connection and no receive thread, which is why the
  // table is read without LockData here.
  auto apply = [&](const Bytes& b) { client.OnGroupList(b.data(), b.size()); };

  // With nothing behind the 300 leading bytes the list is dropped whole: no group and no report.
  apply(ListBytes(5, "ignored", "t", 0));  // exactly 300 bytes
  EXPECT_TRUE(client.GetGroups().empty());
  EXPECT_TRUE(observer.lists.empty());

  // 43 bytes are one short of a member record, so (343 - 300) / 44 gives 0 members, yet the group
  // itself is created.
  apply(ListBytes(6, "room", "first topic", 0, 43));  // 343 bytes: the group, no member
  ASSERT_EQ(client.GetGroups().count(6), 1u);
  EXPECT_TRUE(client.GetGroups().at(6)->GetMembers().empty());

  // (449 - 300) / 44 gives 3 members; the 17 bytes left over are ignored.
  apply(ListBytes(6, "renamed", "second topic", 3, 17));  // 300 + 44 * 3 + 17
  // The reference is used again after the next list, so it relies on a known group being updated
  // in place and not replaced.
  const CUserGroup& g = *client.GetGroups().at(6);
  EXPECT_EQ(g.GetName(), "renamed");
  // A later list changes the name, but the topic stays as first received.
  EXPECT_EQ(g.GetTopic(), "first topic");
  EXPECT_EQ(g.GetMembers().size(), 3u);

  // A member listed again is replaced, not doubled.
  fakepresence::Group again{6, "renamed", "x", {{100, "m0 again", 3, 1}}};
  apply(fakepresence::GroupListMessage(again));
  // Members 101 and 102 are missing from the last list and still there: a list adds and replaces,
  // it does not remove.
  EXPECT_EQ(g.GetMembers().size(), 3u);
  EXPECT_EQ(*g.FindMember(100), (GroupMember{100, "m0 again", 3, 1}));
  // Three of the four lists were reported; the one of 300 bytes was not.
  ASSERT_EQ(observer.lists.size(), 3u);
  EXPECT_EQ(observer.lists[1].members.size(), 3u);
}

TEST(PresenceClient, StatusRouting) {
  CRecordingObserver observer;
  CPresenceClient client(&observer);
  // User 11 is the control: no step names him, so his status has to stay 0 throughout.
  fakepresence::Group a{1, "a", "", {{10, "x", 0, 0}, {11, "y", 0, 0}}};
  fakepresence::Group b{2, "b", "", {{10, "x", 0, 0}}};
  for (const auto& g : {a, b}) {
    Bytes list = fakepresence::GroupListMessage(g);
    client.OnGroupList(list.data(), list.size());
  }
  auto statusIn = [&](uint32_t group, uint32_t user) { return client.GetGroups().at(group)->FindMember(user)->status; };
  struct Step {
    const char* name;
    Bytes message;
    uint16_t inA, inB;  // user 10's status in groups 1 and 2 afterwards
    size_t reports;     // status records reported so far
  };
  // One byte longer than the valid message, 49 in place of 48, to show that the length must match
  // exactly.
  Bytes longUserStatus = fakepresence::UserStatusMessage(10, 2);
  longUserStatus.push_back(0);
  // The steps build on each other and can't be reordered. User 10 starts at 0 in both groups; in
  // group 1 he goes 1, 1, 2, 2, 2, 0 and in group 2 he goes 1, 3, 2, 2, 2, 0. A dropped message
  // leaves the report count at 3 as well.
  const std::vector<Step> steps = {
      {"0x0804 changes every group", fakepresence::UserStatusMessage(10, 1), 1, 1, 1},
      {"0x0802 for one group", fakepresence::StatusMessage(10, 2, 3), 1, 3, 2},
      {"0x0802 with group 0 changes every group", fakepresence::StatusMessage(10, 0, 2), 2, 2, 3},
      {"0x0802 for an unknown group is dropped", fakepresence::StatusMessage(10, 9, 0), 2, 2, 3},
      {"0x0804 of 49 bytes is dropped", longUserStatus, 2, 2, 3},
      {"0x0805 sets off line everywhere", fakepresence::OfflineMessage(10), 0, 0, 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Codes are little-endian, so the first byte is the low half: 0x0804 starts with 0x04. That is
    // enough to tell the three codes used here apart.
    switch (s.message[0]) {
      case 0x02: client.OnStatus(s.message.data(), s.message.size()); break;
      case 0x04: client.OnUserStatus(s.message.data(), s.message.size()); break;
      case 0x05: client.OnUserOffline(s.message.data(), s.message.size()); break;
    }
    EXPECT_EQ(statusIn(1, 10), s.inA);
    EXPECT_EQ(statusIn(2, 10), s.inB);
    EXPECT_EQ(statusIn(1, 11), 0);
    EXPECT_EQ(observer.statuses.size(), s.reports);
  }
  // The fields are user, group and status. Group 0 stands for all groups, and going off line is
  // reported as an ordinary status of 0.
  EXPECT_EQ(observer.statuses[0], (PresenceStatus{10, 0, 1}));
  EXPECT_EQ(observer.statuses[3], (PresenceStatus{10, 0, 0}));
}

TEST(PresenceClient, SignInThenListsAndOnlineBroadcastThroughTheFake) {
  CFakePresence fake(TwoGroups());
  ASSERT_TRUE(fake.Start());
  Session alice;
  ASSERT_TRUE(alice.Open(fake, "alice", "alicepw", 2));
  EXPECT_EQ(alice.observer.With([&] { return alice.observer.lists[0].name; }), "周例会");
  EXPECT_EQ(alice.StatusOf(1002, 3), PRESENCE_IN_MEETING);

  Session bob;
  ASSERT_TRUE(bob.Open(fake, "bob", "bobpw", 1));
  // bob's sign-in reaches alice as 0x0804: on line in every group that has him.
  ASSERT_TRUE(alice.observer.WaitFor([&] { return !alice.observer.statuses.empty(); }));
  // The wait above was for the report; reading the table straight after it relies on the client
  // changing the table before it reports.
  EXPECT_EQ(alice.StatusOf(1001, 2), PRESENCE_ONLINE);

  // alice's own status goes to the others as 0x0802.
  uint8_t away[kPresenceStatusSize];
  WritePresenceStatus({1, 0, PRESENCE_AWAY}, away);
  // The fake sends these bytes to bob itself; alice's client takes no part in this step.
  fake.Push(bob.id, Bytes(away, away + sizeof away));
  ASSERT_TRUE(bob.observer.WaitFor([&] { return !bob.observer.statuses.empty(); }));
  EXPECT_EQ(bob.StatusOf(1001, 1), PRESENCE_AWAY);

  // bob leaves: 0x0805 for alice.
  bob.client.Disconnect();
  // The first status was bob's arrival, so his leaving is the second.
  ASSERT_TRUE(alice.observer.WaitFor([&] { return alice.observer.statuses.size() >= 2; }));
  EXPECT_EQ(alice.StatusOf(1001, 2), PRESENCE_OFFLINE);
  // Closing the connection oneself does not count as losing it.
  EXPECT_EQ(bob.observer.lost, 0);

  // A refresh brings the lists again.
  alice.client.ClearGroups();
  EXPECT_TRUE(alice.client.SendPresenceRefresh());
  // The observer keeps the two lists from sign-in, so the refresh is complete at four.
  ASSERT_TRUE(alice.observer.WaitFor([&] { return alice.observer.lists.size() >= 4; }));
}

TEST(PresenceClient, InvitationAndTextReachTheTargetAsCopies) {
  CFakePresence fake(TwoGroups());
  ASSERT_TRUE(fake.Start());
  Session alice, zhang;
  ASSERT_TRUE(alice.Open(fake, "alice", "alicepw", 2));
  ASSERT_TRUE(zhang.Open(fake, "张三", "zhang", 2));

  ASSERT_TRUE(alice.client.SendPresenceInvite(1002, zhang.id, "评审 " + std::string(300, 'x')));
  ASSERT_TRUE(zhang.observer.WaitFor([&] { return !zhang.observer.invitations.empty(); }));
  PresenceInvitation got = zhang.observer.With([&] { return zhang.observer.invitations[0]; });
  EXPECT_EQ(got.invite.groupId, 1002u);
  EXPECT_EQ(got.invite.senderId, alice.id);
  EXPECT_EQ(got.senderName, "alice");
  EXPECT_EQ(got.groupName, "Design");
  EXPECT_EQ(got.topic, "Review");
  // The limit is in CP936 bytes, not characters: the two Chinese characters take 4 and the space
  // 1, which leaves room for 250 of the 300 x's.
  EXPECT_EQ(got.invite.text, "评审 " + std::string(250, 'x'));  // 255 bytes

  // 2000 Chinese characters are about 4000 CP936 bytes and arrive whole.
  std::string longText;
  for (int i = 0; i < 2000; ++i) longText += "中";
  ASSERT_TRUE(alice.client.SendPresenceText(zhang.id, longText));
  auto sent = fake.WaitForCode(alice.id, 0x0807);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(zhang.observer.WaitFor([&] { return !zhang.observer.texts.empty(); }));
  std::vector<uint8_t> copy = zhang.observer.With([&] { return zhang.observer.texts[0]; });
  // The observer gets the raw message, equal byte for byte to what the fake received from the
  // sender; decoding it is a separate step.
  EXPECT_EQ(copy, sent->payload);
  PresenceText text;
  ASSERT_TRUE(ReadPresenceText(copy.data(), copy.size(), text));
  EXPECT_EQ(text.text, longText);
  EXPECT_EQ(text.senderId, alice.id);

  // A length field beyond the frame: the copy is exact, the decoded text is what the frame holds.
  Bytes clamped = fakepresence::TextMessage(alice.id, zhang.id, {0xC4, 0xE3, 0xBA, 0xC3}, 5000);
  fake.Push(zhang.id, clamped);
  ASSERT_TRUE(zhang.observer.WaitFor([&] { return zhang.observer.texts.size() >= 2; }));
  copy = zhang.observer.With([&] { return zhang.observer.texts[1]; });
  EXPECT_EQ(copy, clamped);
  ASSERT_TRUE(ReadPresenceText(copy.data(), copy.size(), text));
  // The length field says 5000 but 4 bytes follow. Reading stops at the end of the frame and the
  // flag records it, leaving two characters of 2 bytes each.
  EXPECT_TRUE(text.clamped);
  EXPECT_EQ(text.text, "你好");

  // An invitation for a group that is not in the table is dropped.
  fake.Push(zhang.id, fakepresence::InviteMessage(4242, alice.id, zhang.id, "x"));
  // A report that must not come can't be waited for. Frames are handled in order, so once the
  // marker's status is in, the invitation ahead of it has been dealt with.
  fake.Push(zhang.id, fakepresence::OfflineMessage(77));  // a marker behind it
  ASSERT_TRUE(zhang.observer.WaitFor([&] { return !zhang.observer.statuses.empty(); }));
  EXPECT_EQ(zhang.observer.With([&] { return zhang.observer.invitations.size(); }), 1u);
}

TEST(PresenceClient, FramingFaults) {
  struct Case {
    const char* name;
    std::function<void(CFakePresence&, uint32_t)> inject;
    bool lost;
    // Called after Disconnect, when the connection is already down.
    std::function<void(Session&)> check = nullptr;  // more to look at afterwards
  };
  // User 77 is in no group, yet an off-line message for him is still reported, so {77, 0, 0} can
  // mark the end of a case. The lambdas below hold the marker by reference.
  const Bytes marker = fakepresence::OfflineMessage(77);
  const std::vector<Case> cases = {
      {"byte-by-byte frame", [&](CFakePresence& f, uint32_t id) { f.PushSplit(id, marker); }, false},
      {"two frames in one write",
       [&](CFakePresence& f, uint32_t id) { f.PushFrames(id, {fakepresence::UserStatusMessage(78, 1), marker}); },
       false},
      {"empty and 1-byte frames",
       [&](CFakePresence& f, uint32_t id) {
         f.Push(id, {});
         // One byte can't hold the two-byte code. The frame is dropped and the connection stays
         // up.
         f.Push(id, {0x05});
         f.Push(id, marker);
       },
       false},
      {"wrong length, then a valid message",
       [&](CFakePresence& f, uint32_t id) {
         // Code 0x0805 with a length that does not fit: the message is dropped, but the framing is
         // intact, so the next one is still read.
         f.Push(id, {0x05, 0x08, 0, 0, 0, 0, 0});
         f.Push(id, marker);
       },
       false},
      {"unknown codes", [&](CFakePresence& f, uint32_t id) {
         // This one is 0x0999 in 4 bytes and is reported. The next has 2 bytes, and the check
         // below expects no report for it.
         f.Push(id, {0x99, 0x09, 0, 0});
         f.Push(id, {0x98, 0x09});
         f.Push(id, marker);
       },
       false,
       [](Session& s) { EXPECT_EQ(s.observer.unknown, std::vector<uint16_t>{0x0999}); }},
      {"225 members", [&](CFakePresence& f, uint32_t id) {
         // 300 + 44 * 225 is 10200 bytes, the largest list that fits under 10240; one member more
         // makes 10244 and costs the connection.
         f.Push(id, ListBytes(9, "big", "t", 225));
         f.Push(id, marker);
       },
       false,
       [](Session& s) {
         auto lock = s.client.LockData();
         EXPECT_EQ(s.client.GetGroups().at(9)->GetMembers().size(), 225u);
       }},
      {"frame above 10240 bytes", [&](CFakePresence& f, uint32_t id) { f.Push(id, ListBytes(9, "big", "t", 226)); },
       true},
      {"bad sync byte", [&](CFakePresence& f, uint32_t id) { f.PushRaw(id, testkit::MakeHeader2(0xFE, 0, 8, 0xFD, 0)); },
       true},
      {"close mid-frame",
       [&](CFakePresence& f, uint32_t id) {
         Bytes frame = testkit::MakeFrame(2, marker);
         // Nine bytes leave the frame incomplete, so the client is waiting for the rest when the
         // connection closes.
         f.PushRaw(id, Bytes(frame.begin(), frame.begin() + 9));
         f.CloseClient(id);
       },
       true},
      {"server closes", [&](CFakePresence& f, uint32_t id) { f.CloseClient(id); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakePresence fake(TwoGroups());
    ASSERT_TRUE(fake.Start());
    Session s;
    ASSERT_TRUE(s.Open(fake, "bob", "bobpw", 1));
    c.inject(fake, s.id);
    if (c.lost) {
      ASSERT_TRUE(s.observer.WaitFor([&] { return s.observer.lost > 0; }));
      EXPECT_FALSE(s.client.IsConnected());
    } else {
      ASSERT_TRUE(s.observer.WaitFor([&] {
        return !s.observer.statuses.empty() && s.observer.statuses.back() == PresenceStatus{77, 0, 0};
      }));
      EXPECT_TRUE(s.client.IsConnected());
    }
    s.client.Disconnect();
    // Checked after Disconnect so that an extra report made by it would be counted: exactly one
    // for a broken connection, none for a sound one.
    EXPECT_EQ(s.observer.lost, c.lost ? 1 : 0);
    if (c.check) c.check(s);
  }
}

TEST(PresenceClient, DisconnectWhileBlockedIsQuickAndSilent) {
  CFakePresence fake(TwoGroups());
  ASSERT_TRUE(fake.Start());
  Session s;
  ASSERT_TRUE(s.Open(fake, "alice", "alicepw", 2));
  // The receive thread has nothing to read here, so Disconnect has to wake it from its wait.
  const auto start = std::chrono::steady_clock::now();
  s.client.Disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(s.client.IsConnected());
  EXPECT_TRUE(fake.WaitForUserGone(s.id));
  EXPECT_EQ(s.observer.lost, 0);
  EXPECT_FALSE(s.client.SendPresenceRefresh());
  // A second Disconnect, and a sign-in again on the same client.
  s.client.Disconnect();
  EXPECT_EQ(s.client.Login(SignIn(fake.Port())), 1);
  EXPECT_TRUE(s.client.StartThread());
  // The same account gets the same id again, so s.id from the first sign-in still holds.
  EXPECT_TRUE(fake.WaitForUser(s.id));
}

TEST(PresenceClient, ReceiveStormWithConcurrentReadersAndRefresh) {
  CFakePresence fake(TwoGroups());
  ASSERT_TRUE(fake.Start());
  Session s;
  ASSERT_TRUE(s.Open(fake, "alice", "alicepw", 2));
  std::atomic<bool> stormDone{false};
  std::thread storm([&] {
    for (int i = 0; i < 600; ++i) {
      fake.Push(s.id, fakepresence::UserStatusMessage(2, static_cast<uint16_t>(i % 4)));
      // Twelve lists, at i = 0, 50 up to 550, each adding a new group with 5 members while the
      // table is being read.
      if (i % 50 == 0) fake.Push(s.id, ListBytes(3000 + i, "g", "t", 5));
    }
    fake.Push(s.id, fakepresence::OfflineMessage(77));
    stormDone = true;
  });
  size_t seen = 0;
  // Runs until the storm is over and for at least 200 rounds, which gives five or more refreshes
  // even if the storm ends early.
  for (int i = 0; !stormDone || i < 200; ++i) {
    {
      // The inner braces give the lock back before the table is cleared and the refresh sent, and
      // let the receive thread have its turn.
      auto lock = s.client.LockData();
      for (const auto& [id, group] : s.client.GetGroups()) seen += group->GetMembers().size();
    }
    if (i % 40 == 0) {
      s.client.ClearGroups();
      EXPECT_TRUE(s.client.SendPresenceRefresh());
    }
  }
  storm.join();
  ASSERT_TRUE(s.observer.WaitFor([&] {
    return !s.observer.statuses.empty() && s.observer.statuses.back() == PresenceStatus{77, 0, 0};
  }));
  // Shows that the readers met filled groups, not just a table that was empty each time.
  EXPECT_GT(seen, 0u);
  EXPECT_EQ(s.observer.lost, 0);
}
