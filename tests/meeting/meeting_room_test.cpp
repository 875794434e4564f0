// The local meeting server's room policy, seen by framed test clients: chair-only requests,
// expulsion, video viewers and senders, broadcast, chaired mode, leaving, the data knobs and the
// terminal's buffer limit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_meeting.h"
#include "meeting_client.h"

using namespace meetingtest;

namespace {

// Each test gets its own server and four logged-in clients, so nothing carries over from one test
// to the next. The server is declared before the clients and is therefore destroyed after them,
// which means no client outlives the room it talks to. alice acts as the chairman in these tests;
// the other three are ordinary members.
struct MeetingFixture : testing::Test {
  std::unique_ptr<fakemeeting::CFakeMeeting> meeting;
  std::unique_ptr<RoomClient> alice, bob, carol, dave;

  void SetUp() override {
    fakemcu::Script script;
    std::string error;
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may use the server
    // and the four clients without checking them again.
    ASSERT_TRUE(fakemcu::LoadScript(MEETING_ROOM_FILE, script, error)) << error;
    // Set before the server is built from the script. At 30 ms the grace time is far shorter than
    // the 5000 ms the expulsion test allows for the connection to close.
    script.expelGraceMs = 30;
    meeting = std::make_unique<fakemeeting::CFakeMeeting>(script);
    // The server is started with port 0 and Join asks it for the command port afterwards, so no
    // test depends on a fixed port number.
    ASSERT_TRUE(meeting->Start(0, &error)) << error;
    alice = Join("alice", "alice-pw");
    bob = Join("bob", "bob-pw");
    carol = Join("carol", "carol-pw");
    dave = Join("dave", "dave-pw");
    ASSERT_TRUE(alice && bob && carol && dave);
    // A login reply can arrive slightly before the room counts the client in. Without this wait, a
    // login notice could still be sent after the drain below and turn up in a test that expects
    // silence.
    ASSERT_TRUE(meeting->Room().WaitForClients(4));
    for (RoomClient* c : All()) c->Drain();  // the logins of the others
  }
  // The result may be null, so callers assert on it before they use the client.
  std::unique_ptr<RoomClient> Join(const std::string& name, const std::string& password) {
    return RoomClient::Join(meeting->Ports().command, name, password);
  }
  std::vector<RoomClient*> All() { return {alice.get(), bob.get(), carol.get(), dave.get()}; }
  // Returns a copy of the member, so the result shows the room at the time of the call and has to
  // be fetched again after a change. An empty result means the member is no longer in the room.
  static std::optional<fakemcu::Member> Find(const std::vector<fakemcu::Member>& members, uint32_t id) {
    for (const auto& m : members)
      if (m.id == id) return m;
    return std::nullopt;
  }
  // The room without its counters: what a request may change.
  std::string Snapshot() {
    // The parts are joined as text, so two snapshots can be compared with one string test. The
    // counters have to stay out because a refused request raises the ignored count although the
    // room itself stays the same.
    auto state = nlohmann::json::parse(meeting->StateJson());
    return state["members"].dump() + state["mode"].dump() + state["locked"].dump();
  }
};

}  // namespace

