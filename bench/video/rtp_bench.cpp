// rtp_bench: packetise-and-reassemble throughput of the RTP-style transport against a plain copy of
// the same bytes (ratio), and the fraction of frames completed at 2, 5 and 10 % fragment loss with
// and without one round of resending, in one run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "rtp_frame_assembler.h"
#include "rtp_packet.h"

namespace {

using Clock = std::chrono::steady_clock;

double CompletedFraction(double loss, bool resend, int frames, std::mt19937& rng) {
  std::bernoulli_distribution lost(loss);
  std::uniform_int_distribution<size_t> size(1, 30000);
  CRtpFrameAssembler a;
  std::vector<BYTE> payload(30000, 0x5A);
  int completed = 0;
  for (int f = 0; f < frames; ++f) {
    const auto packets = BuildRtpPackets(payload.data(), size(rng), static_cast<WORD>(f), 0, 110, false);
    std::vector<size_t> missing;
    for (size_t i = 0; i < packets.size(); ++i) {
      if (lost(rng)) missing.push_back(i);
      else a.AddPacket(packets[i].data(), packets[i].size(), 1, 1);
    }
    if (resend)  // one request for exactly the missing fragments; the answers can be lost too
      for (size_t i : missing)
        if (!lost(rng)) a.AddPacket(packets[i].data(), packets[i].size(), 1, 1);
    while (a.TakeFrame()) ++completed;
  }
  return static_cast<double>(completed) / frames;
}

}  // namespace

int main() {
  const size_t frameBytes = 20000;
  const int rounds = 3000;
  std::vector<BYTE> payload(frameBytes);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<BYTE>(i);
  CRtpFrameAssembler a;
  size_t delivered = 0;
  auto t = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& p : BuildRtpPackets(payload.data(), payload.size(), static_cast<WORD>(r), 0, 110, false))
      a.AddPacket(p.data(), p.size(), 1, 1);
    while (auto f = a.TakeFrame()) delivered += f->payloadLength;
  }
  const double ours = delivered / 1e6 / std::chrono::duration<double>(Clock::now() - t).count();
  std::vector<BYTE> copy(frameBytes), copy2(frameBytes);
  t = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    std::memcpy(copy.data(), payload.data(), frameBytes);  // into packets
    std::memcpy(copy2.data(), copy.data(), frameBytes);    // back into the frame
    payload[r % frameBytes] ^= copy2[(r * 7) % frameBytes];
  }
  const double bare = rounds * frameBytes / 1e6 / std::chrono::duration<double>(Clock::now() - t).count();
  std::printf("packetise and reassemble: %.0f MB/s, two plain copies %.0f MB/s, ratio %.3f\n", ours, bare, ours / bare);
  std::mt19937 rng(42);
  std::printf("%-6s %14s %14s\n", "loss", "no resend", "one resend");
  for (double loss : {0.02, 0.05, 0.10})
    std::printf("%5.0f%% %13.1f%% %13.1f%%\n", loss * 100, 100 * CompletedFraction(loss, false, 2000, rng),
                100 * CompletedFraction(loss, true, 2000, rng));
  return 0;
}
