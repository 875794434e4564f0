/*
 * Runs RTP sessions over real UDP sockets on the loopback address. Most tests use a fixture with
 * an open sender and receiver, whose sleep functions are replaced so that pauses are recorded or
 * skipped. Data goes from SendFrame through a socket to Poll, which reads datagrams, and TakeFrame
 * hands out what is complete. Resend requests are passed straight to Resend, or travel through a
 * relay that loses packets and asks for them again.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "fake_media_video.h"
#include "rtp_session.h"

namespace {

// Host byte order, as the sessions take it; it is converted with htonl only when put into a socket
// address.
constexpr DWORD kLoopback = INADDR_LOOPBACK;

// A plain UDP socket on 127.0.0.1 for sending crafted datagrams.
struct RawSocket {
  // The struct owns this descriptor and closes it in its destructor, so keep one object per socket
  // and do not copy it.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ~RawSocket() { ::close(fd); }
  // Binds 127.0.0.1 on a free port; returns it.
  WORD Bind() const {
    // The port stays zero, which makes the system choose a free one. It is known only after bind,
    // hence the getsockname call.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  // Fragment indexes of the packets waiting (non-blocking).
  std::vector<int> FragmentIndexes() const {
    std::vector<int> out;
    BYTE b[2000];
    for (;;) {
      const ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
      // An empty queue gives -1 and ends the loop. A datagram shorter than 24 bytes has no
      // fragment fields to read and ends it too.
      if (n < 24) break;
      out.push_back(b[22] | (b[23] << 8));
    }
    return out;
  }
  // A length of zero is allowed and sends an empty datagram.
  void SendTo(const void* data, size_t n, WORD port) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = htons(port);
    ::sendto(fd, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
};

// Each test gets fresh sessions. A failed Create in SetUp is fatal, so the test body does not run
// on a closed session.
class RtpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sender.Create(30000, kLoopback), 0);
    ASSERT_EQ(receiver.Create(30100, kLoopback), 0);
    // Records the requested milliseconds instead of waiting, so pacing can be checked exactly and
    // without delay.
    sender.SetSleeper([this](DWORD ms) { sleeps.push_back(ms); });
    receiver.SetSleeper([](DWORD) {});
  }
  // Polls until `count` payloads are ready (loopback delivery is immediate; a few tries cover the rest).
  std::vector<std::unique_ptr<CRtpPacket>> Receive(CRtpSession& s, size_t count) {
    std::vector<std::unique_ptr<CRtpPacket>> out;
    // Gives up after 200 polls and may then return fewer frames than asked, so callers assert the
    // size before indexing. The inner loop empties the ready list and can also return more.
    for (int tries = 0; tries < 200 && out.size() < count; ++tries) {
      s.Poll();
      while (auto f = s.TakeFrame()) out.push_back(std::move(f));
    }
    return out;
  }
  CRtpSession sender, receiver;
  // Pauses requested by the sender, in order; tests clear it to look at one step alone.
  std::vector<DWORD> sleeps;
};

TEST_F(RtpSessionTest, CreateTwiceAndPortsTaken) {
  EXPECT_EQ(sender.Create(30000, kLoopback), CRtpSession::RTP_ERR_OPEN);
  CRtpSession a, b, c;
  ASSERT_EQ(a.Create(31000, kLoopback), 0);
  ASSERT_EQ(b.Create(31000, kLoopback), 0);
  ASSERT_EQ(c.Create(31000, kLoopback), 0);
  // Create moves on to the next port when one is taken. The ports are compared with the one a
  // received, not with 31000, which may itself be in use.
  EXPECT_EQ(b.GetPort(), a.GetPort() + 1);
  EXPECT_EQ(c.GetPort(), a.GetPort() + 2);
  EXPECT_EQ(a.Close(), 0);
  EXPECT_EQ(a.Close(), CRtpSession::RTP_ERR_NOT_OPEN);
  EXPECT_EQ(a.SendFrame(reinterpret_cast<const BYTE*>("x"), 1), CRtpSession::RTP_ERR_NOT_OPEN);
  EXPECT_EQ(a.Poll(), CRtpSession::RTP_ERR_NOT_OPEN);
}

TEST_F(RtpSessionTest, Destinations) {
  EXPECT_EQ(sender.AddDestination(kLoopback, 5000), 0);
  // Adding the same address and port again succeeds but is stored once, so a single delete removes
  // it.
  EXPECT_EQ(sender.AddDestination(kLoopback, 5000), 0);
  EXPECT_EQ(sender.GetDestinationCount(), 1u);
  EXPECT_EQ(sender.DeleteDestination(kLoopback, 5001), CRtpSession::RTP_ERR_NO_DEST);
  EXPECT_EQ(sender.DeleteDestination(kLoopback, 5000), 0);
  EXPECT_EQ(sender.GetDestinationCount(), 0u);
}

TEST_F(RtpSessionTest, SequenceAndTimestampPerPayloadAndPacing) {
  sender.AddDestination(kLoopback, static_cast<WORD>(receiver.GetPort()));
  sender.SetPacingLevel(0);
  const WORD seq = sender.GetSequence();
  const DWORD ts = sender.GetTimestamp();
  // Seven full pieces of 1400 bytes make exactly seven packets.
  std::vector<BYTE> one(100, 1), seven(7 * 1400, 2);
  sender.SendFrame(one.data(), one.size());
  EXPECT_TRUE(sleeps.empty());  // one packet: no sleep
  sender.SendFrame(seven.data(), seven.size());
  // Round brackets matter here: six entries of value 10, not the two entries 6 and 10.
  EXPECT_EQ(sleeps, std::vector<DWORD>(6, 10));  // seven packets: six sleeps
  const auto got = Receive(receiver, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->sequence, seq);
  // Without the cast the sum would be an int and could be 65536 where the sequence wraps to 0.
  EXPECT_EQ(got[1]->sequence, static_cast<WORD>(seq + 1));
  EXPECT_EQ(got[0]->timestamp, ts);
  // The timestamp advances by 30 per payload, not per packet.
  EXPECT_EQ(got[1]->timestamp, ts + 30);
  sleeps.clear();
  sender.SetPacingLevel(1);
  std::vector<BYTE> thirteen(13 * 1400, 3);
  sender.SendFrame(thirteen.data(), thirteen.size());
  // Level 1 pauses less often but longer: thirteen packets give two sleeps of 20.
  EXPECT_EQ(sleeps, (std::vector<DWORD>{20, 20}));
  // Lengths 0 and 65537 send nothing and take no number.
  const WORD before = sender.GetSequence();
  EXPECT_EQ(sender.SendFrame(one.data(), 0), 0);
  std::vector<BYTE> big(65537);
  EXPECT_EQ(sender.SendFrame(big.data(), big.size()), 0);
  EXPECT_EQ(sender.GetSequence(), before);
}

TEST_F(RtpSessionTest, HistoryAcrossTheWrap) {
  sender.SetHistory(true);
  // Starts three before the wrap, so the five frames kept span 65535 to 0.
  sender.SetSequence(65533);
  std::vector<BYTE> frame(3000, 9);
  for (int i = 0; i < 5; ++i) sender.SendFrame(frame.data(), frame.size());
  EXPECT_EQ(sender.GetHistoryFrames(), (std::vector<WORD>{65533, 65534, 65535, 0, 1}));
  sender.SendFrame(frame.data(), frame.size());
  // The history holds five frames, listed oldest first. The sixth pushes out 65533, the oldest in
  // sending order although it is the largest number.
  EXPECT_EQ(sender.GetHistoryFrames(), (std::vector<WORD>{65534, 65535, 0, 1, 2}));
}

// Builds a request as Resend expects it after reception. The payload holds the frame number in
// little-endian, then one byte per fragment, where 1 means present and 0 means missing.
CRtpPacket ResendRequest(WORD frame, const std::vector<int>& missing, DWORD address, WORD port) {
  CRtpPacket r;
  // The 12 header bytes are only filler, because the packet is handed to Resend directly and not
  // parsed.
  r.bytes.assign(12 + kRtpResendReqBytes, 1);
  r.payloadOffset = 12;
  r.payloadLength = kRtpResendReqBytes;
  r.bytes[12] = static_cast<BYTE>(frame);
  r.bytes[13] = static_cast<BYTE>(frame >> 8);
  // An index must stay below kRtpResendReqBytes - 2, or the write leaves the buffer.
  for (int i : missing) r.bytes[14 + i] = 0;
  r.sourceAddress = address;
  r.sourcePort = port;
  return r;
}

TEST_F(RtpSessionTest, ResendSendsExactlyTheMissingFragmentsToTheRequester) {
  sender.SetHistory(true);
  sender.AddDestination(kLoopback, 9);  // the requester's address is a destination (any port)
  std::vector<BYTE> frame(10 * 1400, 4);
  const WORD seq = sender.GetSequence();
  sender.SendFrame(frame.data(), frame.size());
  // Drops the pauses of the first transmission, so that only those of the resend are compared.
  sleeps.clear();
  // The answer goes to the request's address and port.
  RawSocket requester;
  // The socket must be bound before Resend runs, or the answer has no port to reach.
  const WORD port = requester.Bind();
  sender.Resend(ResendRequest(seq, {3, 7}, kLoopback, port));
  EXPECT_EQ(requester.FragmentIndexes(), (std::vector<int>{3, 7}));
  EXPECT_EQ(sleeps, (std::vector<DWORD>{10}));  // paused after packet 5 only, once something was resent
  // A frame no longer in the history, and a short request, are not answered.
  sleeps.clear();
  sender.Resend(ResendRequest(static_cast<WORD>(seq + 100), {0}, kLoopback, port));
  CRtpPacket shortRequest = ResendRequest(seq, {0}, kLoopback, port);
  // Only the stated length shrinks; the bytes stay in place, so the refusal must come from
  // payloadLength.
  shortRequest.payloadLength = 65;
  sender.Resend(shortRequest);
  EXPECT_TRUE(requester.FragmentIndexes().empty());
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(RtpSessionTest, ResendRequestsFromOthersAreIgnored) {
  sender.SetHistory(true);
  sender.AddDestination(kLoopback, 9);
  std::vector<BYTE> frame(3 * 1400, 4);
  const WORD seq = sender.GetSequence();
  sender.SendFrame(frame.data(), frame.size());
  sleeps.clear();
  RawSocket requester;
  const WORD port = requester.Bind();
  // 127.0.0.2 is not a destination's address: no answer, so no reflection to a forged address.
  sender.Resend(ResendRequest(seq, {0, 1, 2}, 0x7F000002, port));
  EXPECT_TRUE(requester.FragmentIndexes().empty());
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(RtpSessionTest, EmptyAndOversizedDatagramsDoNotStopReception) {
  RawSocket raw;
  // These two datagrams are sent first, so they wait ahead of the good frames. Receiving zero
  // bytes on UDP is an ordinary result and must not be taken for an empty queue or a closed
  // connection.
  raw.SendTo("", 0, static_cast<WORD>(receiver.GetPort()));
  std::vector<BYTE> big(3000, 0x80);
  raw.SendTo(big.data(), big.size(), static_cast<WORD>(receiver.GetPort()));
  sender.AddDestination(kLoopback, static_cast<WORD>(receiver.GetPort()));
  std::vector<BYTE> a(500, 1), b(5000, 2);
  sender.SendFrame(a.data(), a.size());
  sender.SendFrame(b.data(), b.size());
  const auto got = Receive(receiver, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->payloadLength, 500u);
  EXPECT_EQ(got[1]->payloadLength, 5000u);
  // Exactly the empty and the 3000-byte datagram count as dropped.
  EXPECT_EQ(receiver.GetDroppedDatagrams(), 2u);
}

TEST(FakeVideoRelay, LearnsReceiverForwardsAndRecoversLostFragments) {
  CFakeVideoRelay::Options o;
  // The seed and a loss of 0.2 apply to a frame of 20 packets, so some fragments will probably
  // need a resend.
  o.seed = 7;
  o.loss = 0.2;
  o.requestResends = true;
  o.resendAfterMs = 1;
  o.maxRequests = 20;
  CFakeVideoRelay relay(o);
  const WORD port = relay.Start();
  ASSERT_NE(port, 0);
  CRtpSession sender, receiver;
  ASSERT_EQ(sender.Create(32000, kLoopback), 0);
  ASSERT_EQ(receiver.Create(32100, kLoopback), 0);
  // History must be on before the frame is sent, otherwise there is nothing to answer requests
  // from.
  sender.SetHistory(true);
  sender.SetSleeper([](DWORD) {});
  sender.AddDestination(kLoopback, port);
  receiver.AddDestination(kLoopback, port);
  const BYTE hello[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  // The relay learns where to forward from this first packet. The wait below keeps the video from
  // being sent before a receiver is known.
  receiver.SendFrame(hello, sizeof hello);
  while (relay.ReceiverCount() == 0) std::this_thread::yield();
  std::vector<BYTE> frame(20 * 1400);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i * 13);
  sender.SendFrame(frame.data(), frame.size());
  std::unique_ptr<CRtpPacket> got;
  // The relay asks for what it lost; the sender answers from its history until the frame is whole.
  for (int round = 0; round < 200000 && !got; ++round) {
    // One thread drives both sessions: the sender takes in requests and answers them, then the
    // receiver collects what the relay passed on.
    sender.Poll();
    while (auto req = sender.TakeFrame())
      if (req->payloadLength == kRtpResendReqBytes) sender.Resend(*req);
    receiver.Poll();
    got = receiver.TakeFrame();
    std::this_thread::yield();
  }
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->payloadLength, frame.size());
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), got->Payload()));
  const auto stats = relay.GetStats();
  EXPECT_EQ(stats.greetings, 1u);
  // The resend counters are checked only if something was lost, since a run without loss needs no
  // requests.
  if (stats.lost > 0) {
    EXPECT_GE(stats.requestsSent, 1u);
    EXPECT_GE(stats.resentReceived, 1u);
  }
}

}  // namespace