TEST_F(MeetingFixture, ChairOnlyRequestsFromAMemberChangeNothing) {
  // bob has the floor and carol watches him, so a take-back or a broadcast-off would show.
  ASSERT_TRUE(alice->Send(IdRequest(0x808, bob->id, 1)));
  // The request is built in place: 8 bytes with the id of the wanted video's owner at offset 4.
  // Opening a video is open to members, so carol may do this without the chair.
  ASSERT_TRUE(carol->Send([&] {
    Bytes m = Message(0x813, 8);
    fakemcu::PutU32(m, 4, bob->id);
    return m;
  }()));
  // The requesters first: once they have their heartbeat answers, what their requests caused is
  // on its way to the others.
  for (RoomClient* c : {alice.get(), carol.get(), bob.get(), dave.get()}) c->Drain();
  struct Case {
    const char* what;
    Bytes request;
  };
  // These two requests name no member. They are 4 bytes long and carry their value in byte 2: mode
  // 2 is chaired mode and lock 1 closes the room.
  Bytes mode = Message(0x805, 4), lock = Message(0x806, 4);
  mode[2] = 2;
  lock[2] = 1;
  Bytes device = IdRequest(0x839, carol->id, 1);
  const Case cases[] = {
      {"meeting mode", mode},
      {"lock", lock},
      {"expel", IdRequest(0x807, carol->id, 10)},
      {"grant floor", IdRequest(0x808, dave->id, 1)},
      {"take floor back", IdRequest(0x808, bob->id, 0)},
      {"broadcast on", IdRequest(0x80A, dave->id, 1)},
      {"broadcast off", IdRequest(0x80A, bob->id, 0)},
      {"grant data control", IdRequest(0x80D, dave->id, 1)},
      {"switch device", device},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // State and counter are taken anew for each case, so a case is measured only against what was
    // there just before it.
    const std::string before = Snapshot();
    const size_t ignored = meeting->Room().IgnoredRequests();
    ASSERT_TRUE(dave->Send(c.request));
    // Drain comes back once the heartbeat is answered, and by then the server has dealt with the
    // request sent before it. The snapshot must come after this line, or it could be taken before
    // the request was handled.
    EXPECT_TRUE(dave->Drain().empty());
    EXPECT_EQ(Snapshot(), before);
    // An unchanged room would also result from a request that never arrived. The counter going up
    // by exactly one shows that it arrived and was turned down.
    EXPECT_EQ(meeting->Room().IgnoredRequests(), ignored + 1);
    // A refusal must also be silent for everybody else, so any message found here fails the test
    // and is reported with its code in hex.
    for (RoomClient* other : {alice.get(), bob.get(), carol.get()}) {
      for (const auto& m : other->Drain()) ADD_FAILURE() << "client " << other->id << " got 0x" << std::hex << CodeOf(m);
    }
  }
  // The same request from the chairman does act.
  ASSERT_TRUE(alice->Send(lock));
  EXPECT_TRUE(carol->Next(0x806));
  EXPECT_TRUE(meeting->Room().CurrentScript().locked);
}

TEST_F(MeetingFixture, ExpelTellsTheTargetThenClosesItAndTellsTheOthers) {
  ASSERT_TRUE(alice->Send(IdRequest(0x807, carol->id, 10)));
  auto expel = carol->Next(0x807);
  ASSERT_TRUE(expel);
  // The target receives the bare two-byte code, without the id and value that the chairman's
  // request carried.
  EXPECT_EQ(expel->size(), 2u);
  // The close follows the message, so the target can still read why it is being dropped. The
  // generous limit only matters when the close never comes.
  EXPECT_TRUE(carol->peer->WaitClosed(5000));
  for (RoomClient* c : {alice.get(), bob.get(), dave.get()}) {
    auto logout = c->Next(0x804);
    ASSERT_TRUE(logout);
    EXPECT_EQ(fakemcu::GetU32(*logout, 4), carol->id);
  }
  // By the time the others have been told, the room must already have taken her off its member
  // list.
  EXPECT_FALSE(Find(meeting->Room().Members(), carol->id));
}

TEST_F(MeetingFixture, OpenAndCloseVideo) {
  // Sends an open request and returns the 0x80B answer: byte 2 is 0 when granted and 1 when
  // refused, the owner's id is at offset 4, the relay port at offset 8, and byte 10 is 1 only for
  // a broadcast. EXPECT is used inside because a fatal ASSERT cannot return from a lambda that
  // yields a value, so callers check the answer for null themselves.
  auto open = [](RoomClient& viewer, uint32_t owner) {
    Bytes m = Message(0x813, 8);
    fakemcu::PutU32(m, 4, owner);
    EXPECT_TRUE(viewer.Send(m));
    auto answer = viewer.Next(0x80B);
    viewer.Drain();  // the request is handled: what it sent the owner has gone out
    return answer;
  };
  // Refused: a member without video (the hidden recorder) and an unknown id.
  for (uint32_t owner : {99u, 4242u}) {
    auto answer = open(*alice, owner);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[2], 1);
    EXPECT_EQ(fakemcu::GetU32(*answer, 4), owner);
  }
  // Three viewers: each gets the port, bob is told to send once.
  uint16_t port = 0;
  for (RoomClient* viewer : {alice.get(), carol.get(), dave.get()}) {
    auto answer = open(*viewer, bob->id);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[2], 0);
    EXPECT_EQ(fakemcu::GetU32(*answer, 4), bob->id);
    EXPECT_EQ((*answer)[10], 0);
    port = fakemcu::GetU16(*answer, 8);
    // All three viewers are given the same port, since the relay belongs to the sender and not to
    // the viewer.
    EXPECT_EQ(port, meeting->VideoRelayPort(bob->id));
  }
  auto sent = bob->Drain();
  // Three open requests lead to a single 0x815, because bob is already sending when the second and
  // third viewers arrive.
  ASSERT_EQ(bob->CountOf(sent, 0x815), 1u);
  for (const auto& m : sent)
    if (CodeOf(m) == 0x815) EXPECT_EQ(fakemcu::GetU16(m, 2), port);
  // 0x827 only after the last viewer.
  for (RoomClient* viewer : {alice.get(), carol.get(), dave.get()}) {
    ASSERT_TRUE(viewer->Send(IdRequest(0x814, bob->id)));
    // The viewer is drained first, so the close request has been handled before bob's messages are
    // counted. In the other order a late 0x827 would be counted against the next viewer.
    viewer->Drain();
    const size_t stops = bob->CountOf(bob->Drain(), 0x827);
    // The viewers leave in the order alice, carol, dave, so the expected counts are 0, 0 and 1.
    EXPECT_EQ(stops, viewer == dave.get() ? 1u : 0u);
  }
  EXPECT_TRUE(Find(meeting->Room().Members(), bob->id)->viewers.empty());
  // A new viewer starts the sender again.
  ASSERT_TRUE(open(*carol, bob->id));
  EXPECT_TRUE(bob->Next(0x815));
}

