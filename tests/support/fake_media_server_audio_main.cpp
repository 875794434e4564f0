// Runs the audio half of the fake media server on 127.0.0.1 and prints its port and counters until
// SIGINT or SIGTERM (exit status 0 then).
// Usage: fake_media_server_audio [--loss N] [--burst N] [--reorder N] [--dup N] [--seed N] [--floor ID]...
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "program_usage.h"
#include "fake_media_server_audio.h"
#include "stop_signal.h"

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: fake_media_server_audio [--loss N] [--burst N] [--reorder N] [--dup N] [--seed N] [--floor ID]...\n"
      "Serves on 127.0.0.1 until SIGINT or SIGTERM.\n";
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) return PrintUsage(kUsage);
  if (argc % 2 == 0) return UsageError(argv[0], std::string("option ") + argv[argc - 1] + " needs a value", kUsage);
  CStopSignal stop;  // before the server's threads start
  FakeMediaOptions o;
  std::vector<uint32_t> floor;
  for (int i = 1; i + 1 < argc; i += 2) {
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (!std::strcmp(argv[i], "--loss")) o.lossPercent = static_cast<int>(v);
    else if (!std::strcmp(argv[i], "--burst")) o.burstLength = static_cast<int>(v);
    else if (!std::strcmp(argv[i], "--reorder")) o.reorderPercent = static_cast<int>(v);
    else if (!std::strcmp(argv[i], "--dup")) o.duplicatePercent = static_cast<int>(v);
    else if (!std::strcmp(argv[i], "--seed")) o.seed = static_cast<uint32_t>(v);
    else if (!std::strcmp(argv[i], "--floor")) floor.push_back(static_cast<uint32_t>(v));
    else return UsageError(argv[0], std::string("unknown option ") + argv[i], kUsage);
  }
  CFakeMediaServer server;
  server.KeepReceived(0);  // nobody asks this program for what it received
  if (!server.Start(o, true)) {
    std::fprintf(stderr, "cannot bind 127.0.0.1\n");
    return 1;
  }
  for (uint32_t id : floor) server.SetFloor(id, true);
  std::printf("audio port %u (127.0.0.1), loss %d%% burst %d\n", server.Port(), o.lossPercent, o.burstLength);
  std::fflush(stdout);
  while (!stop.Wait(5000)) {
    const FakeMediaCounters c = server.Counters();
    std::printf("keep-alives %u audio in %u relayed %u lost %u reports %u/%u summaries %u malformed %u\n",
                c.keepAlives, c.audioIn, c.audioRelayed, c.audioLost, c.reportsIn, c.reportsForwarded, c.summaries,
                c.malformed);
    std::fflush(stdout);
  }
  return 0;
}
