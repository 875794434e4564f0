// VideoManagerR: greetings (at SendTo, every 20 s on a manual clock, to the port the frames come
// from), the source id and sender address filters, binding twice, host names, StopReceive unbound.
#include <gtest/gtest.h>

#include <atomic>

#include "video_manager_r.h"
#include "vidlink.h"
#include "vidlink_support.h"

using namespace vidlink_test;

namespace {

HWND FakeWindow() { return reinterpret_cast<HWND>(uintptr_t{0x6161}); }

VIDLINK_RECV_STATS Stats(const VideoManagerR& r) {
  VIDLINK_RECV_STATS s{};
  r.GetStatistics(s);
  return s;
}

// A greeting {id a, id b} as the server sees it.
bool IsGreeting(const CRtpPacket& p, DWORD a, DWORD b) {
  return !p.extension && p.payloadLength == kVideoRecvHelloBytes && Le32(p.Payload()) == a &&
         Le32(p.Payload() + 4) == b && p.bytes.size() == 20;
}

class VideoReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(receiver.StartPreview(nullptr, FakeWindow(), 0));
    ASSERT_EQ(receiver.BindLocalPort(7, 2, 1, port), 1);
  }
  CManualClock clock{1000};
  VideoManagerR receiver{&clock};
  // Greetings that left before the test looks (the thread's first one may follow SendTo's).
  static void Drain(CUdpPeer& peer) {
    CRtpPacket p;
    while (peer.Receive(p, 100)) {
    }
  }
  uint32_t port = 0;
};

}  // namespace

TEST_F(VideoReceiverTest, GreetsAtSendToAndEveryTwentySeconds) {
  EXPECT_GE(port, 10000u);
  uint32_t again = 1234;
  EXPECT_EQ(receiver.BindLocalPort(8, 3, 4, again), 0);  // the running receiver keeps its ids
  EXPECT_EQ(again, 1234u);  // left as it was
  CUdpPeer server;
  EXPECT_EQ(receiver.SendTo("localhost", server.Port()), 0);
  EXPECT_EQ(receiver.SendTo("127.0.0.1", server.Port()), 1);
  CRtpPacket p;
  ASSERT_TRUE(server.Receive(p));
  EXPECT_TRUE(IsGreeting(p, 7, 2));
  Drain(server);
  clock.Advance(19990);
  EXPECT_FALSE(server.Receive(p, 100));
  clock.Advance(10);
  ASSERT_TRUE(server.Receive(p));
  EXPECT_TRUE(IsGreeting(p, 7, 2));
  receiver.StopReceive();
  EXPECT_FALSE(receiver.IsStarted());
}

TEST_F(VideoReceiverTest, KeepsTheExpectedSourceAndFollowsTheServerPort) {
  CUdpPeer server, otherPort, spoofer("127.0.0.2");
  ASSERT_NE(spoofer.Port(), 0) << "127.0.0.2 cannot be bound";
  ASSERT_EQ(receiver.SendTo("127.0.0.1", server.Port()), 1);
  CRtpPacket p;
  ASSERT_TRUE(server.Receive(p));
  Drain(server);

  server.SendPayload(MakeFrame(1, true, 3000, 9), static_cast<uint16_t>(port));  // another member
  server.SendPayload(MakeFrame(1, true, 3000, 1), static_cast<uint16_t>(port));
  ASSERT_TRUE(WaitFor([&] { return Stats(receiver).framesCompleted == 1; }));
  EXPECT_EQ(Stats(receiver).framesOtherId, 1u);
  EXPECT_EQ(Stats(receiver).senderPort, server.Port());

  // Someone else guessing the user id: ignored, the greetings stay with the server.
  spoofer.SendPayload(MakeFrame(2, false, 300, 1), static_cast<uint16_t>(port));
  ASSERT_TRUE(WaitFor([&] { return Stats(receiver).framesRefused == 1; }));
  EXPECT_EQ(Stats(receiver).framesCompleted, 1u);
  EXPECT_EQ(Stats(receiver).senderPort, server.Port());

  // The server's frames now come from another of its ports: the next greeting goes there only.
  otherPort.SendPayload(MakeFrame(2, false, 300, 1), static_cast<uint16_t>(port));
  ASSERT_TRUE(WaitFor([&] { return Stats(receiver).framesCompleted == 2; }));
  EXPECT_EQ(Stats(receiver).senderPort, otherPort.Port());
  clock.Advance(20000);
  ASSERT_TRUE(otherPort.Receive(p));
  EXPECT_TRUE(IsGreeting(p, 7, 2));
  EXPECT_FALSE(server.Receive(p, 100));
  EXPECT_FALSE(spoofer.Receive(p, 10));
}

TEST(VideoReceiver, StopReceiveUnboundReturnsAndBindsAgainAfterStop) {
  VideoManagerR r;
  r.StopReceive();  // never bound
  uint32_t port = 0;
  ASSERT_EQ(r.BindLocalPort(1, 2, 3, port), 1);
  r.StopReceive();
  uint32_t again = 0;
  EXPECT_EQ(r.BindLocalPort(1, 2, 3, again), 1);
  EXPECT_GE(again, 10000u);
}