TEST_F(MeetingFixture, BroadcastOnAndOff) {
  ASSERT_TRUE(alice->Send(IdRequest(0x80A, bob->id, 1)));
  // Nobody asked to watch bob. The room itself sends each of the others an 0x80B answer, with byte
  // 10 set to 1 to tell it from an answer to their own request.
  for (RoomClient* c : {alice.get(), carol.get(), dave.get()}) {
    auto answer = c->Next(0x80B);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[2], 0);
    EXPECT_EQ(fakemcu::GetU32(*answer, 4), bob->id);
    EXPECT_EQ(fakemcu::GetU16(*answer, 8), meeting->VideoRelayPort(bob->id));
    EXPECT_EQ((*answer)[10], 1);
  }
  // Once the chairman's heartbeat is answered, the whole broadcast request has been handled and
  // bob's start message is on its way.
  alice->Drain();
  EXPECT_EQ(bob->CountOf(bob->Drain(), 0x815), 1u);
  auto owner = Find(meeting->Room().Members(), bob->id);
  ASSERT_TRUE(owner);
  EXPECT_TRUE(owner->broadcast);
  // The owner is not counted among his own viewers, so the set has three ids for four clients.
  EXPECT_EQ(owner->viewers, (std::set<uint32_t>{alice->id, carol->id, dave->id}));

  ASSERT_TRUE(alice->Send(IdRequest(0x80A, bob->id, 0)));
  for (RoomClient* c : {alice.get(), carol.get(), dave.get()}) {
    auto stop = c->Next(0x80C);
    ASSERT_TRUE(stop);
    EXPECT_EQ(fakemcu::GetU32(*stop, 4), bob->id);
    EXPECT_EQ((*stop)[8], 1);
  }
  EXPECT_TRUE(bob->Next(0x827));
  // The member is fetched again because the earlier copy still shows the broadcast as running.
  owner = Find(meeting->Room().Members(), bob->id);
  EXPECT_FALSE(owner->broadcast);
  EXPECT_TRUE(owner->viewers.empty());
  EXPECT_FALSE(owner->sending);
}

// Two videos run side by side: dave's is watched by carol at her own request, and bob's is
// broadcast to everybody. Switching to chaired mode must end the first and leave the second alone.
TEST_F(MeetingFixture, ChairedModeDropsTheViewersOfVideosNotBroadcast) {
  Bytes open = Message(0x813, 8);
  fakemcu::PutU32(open, 4, dave->id);
  ASSERT_TRUE(carol->Send(open));
  // Waiting for the start message makes sure that this video is running before the chairman's
  // requests arrive.
  ASSERT_TRUE(dave->Next(0x815));
  ASSERT_TRUE(alice->Send(IdRequest(0x80A, bob->id, 1)));
  ASSERT_TRUE(bob->Next(0x815));
  Bytes chaired = Message(0x805, 4);
  chaired[2] = 2;
  ASSERT_TRUE(alice->Send(chaired));
  // The mode change comes from alice, so her heartbeat answer shows that it is complete before the
  // others' messages are counted.
  alice->Drain();
  auto daveGot = dave->Drain();
  EXPECT_EQ(dave->CountOf(daveGot, 0x827), 1u);
  EXPECT_EQ(bob->CountOf(bob->Drain(), 0x827), 0u);
  const auto members = meeting->Room().Members();
  EXPECT_TRUE(Find(members, dave->id)->viewers.empty());
  EXPECT_EQ(Find(members, bob->id)->viewers.size(), 3u);
}

