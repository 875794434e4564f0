// rtp_loopback: random payloads from a sender session through the fake media relay to a receiver
// session, reporting completed, byte-identical and duplicate payloads and what resending recovered.
//   rtp_loopback --frames 1000 --sizes 1:65536 --loss 0.05 --reorder 3 [--dup 0.01] [--seed N] [--no-resend]
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "fake_media_video.h"
#include "rtp_session.h"
#include "command_line.h"

// Measures how well frames survive a lossy path: one RTP session sends random payloads into a
// relay that drops, reorders and duplicates packets, and a second session collects what comes out.
// The main thread drives both sessions in turn. After each payload it runs some polling rounds
// that answer resend requests and compare completed frames with recent payloads. The receiver must
// greet the relay before the first payload goes out.
int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: rtp_loopback [--frames N] [--sizes MIN:MAX] [--loss P] [--reorder N] [--dup P] [--seed N] [--no-resend]\n";
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong =
          WrongArgument(argc, argv, {"--frames", "--sizes", "--loss", "--reorder", "--dup", "--seed"}, {"--no-resend"});
      !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  const int frames = std::atoi(OptionOr(argc, argv, "--frames", "1000"));
  unsigned minSize = 1, maxSize = 65536;
  // A part that does not parse keeps its default, so "100" alone means 100:65536. The limits below
  // turn 0:10 into 1:10 and 500:100 into 500:500, because the distribution needs a minimum no
  // larger than its maximum.
  std::sscanf(OptionOr(argc, argv, "--sizes", "1:65536"), "%u:%u", &minSize, &maxSize);
  if (minSize < 1) minSize = 1;
  if (maxSize > 65536) maxSize = 65536;
  if (maxSize < minSize) maxSize = minSize;
  CFakeVideoRelay::Options options;
  options.loss = std::atof(OptionOr(argc, argv, "--loss", "0.05"));
  options.reorder = std::atoi(OptionOr(argc, argv, "--reorder", "3"));
  options.duplicate = std::atof(OptionOr(argc, argv, "--dup", "0"));
  options.seed = static_cast<uint32_t>(std::atoi(OptionOr(argc, argv, "--seed", "1")));
  options.requestResends = !HasFlag(argc, argv, "--no-resend");

  CFakeVideoRelay relay(options);
  const uint16_t relayPort = relay.Start();
  if (relayPort == 0) {
    std::fprintf(stderr, "relay did not start\n");
    return 1;
  }
  const DWORD loopback = INADDR_LOOPBACK;
  CRtpSession sender, receiver;
  if (sender.Create(20000, loopback) != 0 || receiver.Create(21000, loopback) != 0) {
    std::fprintf(stderr, "sessions did not open\n");
    return 1;
  }
  sender.SetHistory(true);
  sender.SetPacingLevel(3);
  sender.SetSleeper([](DWORD) {});  // as fast as the relay takes it
  sender.AddDestination(loopback, relayPort);
  receiver.AddDestination(loopback, relayPort);
  const BYTE hello[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  // The receiver speaks first, and the loop below holds back the payloads until the relay counts
  // it. The eight bytes are the numbers 1 and 2, each low byte first.
  receiver.SendFrame(hello, sizeof hello);
  while (relay.ReceiverCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The relay gets the same seed through its options, so one --seed value also repeats the payload
  // sizes and bytes.
  std::mt19937 rng(options.seed);
  std::uniform_int_distribution<unsigned> size(minSize, maxSize);
  std::map<uint32_t, std::vector<BYTE>> sent;  // by frame number (first four bytes when room)
  std::vector<std::vector<BYTE>> payloads;
  size_t completed = 0, identical = 0, duplicates = 0, unknown = 0;
  std::map<size_t, int> seen;
  auto drain = [&](int rounds) {
    for (int r = 0; r < rounds; ++r) {
      sender.Poll();
      // A frame arriving at the sender is treated as a resend request only if it has exactly the
      // request's length; others are dropped.
      while (auto req = sender.TakeFrame())
        if (req->payloadLength == kRtpResendReqBytes) sender.Resend(*req);
      receiver.Poll();
      while (auto f = receiver.TakeFrame()) {
        ++completed;
        bool match = false;
        // Newest first, over the last eight payloads at most: with 20 sent, indexes 19 down to 12
        // are compared. An intact frame older than that counts as unknown.
        for (size_t i = payloads.size(); i-- > 0 && payloads.size() - i <= 8;)
          if (payloads[i].size() == f->payloadLength && std::memcmp(payloads[i].data(), f->Payload(), f->payloadLength) == 0) {
            match = true;
            // A repeat still counts as identical, so the printed percentage subtracts it: 1000
            // identical with 20 duplicates from 1000 frames gives 98.0 %.
            if (++seen[i] > 1) ++duplicates;
            break;
          }
        if (match) ++identical;
        else ++unknown;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  };
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    std::vector<BYTE> payload(size(rng));
    for (auto& b : payload) b = static_cast<BYTE>(rng());
    payloads.push_back(payload);
    sender.SendFrame(payload.data(), payload.size());
    // A round sleeps at least half a millisecond, so 40 rounds give a frame 20 ms or more for
    // requests and resends, and 1000 frames take at least 20 s.
    drain(options.requestResends ? 40 : 4);
  }
  // The last frames get another 50 ms or more to complete, which the printed time includes.
  drain(100);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const CFakeVideoRelay::Stats s = relay.GetStats();
  std::printf("frames sent %d, sizes %u..%u, loss %.3f, reorder %d, duplicate %.3f, resend %s\n", frames, minSize, maxSize,
              options.loss, options.reorder, options.duplicate, options.requestResends ? "on" : "off");
  std::printf("completed %zu (%.1f %%), byte-identical %zu, duplicate payloads %zu, unknown %zu\n", completed,
              100.0 * static_cast<double>(identical - duplicates) / frames, identical, duplicates, unknown);
  std::printf("relay: packets from sender %llu, lost %llu, forwarded %llu, duplicated %llu\n",
              static_cast<unsigned long long>(s.fromSender), static_cast<unsigned long long>(s.lost),
              static_cast<unsigned long long>(s.forwarded), static_cast<unsigned long long>(s.duplicated));
  std::printf("resend: requests %llu, fragments recovered %llu; %.2f s\n", static_cast<unsigned long long>(s.requestsSent),
              static_cast<unsigned long long>(s.resentReceived), seconds);
  relay.Stop();
  return 0;
}
