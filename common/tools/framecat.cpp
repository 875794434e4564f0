// framecat: talk to any framed server by hand.
//   framecat --connect HOST:PORT [--kind 1|2] [--timeout S]
// Each line of standard input (without its newline) goes out as one frame; an empty line is
// skipped with a note. Each received frame's payload is printed as one line of lowercase hex.
// Exits 0 when the peer closes; with --timeout, 1 after S seconds without a frame.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "tcp_stream.h"

namespace {

void Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: framecat --connect HOST:PORT [--kind 1|2] [--timeout S]\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--connect", "--help", "--kind", "--timeout"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  std::string target;
  int kind = 2;
  long timeout = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--connect" && i + 1 < argc) {
      target = argv[++i];
    } else if (a == "--kind" && i + 1 < argc) {
      kind = std::atoi(argv[++i]);
    } else if (a == "--timeout" && i + 1 < argc) {
      timeout = std::strtol(argv[++i], nullptr, 10);
    } else {
      Usage();
      return 2;
    }
  }
  size_t colon = target.rfind(':');
  if (target.empty() || colon == std::string::npos || (kind != 1 && kind != 2) || timeout == 0) {
    Usage();
    return 2;
  }
  std::string host = target.substr(0, colon);
  long port = std::strtol(target.c_str() + colon + 1, nullptr, 10);
  if (port < 1 || port > 65535) {
    std::fprintf(stderr, "framecat: bad port in %s\n", target.c_str());
    return 2;
  }
  InitWinsock();
  CTcpStream* stream = TcpStream_Create(kind);
  if (!TcpStream_Connect(stream, host.c_str(), static_cast<WORD>(port))) {
    std::fprintf(stderr, "framecat: cannot connect to %s (a dotted IPv4 address is needed)\n", target.c_str());
    TcpStream_Destroy(&stream);
    return 1;
  }

  std::atomic<int> result{0};
  std::thread reader([&] {
    std::vector<unsigned char> buffer(65536);
    static const char digits[] = "0123456789abcdef";
    for (;;) {
      DWORD n = timeout > 0 ? TcpStream_ReceiveTimeout(stream, buffer.data(), buffer.size(), static_cast<DWORD>(timeout))
                            : TcpStream_Recv(stream, buffer.data(), buffer.size());
      if (n == 0) {
        if (stream->IsConnected() && timeout > 0) {
          std::fprintf(stderr, "framecat: nothing received for %ld s\n", timeout);
          result = 1;
        }
        break;
      }
      std::string line;
      line.reserve(n * 2 + 1);
      for (DWORD i = 0; i < n; ++i) {
        line += digits[buffer[i] >> 4];
        line += digits[buffer[i] & 15];
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
    // Ends the program even while standard input is still open.
    std::fflush(stdout);
    std::_Exit(result.load());
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      std::fprintf(stderr, "framecat: empty line skipped (a frame needs a payload)\n");
      continue;
    }
    if (TcpStream_Send(stream, line.data(), static_cast<DWORD>(line.size())) == 0) {
      std::fprintf(stderr, "framecat: send failed (%zu bytes)\n", line.size());
      if (!stream->IsConnected()) break;
    }
  }
  reader.join();
  TcpStream_Destroy(&stream);
  return result.load();
}