TEST_F(MeetingFixture, ALeaveCleansUpAndTheNextLoginSeesACleanRoom) {
  // bob is given everything a leaving member can leave behind: the floor, data control, a viewer
  // of his own video and a place among carol's viewers.
  ASSERT_TRUE(alice->Send(IdRequest(0x808, bob->id, 1)));
  ASSERT_TRUE(alice->Send(IdRequest(0x80D, bob->id, 1)));
  Bytes watchBob = Message(0x813, 8), watchCarol = Message(0x813, 8);
  fakemcu::PutU32(watchBob, 4, bob->id);
  fakemcu::PutU32(watchCarol, 4, carol->id);
  ASSERT_TRUE(alice->Send(watchBob));
  ASSERT_TRUE(bob->Send(watchCarol));
  // carol is told to send only once bob's open request has been handled, so his place among her
  // viewers is certain from here on.
  ASSERT_TRUE(carol->Next(0x815));
  for (RoomClient* c : All()) c->Drain();
  ASSERT_NE(meeting->VideoRelayPort(bob->id), 0);
  // Kept aside because bob is replaced by a new client further down, while the checks still need
  // the id of the one who left.
  const uint32_t oldBob = bob->id;

  // The connection is simply closed with no leave request first, so the room has to clean up on
  // the disconnect alone.
  bob->peer->Close();
  for (RoomClient* c : {alice.get(), carol.get(), dave.get()}) {
    auto logout = c->Next(0x804);
    ASSERT_TRUE(logout);
    EXPECT_EQ(fakemcu::GetU32(*logout, 4), oldBob);
  }
  EXPECT_TRUE(carol->Next(0x827));  // her last viewer left
  EXPECT_EQ(meeting->VideoRelayPort(oldBob), 0);

  bob = Join("bob", "bob-pw");
  ASSERT_TRUE(bob);
  const Bytes& reply = bob->loginReply;
  // The login reply has a 22-byte head followed by one 32-byte record for each listed member, so
  // four members would give 22 + 4 * 32 = 150 bytes. A reply shorter than the head fails too: with
  // 20 bytes the unsigned difference wraps around and leaves 30.
  ASSERT_EQ((reply.size() - 22) % 32, 0u);
  for (size_t at = 22; at < reply.size(); at += 32) {
    // Within a record the id comes first, byte 26 tells whether the member has the floor and byte
    // 27 whether it has data control. The same user logging in again must get a new id and inherit
    // neither right.
    const uint32_t id = fakemcu::GetU32(reply, at);
    EXPECT_NE(id, oldBob);
    EXPECT_EQ(reply[at + 26], 0) << "floor of " << id;
    EXPECT_EQ(reply[at + 27], 0) << "data control of " << id;
  }
  for (const auto& m : meeting->Room().Members()) {
    EXPECT_FALSE(m.viewers.count(oldBob));
    EXPECT_FALSE(m.sending) << m.name;
  }
}

TEST_F(MeetingFixture, DataBatchHoldsTheRecordsBackToBack) {
  // Changes the script of the running server, so the setup's clients stay logged in. Records are
  // now held back for 40 ms and sent together.
  meeting->Room().UpdateScript([](fakemcu::Script& s) { s.batchMs = 40; });
  std::vector<Bytes> frames;
  Bytes all;
  for (uint8_t i = 0; i < 3; ++i) {
    Bytes record = {0x01, i, 0xAA, 0xBB, static_cast<uint8_t>(0x10 * i)};
    // Padding makes the records 5, 6 and 7 bytes long, so the batch must hold 18 bytes. Different
    // lengths and contents would reveal a lost, swapped or cut record.
    record.resize(5 + i, 0xCC);
    Bytes m = Message(0x821, 4);
    fakemcu::PutU16(m, 2, static_cast<uint16_t>(record.size()));
    m.insert(m.end(), record.begin(), record.end());
    frames.push_back(m);
    all.insert(all.end(), record.begin(), record.end());
  }
  ASSERT_TRUE(bob->peer->WriteFrames(frames));  // one write: well within the batch's time
  for (RoomClient* c : {alice.get(), carol.get()}) {
    auto batch = c->Next(0x825);
    ASSERT_TRUE(batch);
    // The length field counts the records only and not the 4 bytes before them.
    EXPECT_EQ(fakemcu::GetU16(*batch, 2), all.size());
    EXPECT_EQ(Bytes(batch->begin() + 4, batch->end()), all);
    // A batched record must not also arrive as a single message, or it would be applied twice.
    EXPECT_EQ(c->CountOf(c->Drain(), 0x821), 0u);
  }
}

