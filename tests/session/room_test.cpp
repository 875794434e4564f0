// Several clients in the fake room, each with its own sign-in record and member table.
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>

#include "command_codes.h"
#include "server_messages.h"
#include "session_fixture.h"

using namespace sessiontest;

namespace {

// Runs several real clients against one fake server and checks that what one client sends reaches
// the right others. SetUp starts the server and signs in the chairman, alice, bob and dave in that
// order, so that the order of arrival is known. A test then calls the command manager of one
// client and waits in Expect for the message that the server sends to another. Each client keeps
// its own member table, and the messages received are held in the fixture until the test ends.
struct RoomFixture : testing::Test {
  fakemcu::CFakeMcu mcu{[] {
    fakemcu::Script s;
    s.rooms = {{1, "room"}};
    s.chairman = "chair";
    s.meetingMode = 2;
    s.speakerLimit = 1;
    return s;
  }()};
  std::unique_ptr<Client> chair, a, b, d;
  // A deque, because push_back leaves the elements already in it where they are, so views into
  // earlier messages stay valid.
  std::deque<Bytes> kept;

  void SetUp() override {
    ASSERT_TRUE(mcu.Start());
    chair = Join("chair", 1);
    a = Join("alice", 2);
    b = Join("bob", 3);
    d = Join("dave", 4);
  }
  // The expected count includes the newcomer. Waiting for it means that the server knows this
  // client before the next one signs in. A failed sign-in is reported, but the client is still
  // returned.
  std::unique_ptr<Client> Join(const std::string& name, size_t expectedClients) {
    auto c = std::make_unique<Client>(mcu.Port(), name);
    std::string error;
    EXPECT_TRUE(c->Login(&error)) << error;
    EXPECT_TRUE(mcu.WaitForClients(expectedClients));
    return c;
  }
  // The next decoded message of a code for a client (others are skipped). The messages are kept
  // for the test's duration, since decoded payloads are views into them.
  template <typename T>
  std::optional<T> Expect(Client& c, WORD code) {
    auto raw = c.NextWithCode(code);
    if (!raw) return std::nullopt;
    kept.push_back(std::move(*raw));
    ServerMessage m;
    // A rejected message and a body of another type both give nothing, just as a time-out does.
    if (DecodeServerMessage(kept.back().data(), kept.back().size(), m) != DecodeStatus::Accepted) return std::nullopt;
    if (auto* body = std::get_if<T>(&m.body)) return *body;
    return std::nullopt;
  }
};

}  // namespace

TEST_F(RoomFixture, ChairedFloorRequestGrantedByTheChairman) {
  ASSERT_EQ(chair->info.ownRole, 1);
  ASSERT_EQ(a->info.meetingMode, 2);
  const DWORD alice = a->info.ownUserId;
  // Every earlier member learns of each newcomer.
  auto login = Expect<UserLoginMsg>(*chair, CMD_USER_LOGIN);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->name, "alice");
  chair->table.AddMember(login->userId, login->name, login->role);  // what the dispatcher does

  // The request does not give alice the floor in this mode; the chairman first sees her with state
  // 1.
  ASSERT_TRUE(a->manager.RequestFloor());
  auto applying = Expect<FloorStateMsg>(*chair, CMD_FLOOR_STATE);
  ASSERT_TRUE(applying);
  EXPECT_EQ(applying->userId, alice);
  EXPECT_EQ(applying->state, 1);

  ASSERT_TRUE(chair->manager.GrantFloor(alice, 1));
  for (Client* c : {chair.get(), a.get()}) {
    std::optional<FloorStateMsg> granted;
    // State messages other than 2 may still be queued ahead of the grant, so they are skipped. The
    // loop also ends when nothing more arrives, and the assertion after it then fails.
    do {
      granted = Expect<FloorStateMsg>(*c, CMD_FLOOR_STATE);
    } while (granted && granted->state != 2);
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->userId, alice);
    c->table.SetFloorState(granted->userId, granted->state);
  }
  BYTE state = 0;
  ASSERT_TRUE(chair->table.GetFloorState(alice, &state));
  EXPECT_EQ(state, 2);

  // The speaker limit is one: a second grant is answered with FLOOR_FULL.
  ASSERT_TRUE(chair->manager.GrantFloor(b->info.ownUserId, 1));
  EXPECT_TRUE(chair->NextWithCode(CMD_FLOOR_FULL));
}

TEST_F(RoomFixture, RelayReachesOnlyTheListedMembers) {
  const DWORD listed[] = {b->info.ownUserId};
  const Bytes payload = {0x40, 0x00, 0xAB};
  // The count goes with the list: one entry here, while the fence below passes a null list and
  // 0xFFFF. The first two payload bytes carry the subcommand and are still part of the payload
  // that bob receives.
  ASSERT_TRUE(a->manager.SendToUsers(listed, 1, payload.data(), static_cast<DWORD>(payload.size())));
  auto got = Expect<RelayedDataMsg>(*b, CMD_RELAYED_DATA);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->senderId, a->info.ownUserId);
  EXPECT_EQ(got->subCommand, RELAY_BOARD_PAGE_QUERY);
  EXPECT_EQ(Bytes(got->payload.begin(), got->payload.end()), payload);

  // A fence sent to everybody afterwards is the first relay dave and the chairman see.
  const Bytes fence = {0x01, 0x00};
  ASSERT_TRUE(a->manager.SendToUsers(nullptr, 0xFFFF, fence.data(), 2));
  for (Client* c : {d.get(), chair.get()}) {
    // Proves that nothing came earlier without waiting for a time-out. Had the first relay reached
    // this client, Expect would return it here, with the other subcommand.
    auto first = Expect<RelayedDataMsg>(*c, CMD_RELAYED_DATA);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->subCommand, RELAY_PARAM_QUERY);
  }
}

