// Sender and receiver through the fake relay, with pictures the test sets: a late receiver gets a
// full picture, a waiting receiver gets exactly one, conferences stay apart, a wrong hello is refused, and a receiver drops a
// connection that sends bad or cut input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "deskcast_receiver.h"
#include "deskcast_sender.h"
#include "deskcast_test_util.h"
#include "deskcast_wire.h"
#include "fake_deskcast_relay.h"
#include "framed_peer.h"

using namespace deskcast;
using namespace deskcasttest;

namespace {

// Returns null when connecting or sending the hello fails. A stream that comes back is not yet
// accepted: the relay reads the hello later, and a refusal shows only as a closed connection.
std::unique_ptr<CTcpStream> Connect(uint16_t port, uint32_t conference, uint32_t user, Role role) {
  auto stream = std::make_unique<CTcpStream>(2);
  if (!stream->Connect("127.0.0.1", port)) return nullptr;
  Hello hello;
  hello.conference = conference;
  hello.userId = user;
  hello.role = role;
  const auto bytes = EncodeHello(hello);
  if (!stream->Send(bytes.data(), static_cast<DWORD>(bytes.size()))) return nullptr;
  return stream;
}

// The callbacks hold this, so the object must stay where it was built. The counters are declared
// before r, so r is destroyed first and a callback during its destruction still finds them.
struct Receiver {
  std::atomic<int> pictures{0};
  std::atomic<int> lost{0};
  std::unique_ptr<CDeskcastReceiver> r;
  Receiver(std::unique_ptr<CTcpStream> stream) {
    r = std::make_unique<CDeskcastReceiver>(std::move(stream), [this] { ++pictures; }, [this] { ++lost; });
    r->Start();
  }
  // Copies the frame inside the WithPicture callback, so the tests compare pixels on their own
  // copy and not on one the receiver may be changing.
  ScreenFrame Picture() {
    ScreenFrame copy;
    r->WithPicture([&](const ScreenFrame& f) { copy = f; });
    return copy;
  }
};

// The sender owns the source; the raw pointer is taken before the move so that a test can still
// set new pictures, and it must not be used once s is gone. The default period of 60000 ms lies
// far beyond the waits in these tests.
struct Sender {
  CSettableSource* source;
  std::atomic<int> lost{0};
  std::unique_ptr<CDeskcastSender> s;
  Sender(std::unique_ptr<CTcpStream> stream, const ScreenFrame& first, int fullPeriodMs = 60000) {
    auto src = std::make_unique<CSettableSource>(first);
    source = src.get();
    s = std::make_unique<CDeskcastSender>(std::move(src), std::move(stream), SenderTimings{10, fullPeriodMs},
                                          [this] { ++lost; });
    s->Start();
  }
};

// Each test gets its own relay, so conference numbers can repeat between tests. A failed assertion
// in SetUp keeps the test body from running. Senders and receivers local to a body are destroyed
// before the relay.
struct RelayFixture : testing::Test {
  fakedeskcast::CFakeDeskcastRelay relay;
  void SetUp() override { ASSERT_TRUE(relay.Start()); }
};

TEST_F(RelayFixture, LateReceiverGetsAFullPicture) {
  const ScreenFrame screen = Pattern(300, 150, 9);
  Receiver early(Connect(relay.Port(), 1, 10, kRoleReceiver));
  // Connect returns before the relay has handled the hello, so this wait makes sure the receiver
  // is there before the broadcaster comes.
  ASSERT_TRUE(WaitFor([&] { return relay.ReceiverCount(1) == 1; }));
  Sender sender(Connect(relay.Port(), 1, 11, kRoleBroadcaster), screen);
  ASSERT_TRUE(WaitFor([&] { return SamePixels(early.Picture(), screen); }));
  // The screen stays as it is: nothing more goes out until someone joins.
  const int before = early.pictures;
  // Taken once the early receiver has its picture, so the one further request expected below
  // belongs to the late receiver.
  const int requests = relay.FullRequests();
  Receiver late(Connect(relay.Port(), 1, 12, kRoleReceiver));
  ASSERT_TRUE(WaitFor([&] { return SamePixels(late.Picture(), screen); }));
  EXPECT_EQ(relay.FullRequests(), requests + 1);
  // A change reaches both.
  ScreenFrame changed = screen;
  FillRect(changed, 100, 100, 10, 10, 0x00FF00);
  sender.source->Set(changed);
  EXPECT_TRUE(WaitFor([&] { return SamePixels(early.Picture(), changed) && SamePixels(late.Picture(), changed); }));
  EXPECT_GT(early.pictures, before);
  // The counters only go up, so a sum of 0 means that none of the three lost its connection.
  EXPECT_EQ(early.lost + late.lost + sender.lost, 0);
}

// Reads the stream's messages as a receiver sees them for `ms` milliseconds; counts the whole
// pictures and the pictures of changes among them.
struct PictureCount {
  int whole = 0;
  int changes = 0;
};
// Each read gets only the time still left, so steady traffic cannot stretch the total. It adds to
// count without resetting it, so totals run on over several calls. It also returns early when no
// frame comes.
void CountPictures(testkit::CFramedPeer& peer, int ms, PictureCount& count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const auto frame = peer.ReadFrame(static_cast<int>(left.count()));
    if (!frame) return;
    // Byte 5 of a screen message is 1 for a whole picture. The size is checked first, which keeps
    // both index reads inside the frame.
    if (frame->size() == 6 && (*frame)[0] == kMsgScreen) ++((*frame)[5] == 1 ? count.whole : count.changes);
  }
}

