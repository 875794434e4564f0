// CVideoManagerS: parameters, the send queue and its key-frame flush, the source id in the sent
// copy only, the record tap's switches, a second StartSend, DeleteDestination, the data callback,
// resend answers between frames, and shutdown while frames flow.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "video_manager_s.h"
#include "vidlink.h"
#include "vidlink_support.h"

using namespace vidlink_test;

namespace {

HWND FakeWindow() { return reinterpret_cast<HWND>(uintptr_t{0x5151}); }

// Holds the send thread before it takes a frame until released.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  bool open = false;
  std::atomic<bool> waiting{false};
  void Hold() {
    std::unique_lock<std::mutex> l(lock);
    waiting = true;
    cv.wait(l, [&] { return open; });
  }
  void Open() {
    std::lock_guard<std::mutex> g(lock);
    open = true;
    cv.notify_all();
  }
};

VIDLINK_SEND_STATS Stats(const CVideoManagerS& s) {
  VIDLINK_SEND_STATS st{};
  s.GetStatistics(st);
  return st;
}

// The record tap: counts calls and keeps the source id of the last frame. `last` is written without
// a lock on purpose: a call after the switch-off returned would be a data race (ThreadSanitizer).
struct Tap {
  std::atomic<int> calls{0};
  DWORD lastSourceId = 0xFFFFFFFF;
  static void Callback(void* user, BYTE* frame, DWORD length) {
    auto* t = static_cast<Tap*>(user);
    if (length >= 4) t->lastSourceId = Le32(frame);
    ++t->calls;
  }
};

}  // namespace

TEST(VideoSender, CaptureParametersFollowFrameRateAndBitRate) {
  struct Case {
    int fps, kbit;
    uint32_t key, bits;
  } cases[] = {{15, 384, 18, 393216}, {25, 384, 25, 393216}, {18, (1 << 24) + 384, 18, 393216}, {30, 0, 30, 0}};
  for (const Case& c : cases) {
    CVideoManagerS s;
    EXPECT_EQ(s.StartCapture(0, 1, 0, c.kbit, c.fps, 352, 288), 1) << c.fps;
    const VIDEO_CAPENC_PARAM p = s.GetParam();
    EXPECT_EQ(p.dwKeyInterval, c.key) << c.fps;
    EXPECT_EQ(p.dwBitRate, c.bits) << c.kbit;
    EXPECT_EQ(p.dwFrameRate, static_cast<uint32_t>(c.fps));
    EXPECT_EQ(p.dwQuality, 100u);
  }
  CVideoManagerS s;
  for (int fps : {0, 31}) {
    EXPECT_EQ(s.SetFrameRate(fps), 1);
    EXPECT_EQ(s.GetParam().dwFrameRate, 18u);
    EXPECT_EQ(s.GetParam().dwKeyInterval, 18u);
  }
  EXPECT_EQ(s.SetFrameRate(25), 1);
  EXPECT_EQ(s.GetParam().dwKeyInterval, 25u);
}

TEST(VideoSender, QueueHoldsEighteenAndAKeyFrameFlushesIt) {
  CUdpPeer server;
  CVideoManagerS s;
  Gate gate;
  s.SetBeforeTake([&] { gate.Hold(); });
  ASSERT_EQ(s.StartSend(77, "127.0.0.1", server.Port()), 1);
  ASSERT_TRUE(WaitFor([&] { return gate.waiting.load(); }));
  std::vector<BYTE> frames[19];
  for (DWORD i = 0; i < 19; ++i) {
    frames[i] = MakeFrame(i, i == 0, 200);
    s.HandleFrame(frames[i].data(), static_cast<DWORD>(frames[i].size()), i == 0);
  }
  EXPECT_EQ(Stats(s).framesQueued, 18u);
  EXPECT_EQ(Stats(s).framesDropped, 1u);  // the 19th
  std::vector<BYTE> big(65537, 1);
  s.HandleFrame(big.data(), static_cast<DWORD>(big.size()), true);
  EXPECT_EQ(Stats(s).framesOversized, 1u);  // counted, not queued, and no flush
  std::vector<BYTE> key = MakeFrame(50, true, 3000);
  s.HandleFrame(key.data(), static_cast<DWORD>(key.size()), true);
  EXPECT_EQ(Stats(s).framesFlushed, 18u);
  EXPECT_EQ(Le32(key.data()), 0u);  // vidcore's buffer keeps source id 0
  s.SetBeforeTake(nullptr);
  gate.Open();

  // Only the key frame goes out, carrying the id.
  CRtpFrameAssembler assembler;
  std::unique_ptr<CRtpPacket> got;
  ASSERT_TRUE(WaitFor([&] {
    CRtpPacket p;
    if (server.Receive(p, 50)) assembler.AddPacket(p.bytes.data(), p.bytes.size(), 0, 0);
    got = assembler.TakeFrame();
    return got != nullptr;
  }));
  ASSERT_EQ(got->payloadLength, key.size());
  EXPECT_EQ(Le32(got->Payload()), 77u);
  VideoFrameInfo info;
  ASSERT_EQ(ParseVideoFrame(got->Payload(), got->payloadLength, info), VideoFrameError::None);
  EXPECT_EQ(info.head.dwSequence, 50u);
  s.StopSend();
  EXPECT_EQ(Stats(s).framesSent, 1u);
}

