// fake_presence: the fake presence service as a program for manual runs and scripts.
//   fake_presence [--port N] [--script groups.json] [--max-seconds S]
// Listens on 127.0.0.1 (port 0 or none: a free port), prints "port N" and serves until SIGINT or
// SIGTERM (or S seconds), then closes its sockets and exits 0. It never reads standard input, so
// it keeps serving when started in the background or from a script.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "program_usage.h"
#include "fake_presence.h"

namespace {

int Usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: fake_presence [--port N] [--script groups.json] [--max-seconds S]\n"
               "Serves the presence protocol on 127.0.0.1 until SIGINT or SIGTERM (or S seconds).\n");
  return 2;
}

bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

void OnSignal(int) {}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  long maxSeconds = 0;
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    const bool known = a == "--port" || a == "--script" || a == "--max-seconds";
    if (!known || i + 1 >= argc) {
      ReportWrongArgument(argv[0], argv[i]);
      return Usage();
    }
    if (a == "--port") {
      if (!ParseNumber(argv[++i], 0, 65535, port)) return ReportWrongArgument(argv[0], argv[i]), Usage();
    } else if (a == "--script") {
      scriptPath = argv[++i];
    } else {
      if (!ParseNumber(argv[++i], 1, 86400 * 365, maxSeconds)) return ReportWrongArgument(argv[0], argv[i]), Usage();
    }
  }
  fakepresence::Script script;
  if (!scriptPath.empty()) {
    std::string error;
    if (!fakepresence::LoadScript(scriptPath, script, error)) {
      std::fprintf(stderr, "fake_presence: %s\n", error.c_str());
      return 2;
    }
  }

  // A shell starts background jobs with SIGINT ignored; a handler of our own takes that back.
  // The signals are then blocked in every thread and taken here with sigtimedwait.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  fakepresence::CFakePresence server(script);
  server.KeepRequests(0);  // nobody asks this program for what it received
  if (!server.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "fake_presence: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("port %u\n", server.Port());
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    timespec tick{1, 0};
    int sig = sigtimedwait(&stops, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) break;
    if (maxSeconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(maxSeconds)) break;
  }
  server.Stop();
  return 0;
}
