// Framed TCP stream against the loopback test kit.
#include "tcp_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include "framed_peer.h"
#include "fast_timings.h"

using testkit::Bytes;
using testkit::CFramedPeer;
using testkit::CLoopbackListener;

namespace {

// Every wait of the stream shrunk: one caller "second" lasts 10 ms.
TcpStreamTimings FastTimings() {
  TcpStreamTimings t;
  // The only value stretched for slow sanitizer builds. Time-outs that callers give in seconds
  // grow with it, while the limits set below in milliseconds stay as they are.
  t.msPerSecond = 10 * testkit::kSanitizerSlowdown;
  t.sendWaitSeconds = 5;
  t.sendRetrySleepMs = 5;
  t.sendOverallMs = 300;
  t.connectMs = 2000;
  return t;
}

// One stream connected to an accepted peer over loopback. The listener stays open for the
// fixture's lifetime, so a test can close the stream and connect again to the same port.
struct Connected {
  CLoopbackListener listener;
  CTcpStream* stream = nullptr;
  std::unique_ptr<CFramedPeer> peer;

  explicit Connected(int kind = 2) {
    stream = TcpStream_Create(kind);
    stream->SetTimings(FastTimings());
    // Connecting before accepting works on one thread because the system completes the handshake
    // for a listening socket. EXPECT is used since the fatal ASSERT macros cannot be used in a
    // constructor, so a failed set-up is reported but the test goes on.
    EXPECT_EQ(TcpStream_Connect(stream, "127.0.0.1", listener.Port()), 1);
    peer = listener.Accept(kind);
    EXPECT_NE(peer, nullptr);
  }
  ~Connected() { TcpStream_Destroy(&stream); }
};

// Steps of 7 modulo 256 repeat only after 256 bytes, so lost, doubled or shifted bytes show up in
// a comparison. Seed 9 gives 9, 16, 23 and so on.
Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

}  // namespace

// Null streams give 0 from each transfer call and are accepted by Close and Destroy. Destroy is
// used in two forms, with the pointer's address and with the pointer itself, and both leave the
// caller's variable null.
TEST(TcpStream, CreateRefusesUnknownKindsAndWrappersAcceptNull) {
  EXPECT_EQ(TcpStream_Create(0), nullptr);
  EXPECT_EQ(TcpStream_Create(3), nullptr);
  EXPECT_EQ(TcpStream_Create(-1), nullptr);
  char buf[8];
  EXPECT_EQ(TcpStream_Connect(nullptr, "127.0.0.1", 1), 0);
  EXPECT_EQ(TcpStream_Send(nullptr, "x", 1), 0u);
  EXPECT_EQ(TcpStream_Recv(nullptr, buf, sizeof buf), 0u);
  EXPECT_EQ(TcpStream_ReceiveTimeout(nullptr, buf, sizeof buf, 1), 0u);
  EXPECT_EQ(TcpStream_RecvTimeout(nullptr, buf, sizeof buf, 1), 0u);
  TcpStream_Close(nullptr);
  TcpStream_Destroy(static_cast<CTcpStream**>(nullptr));
  CTcpStream* none = nullptr;
  TcpStream_Destroy(&none);
  EXPECT_TRUE(InitWinsock());

  CTcpStream* s = TcpStream_Create(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetHeaderSize(), 2);
  TcpStream_Destroy(&s);
  EXPECT_EQ(s, nullptr);
  s = TcpStream_Create(2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetHeaderSize(), 6);
  TcpStream_Destroy(s);
  EXPECT_EQ(s, nullptr);
}

TEST(TcpStream, ConnectFailsWithoutListenerAndForNamesOrNull) {
  CTcpStream* s = TcpStream_Create(2);
  s->SetTimings(FastTimings());
  EXPECT_EQ(TcpStream_Connect(s, "127.0.0.1", testkit::UnusedLoopbackPort()), 0);
  EXPECT_FALSE(s->IsConnected());
  EXPECT_EQ(TcpStream_Connect(s, "localhost", 80), 0);  // no name lookup
  EXPECT_EQ(TcpStream_Connect(s, nullptr, 80), 0);
  char buf[4];
  // A stream whose connection attempts failed still accepts calls; send and receive return 0
  // instead of blocking.
  EXPECT_EQ(TcpStream_Send(s, "ab", 2), 0u);
  EXPECT_EQ(TcpStream_Recv(s, buf, sizeof buf), 0u);
  TcpStream_Destroy(&s);
}

