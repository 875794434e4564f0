// The asking side of the test probe against a small listener that answers as scripted: the answer
// is the first whole line however it arrives, and a probe that is gone, silent or cut short gives
// an error within the time-out instead of a hang.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "probe_client.h"
#include "scratch_folder.h"

namespace {

// Accepts one connection, reads the request line, sends `chunks`, then either closes or (hold)
// keeps the connection open until the asker closes it.
class CScriptedProbe {
 public:
  CScriptedProbe(const std::string& path, std::vector<std::string> chunks, bool hold)
      : m_chunks(std::move(chunks)), m_hold(hold) {
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    m_ok = m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           listen(m_listen, 1) == 0;
    if (m_ok) m_thread = std::thread([this] { Serve(); });
  }
  ~CScriptedProbe() {
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
  }
  bool ok() const { return m_ok; }
  // What the asker sent; read after the asker has its answer (the thread ends with the connection).
  std::string Request() {
    if (m_thread.joinable()) m_thread.join();
    return m_request;
  }

 private:
  void Serve() {
    const int fd = accept(m_listen, nullptr, nullptr);
    if (fd < 0) return;
    char c;
    while (recv(fd, &c, 1, 0) == 1) {
      m_request += c;
      if (c == '\n') break;
    }
    for (const std::string& chunk : m_chunks) send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (m_hold) {
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, -1) > 0 && recv(fd, &c, 1, 0) > 0) {
      }
    }
    close(fd);
  }

  std::vector<std::string> m_chunks;
  bool m_hold;
  int m_listen = -1;
  bool m_ok = false;
  std::string m_request;
  std::thread m_thread;
};

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  bool hold;
  bool answered;
  const char* answer;  // the answer, or a part of the error
};

TEST(ProbeClient, AnswersAndFailures) {
  const Case cases[] = {
      {"one line", {"{\"ok\":true}\n"}, false, true, "{\"ok\":true}"},
      {"line in pieces, more after it", {"{\"ok\":", "true,\"n\":1}\n{\"ok\":false}\n"}, true, true,
       "{\"ok\":true,\"n\":1}"},
      {"closed without a word", {}, false, false, "no answer"},
      {"closed inside the line", {"{\"ok\":tr"}, false, false, "ended before"},
      {"silent until the time-out", {}, true, false, "no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScratchFolder dir{"probe_client_test"};
    const std::string path = dir.Path("p.probe");
    CScriptedProbe probe(path, c.chunks, c.hold);
    ASSERT_TRUE(probe.ok());
    std::string answer = "stale", error;
    const bool answered = AskProbe(path, "{\"cmd\":\"type\",\n\"text\":\"a\"}", 300, &answer, &error);
    EXPECT_EQ(answered, c.answered) << error;
    if (c.answered) {
      EXPECT_EQ(answer, c.answer);
    } else {
      EXPECT_EQ(answer, "");
      EXPECT_NE(error.find(c.answer), std::string::npos) << error;
    }
    // The request went as one line, its inner line break a space.
    EXPECT_EQ(probe.Request(), "{\"cmd\":\"type\", \"text\":\"a\"}\n");
  }
}

TEST(ProbeClient, NoProbeThere) {
  CScratchFolder dir{"probe_client_test"};
  std::string answer, error;
  EXPECT_FALSE(AskProbe(dir.Path("absent.probe"), "{}", 1000, &answer, &error));
  EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
  EXPECT_FALSE(AskProbe("/tmp/" + std::string(200, 'x'), "{}", 1000, &answer, &error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

}  // namespace
