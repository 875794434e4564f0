// rtp_bench: vidlink's RTP session against what a user would write instead, a plain UDP loop that
// cuts the same frames into datagrams of the same size with a small header of its own and puts
// together what arrives, both over loopback sockets in one run:
// - throughput without loss (20000-byte frames, each sent and then awaited);
// - at 2, 5 and 10 % packet loss, the frames completed and their latency (send to complete, p50
//   and p99): the plain loop (it has no way to get a lost piece back), our session without resend
//   requests and with them. Both lose packets in a forwarding hop on the way (ours in the fake
//   media relay, which also asks the sender for missing fragments; the plain loop in a forwarder of
//   the same kind), with the same seed. Pacing is off for the whole run.

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "byte_order.h"
#include "fake_media_video.h"
#include "loopback_udp.h"
#include "rtp_session.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPlainHeader = 12;  // frame number, piece index, piece count, frame length

struct Figures {
  int sent = 0;
  int completed = 0;
  std::vector<double> latencyMs;
  double seconds = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

std::vector<uint8_t> Frame(uint32_t number, size_t length, std::mt19937& rng) {
  std::vector<uint8_t> f(std::max<size_t>(length, 4));
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  PutU32(f.data(), number);
  return f;
}

// The plain loop: sends each frame in pieces of kRtpPieceBytes and waits up to waitMs for it.
Figures PlainLoop(double loss, uint32_t seed, int frames, size_t frameBytes, int waitMs) {
  testkit::CLoopbackUdp sender, receiver;
  std::unique_ptr<testkit::CLossyUdpHop> hop;
  uint16_t to = receiver.Port();
  if (loss > 0) {
    hop = std::make_unique<testkit::CLossyUdpHop>(loss, seed, receiver.Port());
    to = hop->Port();
  }
  std::mt19937 rng(seed);
  std::map<uint32_t, std::map<uint16_t, std::vector<uint8_t>>> pieces;
  std::vector<uint8_t> datagram(kPlainHeader + kRtpPieceBytes), in(2048);
  Figures fig;
  const auto start = Clock::now();
  for (int n = 0; n < frames; ++n) {
    const std::vector<uint8_t> frame = Frame(static_cast<uint32_t>(n), frameBytes, rng);
    const auto count = static_cast<uint16_t>((frame.size() + kRtpPieceBytes - 1) / kRtpPieceBytes);
    const auto sentAt = Clock::now();
    for (uint16_t i = 0; i < count; ++i) {
      const size_t at = i * kRtpPieceBytes, len = std::min(kRtpPieceBytes, frame.size() - at);
      PutU32(datagram.data(), static_cast<uint32_t>(n));
      PutU16(datagram.data() + 4, i);
      PutU16(datagram.data() + 6, count);
      PutU32(datagram.data() + 8, static_cast<uint32_t>(frame.size()));
      memcpy(datagram.data() + kPlainHeader, frame.data() + at, len);
      sender.SendTo(datagram.data(), kPlainHeader + len, to);
    }
    ++fig.sent;
    for (bool done = false; !done;) {
      const long got = receiver.Receive(in.data(), in.size(), waitMs);
      if (got < 0) break;  // the frame is given up
      if (got < static_cast<long>(kPlainHeader)) continue;
      const uint32_t number = GetU32(in.data());
      const uint16_t index = GetU16(in.data() + 4), pieceCount = GetU16(in.data() + 6);
      auto& have = pieces[number];
      have[index].assign(in.begin() + kPlainHeader, in.begin() + got);
      if (have.size() == pieceCount) {
        std::vector<uint8_t> whole;
        for (auto& [i, p] : have) whole.insert(whole.end(), p.begin(), p.end());
        pieces.erase(number);
        if (number == static_cast<uint32_t>(n) && whole == frame) {
          ++fig.completed;
          fig.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count());
          done = true;
        }
      }
    }
    pieces.erase(static_cast<uint32_t>(n));
  }
  fig.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return fig;
}