// Lengths go out low byte first. Kind 2 carries the payload length alone, 300 = 0x012C, written as
// 2C 01 between the two 0xFE marks. Kind 1 counts its own header, 302 = 0x012E, written as 2E 01.
// The return value counts header and payload together.
TEST(TcpStream, SendWritesHeaderAndPayloadOfEachKind) {
  for (int kind : {1, 2}) {
    Connected c(kind);
    Bytes payload = Pattern(300);
    EXPECT_EQ(TcpStream_Send(c.stream, payload.data(), 300), 300u + (kind == 2 ? 6 : 2));
    Bytes wire(kind == 2 ? 306 : 302);
    ASSERT_TRUE(c.peer->ReadRaw(wire.data(), wire.size()));
    Bytes header(wire.begin(), wire.begin() + (kind == 2 ? 6 : 2));
    if (kind == 2)
      EXPECT_EQ(header, (Bytes{0xFE, 0x00, 0x2C, 0x01, 0xFE, 0x00}));
    else
      EXPECT_EQ(header, (Bytes{0x2E, 0x01}));  // total 302 includes the header
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), wire.end() - 300));
  }
}

TEST(TcpStream, RefusedPayloadsSendNothingAndKeepTheConnection) {
  struct Case {
    int kind;
    DWORD length;
    bool accepted;
  };
  // Both sides of each limit: kind 2 takes 65530 payload bytes and refuses 65531, kind 1 takes
  // 65532 and refuses 65533. An empty payload is refused for both kinds, although a received empty
  // frame is accepted.
  const Case cases[] = {
      {2, 0, false}, {2, 65531, false}, {2, 65530, true},
      {1, 0, false}, {1, 65533, false}, {1, 65532, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " length " << k.length);
    Connected c(k.kind);
    // Length 0 still gets a one-byte buffer, so the refusal is due to the length and not to a null
    // pointer.
    Bytes payload = Pattern(k.length ? k.length : 1);
    DWORD r = TcpStream_Send(c.stream, payload.data(), k.length);
    if (!k.accepted) {
      EXPECT_EQ(r, 0u);
      EXPECT_TRUE(c.stream->IsConnected());
      // Not even a header may have gone out, or the peer would take the next frame's bytes for the
      // missing payload.
      EXPECT_TRUE(c.peer->IsQuiet(50));
      // Still usable afterwards.
      EXPECT_GT(TcpStream_Send(c.stream, "ok", 2), 0u);
      auto f = c.peer->ReadFrame();
      ASSERT_TRUE(f);
      EXPECT_EQ(*f, testkit::ToBytes("ok"));
    } else {
      EXPECT_EQ(r, k.length + c.stream->GetHeaderSize());
      auto f = c.peer->ReadFrame();
      ASSERT_TRUE(f);
      EXPECT_EQ(*f, payload);
    }
  }
  Connected c;
  EXPECT_EQ(TcpStream_Send(c.stream, nullptr, 4), 0u);
  EXPECT_TRUE(c.stream->IsConnected());
}

