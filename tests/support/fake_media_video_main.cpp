// fake_media_video: the video relay of the fake media server as a program, for manual runs.
//   fake_media_video [--loss P] [--reorder N] [--dup P] [--seed N] [--resend] [--seconds S]
// Prints the port it listens on (127.0.0.1); receivers greet it, the sender sends to it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fake_media_video.h"

int main(int argc, char** argv) {
  CFakeVideoRelay::Options o;
  int seconds = 60;
  for (int i = 1; i < argc; ++i) {
    const char* next = i + 1 < argc ? argv[i + 1] : "0";
    if (!std::strcmp(argv[i], "--loss")) o.loss = std::atof(next);
    else if (!std::strcmp(argv[i], "--reorder")) o.reorder = std::atoi(next);
    else if (!std::strcmp(argv[i], "--dup")) o.duplicate = std::atof(next);
    else if (!std::strcmp(argv[i], "--seed")) o.seed = static_cast<uint32_t>(std::atoi(next));
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(next);
    else if (!std::strcmp(argv[i], "--resend")) o.requestResends = true;
  }
  CFakeVideoRelay relay(o);
  const uint16_t port = relay.Start();
  if (port == 0) return 1;
  std::printf("video relay on 127.0.0.1:%u for %d s\n", port, seconds);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto s = relay.GetStats();
  std::printf("greetings %llu, from sender %llu, lost %llu, forwarded %llu, requests %llu, recovered %llu\n",
              static_cast<unsigned long long>(s.greetings), static_cast<unsigned long long>(s.fromSender),
              static_cast<unsigned long long>(s.lost), static_cast<unsigned long long>(s.forwarded),
              static_cast<unsigned long long>(s.requestsSent), static_cast<unsigned long long>(s.resentReceived));
  return 0;
}