TEST_F(RelayFixture, AReceiverWaitingForTheBroadcasterGetsOneWholePicture) {
  // A plain framed peer, because the test must see the screen messages themselves; a Receiver only
  // reports that a picture is done.
  auto receiver = testkit::CFramedPeer::Connect(relay.Port());
  ASSERT_TRUE(receiver);
  Hello hello;
  hello.conference = 3;
  hello.userId = 20;
  hello.role = kRoleReceiver;
  ASSERT_TRUE(receiver->WriteFrame(EncodeHello(hello)));
  ASSERT_TRUE(WaitFor([&] { return relay.ReceiverCount(3) == 1; }));
  const ScreenFrame screen = Pattern(320, 200, 5);
  Sender sender(Connect(relay.Port(), 3, 21, kRoleBroadcaster), screen);
  // The screen stands still: the broadcaster's first picture is the only one.
  PictureCount count;
  // Reads on for the whole time instead of stopping at the first picture, since a surplus second
  // one would arrive after it.
  CountPictures(*receiver, 400, count);
  EXPECT_EQ(count.whole, 1);
  EXPECT_EQ(count.changes, 0);
  ScreenFrame changed = screen;
  FillRect(changed, 10, 10, 4, 4, 0x0000FF);
  sender.source->Set(changed);
  CountPictures(*receiver, 400, count);
  // The count runs on from the first call, so 1 still means no whole picture was added by the
  // change.
  EXPECT_EQ(count.whole, 1);
  EXPECT_EQ(count.changes, 1);
  EXPECT_EQ(sender.lost, 0);
}