TEST_F(RoomFixture, OpenVideoAnswersViewerAndOwner) {
  ASSERT_TRUE(a->manager.OpenVideo(b->info.ownUserId));
  auto recv = Expect<StartRecvVideoMsg>(*a, CMD_START_RECV_VIDEO);
  ASSERT_TRUE(recv);
  EXPECT_EQ(recv->result, 0);
  EXPECT_EQ(recv->userId, b->info.ownUserId);
  auto send = Expect<StartSendVideoMsg>(*b, CMD_START_SEND_VIDEO);
  ASSERT_TRUE(send);
  // The viewer and the owner must be given the same port, or the video would not meet at the
  // server.
  EXPECT_EQ(send->serverPort, recv->serverPort);
  EXPECT_NE(send->serverPort, 0);
}

TEST_F(RoomFixture, ChatCameraAndShareStore) {
  ASSERT_TRUE(a->manager.SendChat(b->info.ownUserId, RGB(1, 2, 3), "你好"));
  auto chat = Expect<ChatMsg>(*b, CMD_CHAT);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->text, "你好");
  EXPECT_EQ(chat->fromId, a->info.ownUserId);

  ASSERT_TRUE(a->manager.SendCameraControl(d->info.ownUserId, "\x81\x01\x06", 3));
  auto camera = Expect<RemoteCameraMsg>(*d, CMD_REMOTE_CAMERA);
  ASSERT_TRUE(camera);
  EXPECT_EQ(Bytes(camera->data.begin(), camera->data.end()), (Bytes{0x81, 0x01, 0x06}));

  ASSERT_TRUE(mcu.OfferFile(a->info.ownUserId, b->info.ownUserId, 55, "报告.doc"));
  auto offer = Expect<FileOfferMsg>(*a, CMD_FILE_OFFER);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->senderId, b->info.ownUserId);
  EXPECT_EQ(offer->fileId, 55u);
  EXPECT_EQ(offer->fileName, "报告.doc");

  ASSERT_TRUE(a->manager.CreateWebShareItem(2, 0xFFFFFFFF, 1, "页面", "http://x/", "/srv/a"));
  auto created = Expect<ShareCreatedMsg>(*a, CMD_SHARE_CREATED);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->item.name, "页面");
  EXPECT_EQ(created->item.second, "http://x/");
  EXPECT_EQ(created->item.third, "/srv/a");
  // Arguments three and four are the old and the new parent, as the reply below confirms.
  ASSERT_TRUE(a->manager.MoveShareItem(created->item.itemId, 0, 0xFFFFFFFF, 77));
  auto moved = Expect<ShareMovedMsg>(*a, CMD_SHARE_MOVED);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->result, 0);
  EXPECT_EQ(moved->newParentId, 77u);
  EXPECT_EQ(moved->oldParentId, 0xFFFFFFFFu);
  // Bob asks, not alice, so the new parent 77 has to come from what the server stores and not from
  // the reply alice got.
  ASSERT_TRUE(b->manager.RequestShareList(0xFFFFFFFF, 1));
  auto list = Expect<ShareListMsg>(*b, CMD_SHARE_LIST);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->items.size(), 1u);
  EXPECT_EQ(list->items[0].parentId, 77u);
}

TEST_F(RoomFixture, KnockOnALockedRoomIsDecidedByTheChairman) {
  // Locked only now, because the four members of SetUp had to get in without knocking.
  mcu.UpdateScript([](fakemcu::Script& s) {
    s.locked = true;
    s.knock = fakemcu::KnockMode::Chair;
  });
  for (bool admit : {false, true}) {
    SCOPED_TRACE(admit);
    Client late(mcu.Port(), admit ? "late2" : "late1");
    CommandManagerTimeouts t;
    // Expect waits up to 5 s for a message, so the knocker's wait has to be longer than that.
    t.knockWaitSeconds = 1000;  // 10 s at the test scale
    late.manager.SetTimeouts(t);
    std::promise<BOOL> done;
    // Login blocks until the knock is answered, so it needs its own thread while this one plays
    // the chairman.
    std::thread knocker([&] { done.set_value(late.Login()); });
    auto knock = Expect<KnockMsg>(*chair, CMD_KNOCK);
    ASSERT_TRUE(knock);
    EXPECT_EQ(knock->name, admit ? "late2" : "late1");
    BYTE answer[kKnockAnswerSize];
    // The answer carries the request id from the knock, which ties it to this caller.
    BuildKnockAnswer(knock->requestId, admit, answer);
    ASSERT_TRUE(chair->manager.SendRaw(answer, sizeof answer));
    auto result = done.get_future();
    EXPECT_EQ(result.get(), admit ? TRUE : FALSE);
    // The thread uses late and done by reference, so it must end before they go out of scope.
    knocker.join();
    late.manager.Close();
  }
}
