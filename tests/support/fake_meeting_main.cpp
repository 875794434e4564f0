// fake_meeting: a local meeting server for terminals started by hand or by scripts.
//   fake_meeting --script room.json [--port N] [--control SOCKET]
// Commands on 127.0.0.1:N (default 6998; 0 = a free port), files on N + 1, the screen-broadcast
// relay on 8888 (a free port with N 0 or when 8888 is taken), HTTP, audio and video relays on
// free ports. Prints one JSON line with its ports and serves until SIGINT or SIGTERM (exit status
// 0), or until a "kill" on the control socket. Never reads standard input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_usage.h"
#include "fake_meeting.h"
#include "stop_signal.h"

namespace {

const char kUsage[] =
    "usage: fake_meeting --script room.json [--port N] [--control SOCKET]\n"
    "Serves a meeting on 127.0.0.1: commands on N (default 6998, 0 = a free port), files on N + 1,\n"
    "screen broadcasts on 8888 (else a free port), HTTP and media on free ports; prints\n"
    "{\"audio\":..,\"command\":..,\"deskcast\":..,\"files\":..,\"http\":..}.\n"
    "The control socket (mode 0600) takes JSON lines: {\"cmd\":\"state\"}, {\"cmd\":\"push\",\"user\":ID,\"hex\":\"..\"},\n"
    "{\"cmd\":\"disconnect\",\"user\":ID}, {\"cmd\":\"silence\",\"on\":true}, {\"cmd\":\"kill\"},\n"
    "{\"cmd\":\"knob\",\"batchMs\":N,\"keepRecords\":true,\"expelGraceMs\":N}.\n"
    "Runs until SIGINT or SIGTERM.\n";

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;  // before any thread starts
  long port = fakemeeting::kDefaultCommandPort;
  std::string scriptPath, controlPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0') port = -1;
    } else if (a == "--script" && i + 1 < argc) {
      scriptPath = argv[++i];
    } else if (a == "--control" && i + 1 < argc) {
      controlPath = argv[++i];
    } else if (a == "--help" || a == "-h") {
      return PrintUsage(kUsage);
    } else {
      return UsageError(argv[0], "unknown argument or missing value: " + a, kUsage);
    }
  }
  if (scriptPath.empty()) return UsageError(argv[0], "--script is needed", kUsage);
  if (port < 0 || port > 65534) {
    std::fprintf(stderr, "fake_meeting: the port must be 0..65534 (the files take the next one)\n");
    return 2;
  }
  fakemcu::Script script;
  std::string error;
  if (!fakemcu::LoadScript(scriptPath, script, error)) {
    std::fprintf(stderr, "fake_meeting: %s\n", error.c_str());
    return 2;
  }
  fakemeeting::CFakeMeeting meeting(script);
  if (!meeting.Start(static_cast<uint16_t>(port), &error)) {
    std::fprintf(stderr, "fake_meeting: %s\n", error.c_str());
    return 1;
  }
  // Nobody asks this program for what it received: it keeps no history of frames or datagrams.
  meeting.Room().KeepRequests(0);
  meeting.Audio().KeepReceived(0);
  fakemeeting::CControlSocket control;
  if (!controlPath.empty() && !control.Start(controlPath, meeting, &error)) {
    std::fprintf(stderr, "fake_meeting: control socket %s\n", error.c_str());
    meeting.Stop();
    return 1;
  }
  std::printf("%s\n", meeting.PortsJson().c_str());
  std::fflush(stdout);
  while (!stop.Wait(100) && !control.Killed()) {
  }
  control.Stop();
  meeting.Stop();
  return 0;
}