// A received frame either arrives whole or closes the connection.
// Each frame a receiver refuses, and why (GetLastReceiveFailure): the length its header announced
// and, for a well-formed frame too large for the caller, its first payload bytes.
TEST(TcpStream, ReceivedHeadersAndSizes) {
  using End = TcpReceiveEnd;
  struct Case {
    const char* name;
    int kind;
    Bytes wire;
    DWORD bufferSize;
    DWORD expected;  // payload length delivered; 0 with `closes` for a refused frame
    bool closes;
    End end;
    DWORD announced;  // the failure's length
  };
  auto payload = [](size_t n) { return Pattern(n, 9); };
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Refused headers come with matching payload or with none at all; the frame of 65531 bytes is
  // only a header, so the refusal cannot depend on payload arriving. The buffer limit is
  // inclusive: 100 bytes fit into 100, 101 do not. For a bad kind 1 header the announced length is
  // the raw total, such as 1 or 65535, while for a frame too large it is the payload size, 33.
  const Case cases[] = {
      {"good kind 2, spares hold anything", 2, cat(testkit::MakeHeader2(0xFE, 0xAB, 10, 0xFE, 0xCD), payload(10)), 64, 10, false, End::None, 0},
      {"byte 0 not 0xFE", 2, cat(testkit::MakeHeader2(0xFD, 0, 10, 0xFE, 0), payload(10)), 64, 0, true, End::BadHeader, 10},
      {"byte 4 not 0xFE", 2, cat(testkit::MakeHeader2(0xFE, 0, 10, 0x00, 0), payload(10)), 64, 0, true, End::BadHeader, 10},
      {"length 65531", 2, testkit::MakeHeader2(0xFE, 0, 65531, 0xFE, 0), 70000, 0, true, End::BadHeader, 65531},
      {"length 65530 accepted", 2, testkit::MakeFrame(2, payload(65530)), 65530, 65530, false, End::None, 0},
      {"payload exactly the buffer", 2, testkit::MakeFrame(2, payload(100)), 100, 100, false, End::None, 0},
      {"payload one byte over the buffer", 2, testkit::MakeFrame(2, payload(101)), 100, 0, true, End::TooLarge, 101},
      {"kind 1 total below 2", 1, Bytes{0x01, 0x00}, 64, 0, true, End::BadHeader, 1},
      {"kind 1 total 65535", 1, Bytes{0xFF, 0xFF}, 70000, 0, true, End::BadHeader, 65535},
      {"kind 1 largest", 1, testkit::MakeFrame(1, payload(65532)), 65532, 65532, false, End::None, 0},
      {"kind 1 over the buffer", 1, testkit::MakeFrame(1, payload(33)), 32, 0, true, End::TooLarge, 33},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Connected c(k.kind);
    ASSERT_TRUE(c.peer->WriteRaw(k.wire));
    // The 16 extra bytes hold a known value and are not included in the size passed to Recv, so a
    // write past the given size is caught at the end of the loop.
    std::vector<uint8_t> buffer(k.bufferSize + 16, 0x5A);
    DWORD n = TcpStream_Recv(c.stream, buffer.data(), k.bufferSize);
    EXPECT_EQ(n, k.expected);
    const TcpReceiveFailure& failure = c.stream->GetLastReceiveFailure();
    EXPECT_EQ(failure.end, k.end);
    EXPECT_EQ(failure.length, k.announced);
    if (k.end == End::TooLarge) {
      // Checked with ASSERT so that head is not compared unless two bytes were stored. They are
      // the start of the payload, 9 and 16, although none of it was delivered to the caller.
      ASSERT_EQ(failure.headBytes, 2u);
      EXPECT_EQ(failure.head[0], payload(2)[0]);
      EXPECT_EQ(failure.head[1], payload(2)[1]);
    }
    if (k.closes) {
      EXPECT_FALSE(c.stream->IsConnected());
      EXPECT_TRUE(c.peer->WaitClosed());
    } else {
      EXPECT_TRUE(c.stream->IsConnected());
      // The payload is the end of the wire bytes, so counting back from there skips the header of
      // either kind.
      Bytes tail(k.wire.end() - k.expected, k.wire.end());
      EXPECT_TRUE(std::equal(tail.begin(), tail.end(), buffer.begin()));
    }
    for (size_t i = k.bufferSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A) << "written past the buffer";
  }
}

// A return of 0 alone does not tell an empty frame from a failure; the recorded end and the open
// connection do. Receiving "next" afterwards proves that exactly the empty frame's header was
// consumed, and a good frame sets the record back to None.
TEST(TcpStream, EmptyFrameReadsAsZeroAndKeepsStep) {
  for (int kind : {1, 2}) {
    Connected c(kind);
    ASSERT_TRUE(c.peer->WriteRaw(testkit::MakeFrame(kind, nullptr, 0)));
    ASSERT_TRUE(c.peer->WriteFrame(testkit::ToBytes("next")));
    char buf[16];
    EXPECT_EQ(TcpStream_Recv(c.stream, buf, sizeof buf), 0u);
    EXPECT_EQ(c.stream->GetLastReceiveFailure().end, TcpReceiveEnd::Empty);
    EXPECT_TRUE(c.stream->IsConnected());
    ASSERT_EQ(TcpStream_Recv(c.stream, buf, sizeof buf), 4u);
    EXPECT_EQ(c.stream->GetLastReceiveFailure().end, TcpReceiveEnd::None);
    EXPECT_EQ(std::memcmp(buf, "next", 4), 0);
  }
}

TEST(TcpStream, FrameWrittenByteByByteIsReassembled) {
  for (int kind : {1, 2}) {
    Connected c(kind);
    Bytes payload = Pattern(40);
    // One byte per write makes the stream gather both header and payload over many reads. The
    // writing runs on its own thread so that it overlaps with the receive.
    std::thread writer([&] { c.peer->WriteSplit(testkit::MakeFrame(kind, payload), 1); });
    Bytes buffer(64);
    DWORD n = TcpStream_Recv(c.stream, buffer.data(), 64);
    // Joined before the ASSERT, which returns from the test on failure; destroying a thread that
    // is still joinable would end the process.
    writer.join();
    ASSERT_EQ(n, 40u);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer.begin()));
  }
}