TEST(VideoSender, SecondStartSendKeepsTheRunningStream) {
  CUdpPeer first, second;
  CVideoManagerS s;
  ASSERT_EQ(s.StartSend(1, "127.0.0.1", first.Port()), 1);
  const DWORD port = s.GetLocalPort();
  EXPECT_GE(port, 10000u);
  EXPECT_EQ(s.StartSend(2, "127.0.0.1", second.Port()), 0);
  EXPECT_EQ(s.GetSourceId(), 1u);
  std::vector<BYTE> f = MakeFrame(1, true, 100);
  s.HandleFrame(f.data(), static_cast<DWORD>(f.size()), true);
  CRtpPacket p;
  ASSERT_TRUE(first.Receive(p));
  EXPECT_EQ(Le32(p.Payload()), 1u);
  EXPECT_FALSE(second.Receive(p, 100));

  s.DeleteDestination(INADDR_LOOPBACK, first.Port());
  EXPECT_FALSE(s.IsSending());
  EXPECT_FALSE(s.IsStarted());  // the send thread was joined
  EXPECT_EQ(s.StartSend(3, "127.0.0.1", second.Port()), 1);
  s.HandleFrame(f.data(), static_cast<DWORD>(f.size()), true);
  ASSERT_TRUE(second.Receive(p));
  EXPECT_EQ(Le32(p.Payload()), 3u);
  s.StopSend();
}

TEST(VideoSender, BadAddressLeavesNoSessionOpen) {
  CUdpPeer server;
  CVideoManagerS s;
  EXPECT_EQ(s.StartSend(1, "server.example", server.Port()), 0);
  EXPECT_FALSE(s.IsSending());
  EXPECT_EQ(s.StartSend(1, "127.0.0.1", server.Port()), 1);
  s.StopSend();
}

TEST(VideoSender, ResendAnswersComeBeforeLaterFrames) {
  CUdpPeer server;
  CVideoManagerS s;
  ASSERT_EQ(s.StartSend(9, "127.0.0.1", server.Port()), 1);
  std::vector<BYTE> f1 = MakeFrame(1, true, 9 * 1400 - 100);  // 9 fragments
  s.HandleFrame(f1.data(), static_cast<DWORD>(f1.size()), true);
  CRtpPacket p;
  WORD f1Sequence = 0;
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(server.Receive(p));
    f1Sequence = p.sequence;
  }
  // RTP_RESEND_REQ: frame sequence, then flags (0 = send again) for fragments 3 and 7.
  std::vector<BYTE> request(kRtpResendReqBytes, 1);
  request[0] = static_cast<BYTE>(f1Sequence);
  request[1] = static_cast<BYTE>(f1Sequence >> 8);
  request[2 + 3] = 0;
  request[2 + 7] = 0;
  server.SendPayload(request, static_cast<uint16_t>(s.GetLocalPort()));
  std::vector<BYTE> f2 = MakeFrame(2, false, 500);
  s.HandleFrame(f2.data(), static_cast<DWORD>(f2.size()), false);

  ASSERT_TRUE(server.Receive(p));
  EXPECT_EQ(p.sequence, f1Sequence);
  EXPECT_EQ(p.fragmentIndex, 3);
  ASSERT_TRUE(server.Receive(p));
  EXPECT_EQ(p.sequence, f1Sequence);
  EXPECT_EQ(p.fragmentIndex, 7);
  ASSERT_TRUE(server.Receive(p));
  EXPECT_EQ(p.sequence, static_cast<WORD>(f1Sequence + 1));  // then the later frame
  EXPECT_FALSE(p.extension);
  EXPECT_FALSE(server.Receive(p, 100));  // nothing else
  EXPECT_EQ(Stats(s).resendRequests, 1u);
  EXPECT_EQ(Stats(s).resentPackets, 2u);
  s.StopSend();
}