// A screen source whose first grab waits until the test lets it go on.
class CGatedSource : public CSettableSource {
 public:
  using CSettableSource::CSettableSource;
  // The wait gives up the lock, so WaitGrabbing and Open can take it meanwhile. m_open is never
  // reset, so later grabs pass straight through. Only Open ends the wait: a test that leaves it
  // out keeps the grabbing thread here.
  bool Grab(ScreenFrame* frame) override {
    {
      std::unique_lock<std::mutex> lock(m_gateLock);
      m_grabbing = true;
      m_gateChanged.notify_all();
      m_gateChanged.wait(lock, [this] { return m_open; });
    }
    return CSettableSource::Grab(frame);
  }
  // The flag stays set, so this also succeeds when the grab began before the call; it returns
  // false after 5 seconds without one.
  bool WaitGrabbing() {
    std::unique_lock<std::mutex> lock(m_gateLock);
    return m_gateChanged.wait_for(lock, std::chrono::seconds(5), [this] { return m_grabbing; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_open = true;
    m_gateChanged.notify_all();
  }

 private:
  std::mutex m_gateLock;
  std::condition_variable m_gateChanged;
  bool m_grabbing = false;
  bool m_open = false;
};

// The test is the relay: a request that reaches the broadcaster while its whole picture is still
// being taken is served by that picture; one that comes after the picture went out gets another.
TEST(DeskcastSender, AWholePictureServesTheRequestsThatCameBeforeIt) {
  testkit::CLoopbackListener listener;
  auto stream = std::make_unique<CTcpStream>(2);
  ASSERT_TRUE(stream->Connect("127.0.0.1", listener.Port()));
  auto relaySide = listener.Accept();
  ASSERT_TRUE(relaySide);
  auto source = std::make_unique<CGatedSource>(Pattern(200, 120, 8));
  CGatedSource* gate = source.get();
  std::atomic<int> lost{0};
  CDeskcastSender sender(std::move(source), std::move(stream), SenderTimings{10, 60000}, [&] { ++lost; });
  sender.Start();
  // The request must arrive during the grab; sent earlier, it would not test a picture already
  // being taken.
  ASSERT_TRUE(gate->WaitGrabbing());
  const uint8_t request = kMsgFullRequest;
  ASSERT_TRUE(relaySide->WriteFrame(&request, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the request is read meanwhile
  gate->Open();
  PictureCount count;
  CountPictures(*relaySide, 400, count);
  EXPECT_EQ(count.whole, 1);
  ASSERT_TRUE(relaySide->WriteFrame(&request, 1));
  CountPictures(*relaySide, 400, count);
  // A running total: one picture from before and one for the second request.
  EXPECT_EQ(count.whole, 2);
  EXPECT_EQ(count.changes, 0);
  sender.Stop();
  // Checked after Stop, so ending the sender from its own side must not count as a lost connection
  // either.
  EXPECT_EQ(lost, 0);
}

TEST_F(RelayFixture, ConferencesStayApart) {
  // The two sizes differ, 128 x 64 and 64 x 128, so a picture that reached the wrong conference
  // could not compare equal.
  const ScreenFrame one = Pattern(128, 64, 1);
  const ScreenFrame two = Pattern(64, 128, 2);
  Sender a(Connect(relay.Port(), 1, 1, kRoleBroadcaster), one);
  Sender b(Connect(relay.Port(), 2, 2, kRoleBroadcaster), two);
  Receiver ra(Connect(relay.Port(), 1, 3, kRoleReceiver));
  Receiver rb(Connect(relay.Port(), 2, 4, kRoleReceiver));
  ASSERT_TRUE(WaitFor([&] { return SamePixels(ra.Picture(), one) && SamePixels(rb.Picture(), two); }));
  // A second broadcaster in a conference is refused.
  auto third = Connect(relay.Port(), 1, 5, kRoleBroadcaster);
  ASSERT_TRUE(third);
  uint8_t buffer[16];
  // Connecting worked, since the relay refuses only after reading the hello; the refusal is seen
  // here as an end of stream with no data.
  EXPECT_EQ(third->Recv(buffer, sizeof(buffer)), 0u);
  EXPECT_FALSE(third->IsConnected());
  EXPECT_EQ(relay.BroadcasterCount(), 2);
}

TEST_F(RelayFixture, ANewBroadcasterTakesOverForTheReceivers) {
  Receiver receiver(Connect(relay.Port(), 4, 1, kRoleReceiver));
  const ScreenFrame first = Pattern(200, 100, 1);
  {
    // The inner scope ends this sender before the next one connects, because a second broadcaster
    // in the same conference is refused.
    Sender sender(Connect(relay.Port(), 4, 2, kRoleBroadcaster), first);
    ASSERT_TRUE(WaitFor([&] { return SamePixels(receiver.Picture(), first); }));
  }
  // Another size than the first picture, which the decoder takes only with a full picture, so the
  // receiver has to be given one on the connection it already has.
  const ScreenFrame second = Pattern(90, 150, 2);
  Sender next(Connect(relay.Port(), 4, 3, kRoleBroadcaster), second);
  EXPECT_TRUE(WaitFor([&] { return SamePixels(receiver.Picture(), second); }));
  EXPECT_EQ(receiver.lost, 0);
}

TEST_F(RelayFixture, WrongHelloIsRefusedWithALogLine) {
  struct Case {
    size_t index;
    uint8_t value;
    const char* reason;
  };
  for (const Case& c : {Case{0, 'X', "wrong magic"}, Case{4, 9, "unknown version"}}) {
    SCOPED_TRACE(c.reason);
    Hello hello;
    hello.role = kRoleReceiver;
    std::vector<uint8_t> bytes = EncodeHello(hello);
    // The rest of the hello stays valid, so the logged reason can only come from this byte.
    bytes[c.index] = c.value;
    auto peer = testkit::CFramedPeer::Connect(relay.Port());
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->WriteFrame(bytes));
    // The log is read only after the relay has closed the connection, when it has dealt with the
    // hello.
    EXPECT_TRUE(peer->WaitClosed());
    const auto lines = relay.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
  }
  EXPECT_EQ(relay.RefusedHellos(), 2);
}

TEST_F(RelayFixture, BroadcasterNoticesTheRelayGoing) {
  Sender sender(Connect(relay.Port(), 1, 1, kRoleBroadcaster), Pattern(64, 64, 0));
  Receiver receiver(Connect(relay.Port(), 1, 2, kRoleReceiver));
  // A picture has passed through, so both connections are known to work before the relay stops.
  ASSERT_TRUE(WaitFor([&] { return receiver.pictures > 0; }));
  relay.Stop();
  EXPECT_TRUE(WaitFor([&] { return sender.lost == 1 && receiver.lost == 1; }));
  EXPECT_FALSE(sender.s->Running());
  EXPECT_FALSE(receiver.r->Running());
}

// A hand-driven relay that sends the receiver a valid picture and then the bad input.
TEST(DeskcastReceiver, BadOrCutInputDropsTheConnection) {
  // The first picture of an encoder is whole even though full is false. Its messages start a
  // deflate stream, so they can be replayed to the new receiver of each case.
  CTileEncoder encoder;
  std::vector<std::vector<uint8_t>> picture;
  encoder.Encode(Pattern(70, 70, 4), false, [&](const uint8_t* d, size_t n) {
    picture.emplace_back(d, d + n);
    return true;
  });
  struct Case {
    const char* name;
    std::vector<uint8_t> raw;  // bytes written after the valid picture, then the relay closes
    bool close;
    const char* reason;
  };
  const std::vector<uint8_t> bigScreen = EncodeScreen(9000, 10, true);
  const Case cases[] = {
      {"size over 8192", testkit::MakeFrame(2, bigScreen), false, "outside 1..8192"},
      {"tile outside", [] {
         // Tiles are 64 pixels wide, so a 70-pixel screen has columns 0 and 1, and column 5 would
         // start at pixel 320. The valid screen message goes first; without it the tile would be
         // refused as outside a picture.
         std::vector<uint8_t> tile = EncodeTileHeader(5, 0);
         tile.push_back(0x78);
         auto raw = testkit::MakeFrame(2, EncodeScreen(70, 70, false));
         const auto second = testkit::MakeFrame(2, tile);
         raw.insert(raw.end(), second.begin(), second.end());
         return raw;
       }(), false, "outside the screen"},
      {"cut frame", [] {
         auto f = testkit::MakeFrame(2, std::vector<uint8_t>(40, 2));
         // Cuts a frame that announces 40 bytes of payload. The close that follows matters: on an
         // open connection the receiver would go on waiting for the rest.
         f.resize(20);
         return f;
       }(), true, "broken frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::CLoopbackListener listener;
    auto stream = std::make_unique<CTcpStream>(2);
    ASSERT_TRUE(stream->Connect("127.0.0.1", listener.Port()));
    auto relaySide = listener.Accept();
    ASSERT_TRUE(relaySide);
    Receiver receiver(std::move(stream));
    for (const auto& m : picture) ASSERT_TRUE(relaySide->WriteFrame(m));
    // Waits for the good picture first, so that the size check at the end shows it outlived the
    // bad input.
    ASSERT_TRUE(WaitFor([&] { return receiver.pictures == 1; }));
    ASSERT_TRUE(relaySide->WriteRaw(c.raw));
    if (c.close) relaySide->Close();
    // Where close is false the test keeps its end open, so the drop is the receiver's own doing.
    EXPECT_TRUE(WaitFor([&] { return receiver.lost == 1; }));
    EXPECT_FALSE(receiver.r->Running());
    EXPECT_NE(receiver.r->DropReason().find(c.reason), std::string::npos) << receiver.r->DropReason();
    EXPECT_EQ(receiver.Picture().width, 70);  // the last good picture stays
  }
}

}  // namespace
