// fake_media_video: the video relay of the fake media server as a program, for manual runs.
//   fake_media_video_relay [--loss P] [--reorder N] [--dup P] [--seed N] [--resend] [--seconds S]
// Prints the port it listens on (127.0.0.1); receivers greet it, the sender sends to it. Serves
// until SIGINT or SIGTERM (or for S seconds when given), then prints its counters; exit status 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program_usage.h"
#include "fake_media_video.h"
#include "stop_signal.h"

namespace {
void Usage(FILE* to) {
  std::fprintf(to, "usage: fake_media_video_relay [--loss P] [--reorder N] [--dup P] [--seed N] [--resend] [--seconds S]\n");
}
}  // namespace

int main(int argc, char** argv) {
  CFakeVideoRelay::Options o;
  int seconds = 0;  // 0: until a signal
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--resend")) o.requestResends = true;
    else if (!std::strcmp(argv[i], "--help")) {
      Usage(stdout);
      return 0;
    } else if (!hasValue) {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    } else if (!std::strcmp(argv[i], "--loss")) o.loss = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--reorder")) o.reorder = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--dup")) o.duplicate = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--seed")) o.seed = static_cast<uint32_t>(std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[++i]);
    else {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  CStopSignal stop;  // before the relay's threads start
  CFakeVideoRelay relay(o);
  const uint16_t port = relay.Start();
  if (port == 0) return 1;
  if (seconds > 0) std::printf("video relay on 127.0.0.1:%u for %d s\n", port, seconds);
  else std::printf("video relay on 127.0.0.1:%u until interrupted\n", port);
  std::fflush(stdout);
  if (seconds > 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (auto now = std::chrono::steady_clock::now(); now < end && !stop.Wait(int(
             std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()));
         now = std::chrono::steady_clock::now()) {
    }
  } else {
    stop.Wait(-1);
  }
  const auto s = relay.GetStats();
  std::printf("greetings %llu, from sender %llu, lost %llu, forwarded %llu, requests %llu, recovered %llu\n",
              static_cast<unsigned long long>(s.greetings), static_cast<unsigned long long>(s.fromSender),
              static_cast<unsigned long long>(s.lost), static_cast<unsigned long long>(s.forwarded),
              static_cast<unsigned long long>(s.requestsSent), static_cast<unsigned long long>(s.resentReceived));
  return 0;
}
