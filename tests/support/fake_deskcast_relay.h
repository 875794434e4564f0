// Fake deskcast relay: the server side of screen broadcasting for tests, tools and a local
// meeting server. It listens on 127.0.0.1, takes each connection's hello (magic, version,
// conference, user id, role), keeps one broadcaster per conference and fans its pictures out to
// that conference's receivers. A receiver that joins gets nothing until the next full picture, and
// the relay asks the broadcaster for one at once (a broadcaster that joins sends one first without
// being asked). A wrong hello is refused with a log line.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakedeskcast {

class CFakeDeskcastRelay {
 public:
  CFakeDeskcastRelay();
  ~CFakeDeskcastRelay();
  CFakeDeskcastRelay(const CFakeDeskcastRelay&) = delete;
  CFakeDeskcastRelay& operator=(const CFakeDeskcastRelay&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and serves on a thread of its own.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return m_port; }

  // What the relay has seen (any thread).
  int BroadcasterCount() const;
  int ReceiverCount(uint32_t conference) const;
  int RefusedHellos() const { return m_refused; }
  // Messages forwarded to receivers, over all conferences.
  uint64_t MessagesForwarded() const { return m_forwarded; }
  // Full-picture requests sent to broadcasters.
  int FullRequests() const { return m_fullRequests; }
  // Log lines (also written to standard error).
  std::vector<std::string> LogLines() const;

 private:
  struct Connection;
  void Loop();
  void Accept();
  bool ReadFrom(Connection& c);
  bool HandleMessage(Connection& c, const uint8_t* payload, size_t size, const uint8_t* frame, size_t frameSize);
  void Drop(int fd, const std::string& why);
  bool SendFrame(Connection& c, const uint8_t* frame, size_t size);
  void AskForFullPicture(uint32_t conference);
  void AddLog(const std::string& line);

  int m_listenFd = -1;
  int m_wakeFd = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};

  mutable std::mutex m_lock;  // guards the tables below (the loop thread changes them)
  std::map<int, std::unique_ptr<Connection>> m_connections;
  std::vector<std::string> m_log;
  std::atomic<int> m_refused{0};
  std::atomic<uint64_t> m_forwarded{0};
  std::atomic<int> m_fullRequests{0};
};

}  // namespace fakedeskcast
