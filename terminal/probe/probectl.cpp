// probectl SOCKET JSON: sends one request line to a terminal's test probe and prints the answer.
// Exit status 0 when the answer says "ok":true, 1 when it does not, 2 on a usage or socket error
// or when no answer comes within 30 s.
#include <cstring>
#include <iostream>
#include <string>

#include "probe_client.h"

namespace {
constexpr int kAnswerTimeoutMs = 30000;
}

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
    std::cout << "Usage: probectl SOCKET JSON\n"
                 "  Sends JSON (one request object) to the test probe of a terminal started with\n"
                 "  CONFDESK_TEST_PROBE=SOCKET and prints its one-line answer (waits at most 30 s).\n"
                 "  Example: probectl /tmp/alice.probe '{\"cmd\":\"state\"}'\n";
    return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  std::string answer, error;
  if (!AskProbe(argv[1], argv[2], kAnswerTimeoutMs, &answer, &error)) {
    std::cerr << "probectl: " << error << "\n";
    return 2;
  }
  std::cout << answer << "\n";
  return answer.find("\"ok\":true") != std::string::npos ? 0 : 1;
}