TEST(VideoSender, RecordTapRunsOnlyWithPreviewAndRecording) {
  CUdpPeer server;
  CVideoManagerS s;
  Tap tap;
  ASSERT_EQ(s.StartCapture(0, 1, 0, 256, 18, 176, 144), 1);
  EXPECT_FALSE(s.IsDataCallbackOn());
  s.SetRecord(1, &tap, &Tap::Callback);
  EXPECT_TRUE(s.IsDataCallbackOn());
  // Recording without a preview: frames come, the tap stays silent.
  ASSERT_TRUE(WaitFor([&] { return Stats(s).framesIn >= 3; }));
  EXPECT_EQ(tap.calls.load(), 0);

  ASSERT_EQ(s.StartPreview(nullptr, FakeWindow(), 0), 1);
  ASSERT_EQ(s.StartSend(55, "127.0.0.1", server.Port()), 1);
  ASSERT_TRUE(WaitFor([&] { return tap.calls.load() >= 3 && Stats(s).framesSent >= 1; }));
  s.StopPreview();
  const int afterStop = tap.calls.load();
  EXPECT_EQ(tap.lastSourceId, 0u);  // the tap sees vidcore's frame
  const uint64_t in = Stats(s).framesIn;
  ASSERT_TRUE(WaitFor([&] { return Stats(s).framesIn >= in + 3; }));
  EXPECT_EQ(tap.calls.load(), afterStop);
  CRtpPacket p;
  ASSERT_TRUE(server.Receive(p));
  EXPECT_EQ(Le32(p.Payload()), 55u);  // while the sent copy carries the id

  ASSERT_EQ(s.StartPreview(nullptr, FakeWindow(), 0), 1);
  ASSERT_TRUE(WaitFor([&] { return tap.calls.load() >= afterStop + 2; }));
  s.SetRecord(0, nullptr, nullptr);
  tap.lastSourceId = 0xFFFFFFFF;
  const int afterOff = tap.calls.load();
  EXPECT_TRUE(s.IsDataCallbackOn());  // still sending
  const uint64_t in2 = Stats(s).framesIn;
  ASSERT_TRUE(WaitFor([&] { return Stats(s).framesIn >= in2 + 3; }));
  EXPECT_EQ(tap.calls.load(), afterOff);
  EXPECT_EQ(tap.lastSourceId, 0xFFFFFFFFu);

  s.StopSend();
  EXPECT_FALSE(s.IsDataCallbackOn());
  s.StopCapture();
  EXPECT_FALSE(s.HasCapture());
}

TEST(VideoSender, DataCallbackFollowsSendingAndRecording) {
  CUdpPeer server;
  CVideoManagerS s;
  ASSERT_EQ(s.StartCapture(0, 1, 0, 256, 18, 176, 144), 1);
  ASSERT_EQ(s.StartSend(5, "127.0.0.1", server.Port()), 1);
  ASSERT_TRUE(WaitFor([&] { return Stats(s).framesIn >= 2; }));
  s.StopSend();
  // Off: vidcore hands over no frame after the switch returned.
  const uint64_t in = Stats(s).framesIn;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Stats(s).framesIn, in);
  s.SetRecord(1, nullptr, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Stats(s).framesIn >= in + 2; }));
  s.SetRecord(0, nullptr, nullptr);
  const uint64_t in2 = Stats(s).framesIn;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Stats(s).framesIn, in2);
}

TEST(VideoSender, ShutdownWhileFramesFlow) {
  CUdpPeer server;
  for (int round = 0; round < 3; ++round) {
    CVideoManagerS s;
    Tap tap;
    ASSERT_EQ(s.StartCapture(0, 1, 0, 256, 18, 176, 144), 1);
    ASSERT_EQ(s.StartPreview(nullptr, FakeWindow(), 0), 1);
    s.SetRecord(1, &tap, &Tap::Callback);
    ASSERT_EQ(s.StartSend(5, "127.0.0.1", server.Port()), 1);
    ASSERT_TRUE(WaitFor([&] { return Stats(s).framesSent >= 2; }));
    if (round == 0) {
      s.StopPreview();
      s.StopCapture();
    }
    // round 1 and 2: the destructor stops sending and capture and joins the send thread
  }
}