// The first call must leave the second frame's bytes unread or keep them, even though both may be
// waiting together.
TEST(TcpStream, TwoFramesInOneSegmentComeOutOfTwoCalls) {
  Connected c;
  ASSERT_TRUE(c.peer->WriteFrames({testkit::ToBytes("first"), testkit::ToBytes("second!")}));
  char buf[32];
  ASSERT_EQ(TcpStream_Recv(c.stream, buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "first");
  ASSERT_EQ(TcpStream_Recv(c.stream, buf, sizeof buf), 7u);
  EXPECT_EQ(std::string(buf, 7), "second!");
}

// No byte of a frame had arrived when the wait ran out, so the stream still stands at a frame
// boundary and can go on. Compare the next test, where part of a frame was already taken.
TEST(TcpStream, TimeOutBeforeAFrameKeepsTheConnection) {
  Connected c;
  char buf[32];
  // 20 "seconds" of the injected scale: 200 ms here.
  EXPECT_EQ(TcpStream_ReceiveTimeout(c.stream, buf, sizeof buf, 20), 0u);
  EXPECT_TRUE(c.stream->IsConnected());
  ASSERT_TRUE(c.peer->WriteFrame(testkit::ToBytes("late")));
  EXPECT_EQ(TcpStream_RecvTimeout(c.stream, buf, sizeof buf, 20), 4u);
}

TEST(TcpStream, HalfFrameThenSilenceClosesAndNeverReadsPayloadAsHeader) {
  struct Case {
    const char* name;
    size_t cut;  // bytes of the frame sent before the silence
  };
  // The inner frame has 6 + 4 = 10 bytes and the outer one 6 + 10 = 16. A cut at 3 falls inside
  // the outer header, a cut at 10 after four bytes of its payload.
  for (const Case& k : {Case{"half a header", 3}, Case{"header and part of the payload", 10}}) {
    SCOPED_TRACE(k.name);
    Connected c;
    // The payload itself looks like a header, so reading it as one would "succeed".
    Bytes inner = testkit::MakeFrame(2, testkit::ToBytes("evil"));
    Bytes frame = testkit::MakeFrame(2, inner);
    ASSERT_TRUE(c.peer->WriteRaw(frame.data(), k.cut));
    char buf[64];
    EXPECT_EQ(TcpStream_ReceiveTimeout(c.stream, buf, sizeof buf, 5), 0u);
    EXPECT_FALSE(c.stream->IsConnected());
    // The late rest of the frame must not be picked up. The result of the write is ignored because
    // the stream has already closed its end, so the write may fail.
    c.peer->WriteRaw(frame.data() + k.cut, frame.size() - k.cut);
    EXPECT_EQ(TcpStream_ReceiveTimeout(c.stream, buf, sizeof buf, 5), 0u);
    EXPECT_TRUE(c.peer->WaitClosed());
  }
}

TEST(TcpStream, PeerClosingMidFrameClosesTheStream) {
  Connected c;
  Bytes frame = testkit::MakeFrame(2, Pattern(50));
  // 20 bytes are the 6-byte header and 14 of the 50 payload bytes. Recv has no time-out here, so
  // it is the peer's close that ends the wait.
  ASSERT_TRUE(c.peer->WriteRaw(frame.data(), 20));
  c.peer->Close();
  char buf[64];
  EXPECT_EQ(TcpStream_Recv(c.stream, buf, sizeof buf), 0u);
  EXPECT_FALSE(c.stream->IsConnected());
}

// At the end of the bytes the stream closes, so a receiver that reads on after a 0 (an empty
// frame keeps the stream open) stops instead of spinning on the closed connection.
TEST(TcpStream, PeerClosingBetweenFramesClosesTheStream) {
  for (bool withTimeout : {false, true}) {
    SCOPED_TRACE(withTimeout ? "ReceiveTimeout" : "Recv");
    Connected c;
    ASSERT_TRUE(c.peer->WriteFrame(testkit::ToBytes("last")));
    c.peer->Close();
    char buf[64];
    auto receive = [&] {
      return withTimeout ? TcpStream_ReceiveTimeout(c.stream, buf, sizeof buf, 5) : TcpStream_Recv(c.stream, buf, sizeof buf);
    };
    EXPECT_EQ(receive(), 4u);
    // The frame sent before the close is still delivered, and the stream stays open after it. The
    // end is noticed only by the next receive, which finds no more bytes.
    EXPECT_TRUE(c.stream->IsConnected());
    EXPECT_EQ(receive(), 0u);
    EXPECT_FALSE(c.stream->IsConnected());
  }
}

TEST(TcpStream, CloseFromAnotherThreadWakesABlockedRecv) {
  for (bool withTimeout : {false, true}) {
    Connected c;
    // The future lets the main thread wait for the reader with a limit, where a plain join would
    // hang if Close failed to wake it.
    std::promise<DWORD> done;
    auto result = done.get_future();
    std::thread reader([&] {
      char buf[64];
      // 100000 of the shortened seconds are at least 1000 real ones, far beyond the 10 seconds
      // allowed below, so a return in time must come from Close and not from the time-out.
      done.set_value(withTimeout ? TcpStream_ReceiveTimeout(c.stream, buf, sizeof buf, 100000)
                                 : TcpStream_Recv(c.stream, buf, sizeof buf));
    });
    // The reader is blocked for good unless Close wakes it.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    TcpStream_Close(c.stream);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    reader.join();
    EXPECT_EQ(result.get(), 0u);
    EXPECT_TRUE(c.peer->WaitClosed());
    // The object may connect again.
    EXPECT_EQ(TcpStream_Connect(c.stream, "127.0.0.1", c.listener.Port()), 1);
    auto again = c.listener.Accept();
    ASSERT_NE(again, nullptr);
    EXPECT_GT(TcpStream_Send(c.stream, "hi", 2), 0u);
    EXPECT_EQ(again->ReadFrame(), testkit::ToBytes("hi"));
  }
}

TEST(TcpStream, SendToAPeerThatStopsReadingFailsWithinTheBoundAndCloses) {
  Connected c;
  c.peer->Stall();
  Bytes big = Pattern(65530);
  // Any value but 0 will do; it only gets the loop started.
  DWORD r = 1;
  int frames = 0;
  // Loopback buffers hold a few megabytes at most; the bound ends the send that no longer fits.
  while (r != 0 && frames < 10000) {
    r = TcpStream_Send(c.stream, big.data(), big.size());
    ++frames;
  }
  // A 0 shows that a send gave up instead of blocking for good. The stream closes with it, since
  // part of that frame may already be on the wire and a later frame would be read as its payload.
  EXPECT_EQ(r, 0u);
  EXPECT_FALSE(c.stream->IsConnected());
}

TEST(TcpStream, SendToAResetPeerFailsWithoutKillingTheProcess) {
  Connected c;
  c.peer->Reset();
  Bytes data = Pattern(1000);
  DWORD r = 1;
  // The first sends may still succeed, because the reset need not have been noticed yet, hence up
  // to 50 tries. Writing to a reset socket raises SIGPIPE on POSIX systems unless it is
  // suppressed, and by default that would end the test program.
  for (int i = 0; i < 50 && r != 0; ++i) r = TcpStream_Send(c.stream, data.data(), data.size());
  EXPECT_EQ(r, 0u);
  EXPECT_FALSE(c.stream->IsConnected());
}

TEST(TcpStream, SeededRandomBytesNeverCrashOrOverrun) {
  // The fixed seed makes a failing round repeatable. Rounds alternate between kind 1 and kind 2.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 60; ++round) {
    int kind = 1 + (round & 1);
    Connected c(kind);
    Bytes noise;
    size_t length = rng() % 3000;
    for (size_t i = 0; i < length; ++i) {
      // Mix in plausible headers so that some frames get through.
      if (rng() % 64 == 0) {
        Bytes f = testkit::MakeFrame(kind, Pattern(rng() % 200, static_cast<uint8_t>(rng())));
        noise.insert(noise.end(), f.begin(), f.end());
      } else {
        noise.push_back(static_cast<uint8_t>(rng()));
      }
    }
    std::thread writer([&] {
      c.peer->WriteRaw(noise);
      c.peer->Close();
    });
    // Sizes from 1 to 256 let some of the valid frames fit and make others too large. The 64 bytes
    // behind the announced size are the guard checked after the round.
    const DWORD size = 1 + rng() % 256;
    std::vector<uint8_t> buffer(size + 64, 0xA5);
    for (int i = 0; i < 10000 && c.stream->IsConnected(); ++i) {
      DWORD n = TcpStream_ReceiveTimeout(c.stream, buffer.data(), size, 100);
      ASSERT_LE(n, size);
      if (n == 0 && !c.stream->IsConnected()) break;
      // A 0 on an open stream may be an empty frame or a time-out. One more short receive decides:
      // a second 0 ends the round, while a delivered byte shows that frames are still coming.
      if (n == 0) {
        // End of the connection: nothing more will come.
        char probe;
        if (TcpStream_ReceiveTimeout(c.stream, &probe, 1, 1) == 0) break;
      }
    }
    writer.join();
    for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5);
  }
}