// Our session: sender and receiver CRtpSession, directly or through the fake media relay.
Figures OurSession(double loss, bool resend, uint32_t seed, int frames, size_t frameBytes, int waitMs) {
  CFakeVideoRelay::Options options;
  options.seed = seed;
  options.loss = loss;
  options.requestResends = resend;
  CFakeVideoRelay relay(options);
  const bool viaRelay = loss > 0 || resend;
  const uint16_t relayPort = viaRelay ? relay.Start() : 0;
  CRtpSession sender, receiver;
  Figures fig;
  if (sender.Create(23000, INADDR_LOOPBACK) != 0 || receiver.Create(24000, INADDR_LOOPBACK) != 0) return fig;
  sender.SetHistory(true);
  sender.SetSleeper([](DWORD) {});
  if (viaRelay) {
    sender.AddDestination(INADDR_LOOPBACK, relayPort);
    receiver.AddDestination(INADDR_LOOPBACK, relayPort);
    const BYTE hello[kVideoRecvHelloBytes] = {1, 0, 0, 0, 2, 0, 0, 0};
    receiver.SendFrame(hello, sizeof hello);
    for (int i = 0; i < 2000 && relay.ReceiverCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    sender.AddDestination(INADDR_LOOPBACK, static_cast<WORD>(receiver.GetPort()));
  }
  std::mt19937 rng(seed);
  const auto start = Clock::now();
  for (int n = 0; n < frames; ++n) {
    const std::vector<uint8_t> frame = Frame(static_cast<uint32_t>(n), frameBytes, rng);
    const auto sentAt = Clock::now();
    sender.SendFrame(frame.data(), frame.size());
    ++fig.sent;
    const auto giveUp = sentAt + std::chrono::milliseconds(waitMs);
    for (bool done = false; !done && Clock::now() < giveUp;) {
      sender.Poll();
      while (auto request = sender.TakeFrame())
        if (request->payloadLength == kRtpResendReqBytes) sender.Resend(*request);
      receiver.Poll();
      while (auto f = receiver.TakeFrame()) {
        if (f->payloadLength == frame.size() && memcmp(f->Payload(), frame.data(), frame.size()) == 0) {
          ++fig.completed;
          fig.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count());
          done = true;
        }
      }
      if (!done) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  fig.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  relay.Stop();
  return fig;
}

void PrintLoss(const char* who, const Figures& f) {
  std::printf("  %-28s completed %5.1f %%  latency p50 %6.2f ms  p99 %6.2f ms\n", who,
              100.0 * f.completed / std::max(1, f.sent), Percentile(f.latencyMs, 0.5), Percentile(f.latencyMs, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::printf("usage: rtp_bench\n");
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 1;
  }
  constexpr size_t kFrameBytes = 20000;
  constexpr int kFrames = 3000;
  // Best of three rounds each, the two taking turns.
  double ours = 0, plain = 0;
  for (int round = 0; round < 3; ++round) {
    const Figures o = OurSession(0, false, 1, kFrames, kFrameBytes, 200);
    const Figures p = PlainLoop(0, 1, kFrames, kFrameBytes, 200);
    ours = std::max(ours, o.completed * kFrameBytes / 1e6 / o.seconds);
    plain = std::max(plain, p.completed * kFrameBytes / 1e6 / p.seconds);
  }
  std::printf("no loss, %zu-byte frames: RTP session %.0f MB/s, plain UDP loop %.0f MB/s, ratio %.2f\n", kFrameBytes,
              ours, plain, ours / plain);
  constexpr int kLossFrames = 500;
  for (double loss : {0.02, 0.05, 0.10}) {
    std::printf("%.0f %% loss, %d frames of %zu bytes:\n", loss * 100, kLossFrames, kFrameBytes);
    PrintLoss("plain UDP loop", PlainLoop(loss, 7, kLossFrames, kFrameBytes, 15));
    PrintLoss("RTP session, no resend", OurSession(loss, false, 7, kLossFrames, kFrameBytes, 15));
    PrintLoss("RTP session, resend", OurSession(loss, true, 7, kLossFrames, kFrameBytes, 60));
  }
  return 0;
}
