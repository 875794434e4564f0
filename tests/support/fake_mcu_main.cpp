// fake_mcu: the fake conference server as a program for manual runs.
//   fake_mcu [--port N] [--script room.json]
// Listens on 127.0.0.1 (a free port unless --port is given), prints "port N" and serves until
// SIGINT or SIGTERM (exit status 0 then); it can run in the background with its input closed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_usage.h"
#include "fake_mcu.h"
#include "stop_signal.h"

int main(int argc, char** argv) {
  CStopSignal stop;  // before the server's threads start
  long port = 0;
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--script" && i + 1 < argc) {
      scriptPath = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: fake_mcu [--port N] [--script room.json]\nServes on 127.0.0.1 until SIGINT or SIGTERM.\n");
      return 0;
    } else {
      return UsageError(argv[0], "unknown argument or missing value: " + a, "usage: fake_mcu [--port N] [--script room.json]\n");
    }
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "fake_mcu: bad port\n");
    return 2;
  }
  fakemcu::Script script;
  if (!scriptPath.empty()) {
    std::string error;
    if (!fakemcu::LoadScript(scriptPath, script, error)) {
      std::fprintf(stderr, "fake_mcu: %s\n", error.c_str());
      return 2;
    }
  }
  fakemcu::CFakeMcu server(script);
  server.KeepRequests(0);  // nobody asks this program for what it received
  if (!server.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "fake_mcu: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("port %u\n", server.Port());
  std::fflush(stdout);
  stop.Wait(-1);
  server.Stop();
  return 0;
}
