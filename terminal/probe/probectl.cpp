// probectl SOCKET JSON: sends one request line to a terminal's test probe and prints the answer.
// Exit status 0 when the answer says "ok":true, 1 when it does not, 2 on a usage or socket error.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
    std::cout << "Usage: probectl SOCKET JSON\n"
                 "  Sends JSON (one request object) to the test probe of a terminal started with\n"
                 "  CONFDESK_TEST_PROBE=SOCKET and prints its one-line answer.\n"
                 "  Example: probectl /tmp/alice.probe '{\"cmd\":\"state\"}'\n";
    return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  sockaddr_un addr{};
  const std::string path = argv[1];
  if (path.size() >= sizeof addr.sun_path) {
    std::cerr << "probectl: socket path too long\n";
    return 2;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::cerr << "probectl: cannot connect to " << path << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  std::string request = argv[2];
  for (char& c : request)
    if (c == '\n') c = ' ';
  request += '\n';
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      std::cerr << "probectl: send failed\n";
      return 2;
    }
    sent += size_t(n);
  }
  std::string answer;
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
  close(fd);
  if (answer.empty()) {
    std::cerr << "probectl: no answer\n";
    return 2;
  }
  std::cout << answer << "\n";
  return answer.find("\"ok\":true") != std::string::npos ? 0 : 1;
}