TEST_F(MeetingFixture, ALateJoinerGetsTheKeptRecordsByteForByte) {
  meeting->Room().UpdateScript([](fakemcu::Script& s) { s.keepRecords = true; });
  std::vector<Bytes> whiteboard;
  for (Bytes record : {Bytes{0x01, 1, 2, 3}, Bytes{0x22, 9}, Bytes{0x05, 0, 0, 0, 0, 0, 7}}) {
    Bytes m = Message(0x821, 4);
    fakemcu::PutU16(m, 2, static_cast<uint16_t>(record.size()));
    m.insert(m.end(), record.begin(), record.end());
    ASSERT_TRUE(bob->Send(m));
    // The high half of the first byte decides: 0x01 and 0x05 give 0 and are kept, 0x22 gives 2 and
    // is not. The late joiner should therefore get two messages, in the order they were sent.
    if ((record[0] >> 4) == 0) whiteboard.push_back(m);  // web browsing (0x2x) is not kept
  }
  // Makes sure the room has taken in all three records before the newcomer logs in. Otherwise one
  // could reach it as live data and the test would not show that it had been kept.
  bob->Drain();
  auto late = Join("_rec", "rec-pw");
  ASSERT_TRUE(late);
  std::vector<Bytes> got;
  for (const auto& m : late->Drain())
    if (CodeOf(m) == 0x821) got.push_back(m);
  EXPECT_EQ(got, whiteboard);
}

TEST_F(MeetingFixture, NothingLargerThanTheTerminalBufferIsSent) {
  // One byte over the limit, 32769 bytes in all.
  Bytes big = Message(0x821, fakemcu::kTerminalBufferBytes + 1);
  EXPECT_FALSE(meeting->Room().Push(bob->id, big));
  EXPECT_EQ(meeting->Room().RefusedMessages(), 1u);
  // The same limit has to hold on the control path. Two hex digits make one byte, so 65538 zeros
  // describe a message of the same size, and the reply must name the size as the reason.
  const std::string reply = meeting->HandleControl(
      "{\"cmd\":\"push\",\"user\":" + std::to_string(bob->id) + ",\"hex\":\"" + std::string(2 * big.size(), '0') + "\"}");
  EXPECT_NE(reply.find("message exceeds the terminal's 32768-byte buffer"), std::string::npos) << reply;
  // Exactly the buffer's size still goes out.
  Bytes full = Message(0x821, fakemcu::kTerminalBufferBytes);
  // The length field leaves out the 4 bytes before the data: 32768 - 4 = 32764, which still fits
  // in its 16 bits.
  fakemcu::PutU16(full, 2, static_cast<uint16_t>(full.size() - 4));
  EXPECT_TRUE(meeting->Room().Push(bob->id, full));
  auto got = bob->Next(0x821);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), fakemcu::kTerminalBufferBytes);
}

// A room without a chairman has nobody who could be asked, so it must not enforce the chair rule.
// The lock request that is ignored when a plain member sends it to the meeting room is obeyed
// here.
TEST(BareRoom, WithoutAnyChairmanEverybodyMayMakeChairRequests) {
  fakemcu::Script script;  // no chairman, no role 1: the scripted rooms of the older tests
  fakemcu::CFakeMcu room(script);
  ASSERT_TRUE(room.Start());
  auto a = RoomClient::Join(room.Port(), "a", "");
  auto b = RoomClient::Join(room.Port(), "b", "");
  ASSERT_TRUE(a && b);
  // b hears the room's messages once the room counts it in (just after its login reply).
  ASSERT_TRUE(room.WaitForClients(2));
  Bytes lock = Message(0x806, 4);
  lock[2] = 1;
  ASSERT_TRUE(a->Send(lock));
  EXPECT_TRUE(b->Next(0x806));
  EXPECT_TRUE(room.CurrentScript().locked);
  // Shows that the request was accepted outright and not counted as ignored.
  EXPECT_EQ(room.IgnoredRequests(), 0u);
}
