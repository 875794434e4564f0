// probectl SOCKET JSON: sends one request line to a terminal's test probe and prints the answer.
// Exit status 0 when the answer says "ok":true, 1 when it does not, 2 on a usage or socket error
// or when no answer comes within 30 s.
#include <cstring>
#include <iostream>
#include <string>

#include "program_usage.h"
#include "probe_client.h"

namespace {
constexpr int kAnswerTimeoutMs = 30000;
}

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "Usage: probectl SOCKET JSON\n"
      "  Sends JSON (one request object) to the test probe of a terminal started with\n"
      "  CONFDESK_TEST_PROBE=SOCKET and prints its one-line answer (waits at most 30 s).\n"
      "  Example: probectl /tmp/alice.probe '{\"cmd\":\"state\"}'\n";
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {}); !wrong.empty()) return UsageError(argv[0], wrong, kUsage);
  if (argc != 3) return UsageError(argv[0], "SOCKET and JSON are needed", kUsage);
  std::string answer, error;
  if (!AskProbe(argv[1], argv[2], kAnswerTimeoutMs, &answer, &error)) {
    std::cerr << "probectl: " << error << "\n";
    return 2;
  }
  std::cout << answer << "\n";
  return answer.find("\"ok\":true") != std::string::npos ? 0 : 1;
}
