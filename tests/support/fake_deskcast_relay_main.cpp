// fake_deskcast_relay: the deskcast relay as a program for manual runs and scripts.
//   fake_deskcast_relay [--port N]
// Listens on 127.0.0.1 (port 0 or none: a free port), prints "port N" and serves until SIGINT or
// SIGTERM, then closes its sockets and exits 0. It never reads standard input.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program_usage.h"
#include "fake_deskcast_relay.h"
#include "stop_signal.h"

namespace {

int Usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: fake_deskcast_relay [--port N]\n"
               "Relays screen broadcasts between terminals of one conference on 127.0.0.1 until SIGINT or\n"
               "SIGTERM. Prints \"port N\" once it listens.\n");
  return to == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;  // before any thread starts
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(stdout);
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      port = std::strtol(argv[++i], &end, 10);
      if (errno || end == argv[i] || *end || port < 0 || port > 65535) {
        ReportWrongArgument(argv[0], argv[i]);
        return Usage();
      }
    } else {
      ReportWrongArgument(argv[0], argv[i]);
      return Usage();
    }
  }
  fakedeskcast::CFakeDeskcastRelay relay;
  if (!relay.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "fake_deskcast_relay: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("port %u\n", relay.Port());
  std::fflush(stdout);
  stop.Wait(-1);
  relay.Stop();
  return 0;
}
