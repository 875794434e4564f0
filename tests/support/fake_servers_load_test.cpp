// The fake meeting and presence servers under load: 200 clients, one that never reads and is
// flooded, one that sends garbage; every other client's requests are answered before the stalled
// client is dropped, and 2000 connect/close cycles leave no descriptor, thread or memory behind.
// The programs end on SIGTERM while a stalled client is connected.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_mcu.h"
#include "fake_mcu_wire.h"
#include "fake_presence.h"
#include "test_fixtures.h"

namespace {

using testkit::Bytes;
using testkit::CFramedPeer;
using Clock = std::chrono::steady_clock;
using fakemcu::GetU16;
using fakemcu::GetU32;
using fakemcu::PutU16;
using fakemcu::PutU32;

constexpr int kClients = 200;

void PutName(Bytes& b, size_t at, const std::string& name) { std::copy(name.begin(), name.end(), b.begin() + at); }

size_t CountEntries(const char* folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

size_t RssKb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  size_t value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

// What the two servers look like to the test: how to sign in, ask something that comes back to the
// asker ("echo", carrying a number at offset 12) and send a large message to another client.
struct Protocol {
  std::function<Bytes(int index)> login;
  std::function<bool(const Bytes& reply, uint32_t& id)> loginReply;  // the client's id
  std::function<Bytes(uint32_t self, uint32_t number)> echo;
  std::function<bool(const Bytes& message, uint32_t& number)> isEcho;
  std::function<Bytes(uint32_t to, size_t size)> large;
};

Protocol MeetingProtocol() {
  Protocol p;
  p.login = [](int i) {
    Bytes b(48, 0);
    b[0] = 3;
    PutU32(b, 4, 1001);
    PutName(b, 8, "u" + std::to_string(i));
    return b;
  };
  p.loginReply = [](const Bytes& r, uint32_t& id) {
    if (r.size() < 22 || GetU16(r, 0) != 0) return false;
    id = GetU32(r, 10);
    return true;
  };
  p.echo = [](uint32_t, uint32_t n) {  // a heartbeat comes back as it went
    Bytes b(16, 0);
    PutU16(b, 0, 0x82C);
    PutU32(b, 12, n);
    return b;
  };
  p.isEcho = [](const Bytes& m, uint32_t& n) {
    if (m.size() != 16 || GetU16(m, 0) != 0x82C) return false;
    n = GetU32(m, 12);
    return true;
  };
  p.large = [](uint32_t to, size_t size) {  // a chat line to one member
    Bytes b(size, 'x');
    PutU16(b, 0, 0x828);
    PutU32(b, 4, to);
    return b;
  };
  return p;
}

Protocol PresenceProtocol() {
  Protocol p;
  p.login = [](int i) {
    Bytes b(68, 0);
    PutU16(b, 0, 0x0801);
    PutName(b, 2, "u" + std::to_string(i));
    PutName(b, 35, "pw");
    return b;
  };
  p.loginReply = [](const Bytes& r, uint32_t& id) {
    if (r.size() != 39 || GetU16(r, 0) != 0) return false;
    id = GetU32(r, 2);
    return true;
  };
  p.echo = [](uint32_t self, uint32_t n) {  // a text message to oneself, its length field the number
    return fakepresence::TextMessage(self, self, Bytes(4, 0), n);
  };
  p.isEcho = [](const Bytes& m, uint32_t& n) {
    if (m.size() != 20 || GetU16(m, 0) != 0x0807) return false;
    n = GetU32(m, 12);
    return true;
  };
  p.large = [](uint32_t to, size_t size) {
    return fakepresence::TextMessage(0, to, Bytes(size - 16, 'x'), static_cast<uint32_t>(size - 16));
  };
  return p;
}

// Reads every frame of the reading clients on one thread and notes when each echo came back.
class CReader {
 public:
  CReader(const Protocol& protocol, std::vector<CFramedPeer*> peers) : m_protocol(protocol), m_peers(std::move(peers)) {
    m_buffers.resize(m_peers.size());
    m_thread = std::thread([this] { Run(); });
  }
  ~CReader() {
    m_stop = true;
    m_thread.join();
  }
  // When echo `number` of client `index` came back, if it did.
  std::optional<Clock::time_point> Answered(size_t index, uint32_t number) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_answers.find({index, number});
    if (it == m_answers.end()) return std::nullopt;
    return it->second;
  }

 private:
  void Run() {
    std::vector<pollfd> fds;
    for (auto* p : m_peers) fds.push_back({p->Fd(), POLLIN, 0});
    uint8_t chunk[65536];
    while (!m_stop) {
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
          if (n == 0) fds[i].fd = -1;  // closed: no longer polled
          continue;
        }
        Bytes& b = m_buffers[i];
        b.insert(b.end(), chunk, chunk + n);
        size_t at = 0;
        while (b.size() - at >= 6) {
          const size_t length = GetU16(b, at + 2);
          if (b.size() - at < 6 + length) break;
          Bytes message(b.begin() + static_cast<long>(at + 6), b.begin() + static_cast<long>(at + 6 + length));
          uint32_t number = 0;
          if (m_protocol.isEcho(message, number)) {
            std::lock_guard<std::mutex> g(m_lock);
            m_answers.emplace(std::make_pair(i, number), Clock::now());
          }
          at += 6 + length;
        }
        b.erase(b.begin(), b.begin() + static_cast<long>(at));
      }
    }
  }

  const Protocol& m_protocol;
  std::vector<CFramedPeer*> m_peers;
  std::vector<Bytes> m_buffers;
  std::mutex m_lock;
  std::map<std::pair<size_t, uint32_t>, Clock::time_point> m_answers;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Takes the lock within timeoutMs (try_lock in a loop: ThreadSanitizer misreads a timed mutex).
bool TryLockFor(std::unique_lock<std::mutex>& lock, int timeoutMs) {
  for (int i = 0; i < timeoutMs / 10; ++i) {
    if (lock.try_lock()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lock.try_lock();
}

// 200 clients sign in; client 0 stops reading and client 1 floods it with large messages, client 2
// sends garbage. Meanwhile every reading client asks for an echo, round after round: every echo
// comes back, and a whole round comes back while the server still holds the stalled client.
void StalledClientHoldsUpNobody(uint16_t port, const Protocol& protocol,
                                const std::function<bool(uint32_t id)>& connected) {
  std::vector<std::unique_ptr<CFramedPeer>> peers;
  std::vector<uint32_t> ids;
  for (int i = 0; i < kClients; ++i) {
    auto peer = CFramedPeer::Connect(port);
    ASSERT_TRUE(peer) << "client " << i;
    if (i == 0) peer->Stall();
    ASSERT_TRUE(peer->WriteFrame(protocol.login(i)));
    auto reply = peer->ReadFrame(30000);
    uint32_t id = 0;
    ASSERT_TRUE(reply && protocol.loginReply(*reply, id)) << "client " << i << " is not signed in";
    ids.push_back(id);
    peers.push_back(std::move(peer));
  }
  std::vector<CFramedPeer*> reading;
  for (int i = 3; i < kClients; ++i) reading.push_back(peers[i].get());
  reading.push_back(peers[1].get());
  CReader reader(protocol, reading);

  // The garbage client: bytes that are no frame.
  Bytes garbage(300);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  peers[2]->WriteRaw(garbage);
  // The flood: far more than the stalled client's socket and queue hold.
  // The flooding client asks for echoes too: its writes go one frame at a time.
  std::mutex floodWrites;
  std::atomic<int> flooded{0};
  std::thread flood([&] {
    const Bytes big = protocol.large(ids[0], 30000);
    for (int i = 0; i < 300; ++i) {
      std::lock_guard<std::mutex> g(floodWrites);
      if (!peers[1]->WriteFrame(big)) break;
      ++flooded;
    }
  });

  // Rounds of echoes from every reading client; after each round has come back whole the test
  // looks whether the server still holds the stalled client. A server that waits for it answers
  // no round until it lets it go.
  std::atomic<bool> dropped{false};
  std::thread watch([&] {
    // The server lets the stalled client go (its socket drains far too slowly to tell).
    for (int i = 0; i < 6000 && connected(ids[0]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    dropped = !connected(ids[0]);
  });
  int roundsWhileHeld = 0;
  std::string lost;
  uint32_t number = 1;
  for (int round = 0; round < 10 && !dropped && lost.empty(); ++round, ++number) {
    for (size_t r = 0; r < reading.size(); ++r) {
      const uint32_t self = r + 1 == reading.size() ? ids[1] : ids[r + 3];
      std::unique_lock<std::mutex> g(floodWrites, std::defer_lock);
      // A server that stopped reading the flood holds its writer up: no echo goes out then.
      if (reading[r] == peers[1].get() && !TryLockFor(g, 30000)) {
        ADD_FAILURE() << "the flooding client cannot write: the server stopped reading it";
        continue;
      }
      reading[r]->WriteFrame(protocol.echo(self, number));
    }
    // Every echo of the round comes back (the bound is only a safety net).
    for (size_t r = 0; r < reading.size() && lost.empty(); ++r) {
      std::optional<Clock::time_point> answered;
      for (int i = 0; i < 6000 && !(answered = reader.Answered(r, number)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!answered) lost = "echo " + std::to_string(number) + " of client " + std::to_string(r) + " never came back";
    }
    if (lost.empty() && connected(ids[0])) ++roundsWhileHeld;
  }
  watch.join();
  // A server that waits for the stalled client no longer reads the flood either.
  if (!dropped) ::shutdown(peers[1]->Fd(), SHUT_RDWR);
  flood.join();
  ASSERT_TRUE(lost.empty()) << lost;
  ASSERT_TRUE(dropped) << "the stalled client was never dropped (" << flooded << " of 300 large messages written)";
  EXPECT_GT(roundsWhileHeld, 0) << "no round of echoes came back while the stalled client held its place";
}

// Connects and closes 2000 times (every fourth with a sign-in); the server's descriptors, threads
// and memory come back to where they were.
void ConnectionsAreReleased(uint16_t port, const Protocol& protocol, const std::function<size_t()>& open) {
  auto settle = [&] {
    for (int i = 0; i < 3000 && open() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return open();
  };
  ASSERT_EQ(settle(), 0u);
  const size_t fds = CountEntries("/proc/self/fd"), threads = CountEntries("/proc/self/task"), rss = RssKb();
  for (int i = 0; i < 2000; ++i) {
    auto peer = CFramedPeer::Connect(port);
    ASSERT_TRUE(peer) << "cycle " << i;
    if (i % 4 == 0) {
      peer->WriteFrame(protocol.login(1000 + i));
      peer->ReadFrame(30000);
    }
    peer->Close();
    // Keep the connections in flight bounded: the server releases them as fast as they come.
    if (i % 100 == 99) settle();
  }
  EXPECT_EQ(settle(), 0u) << "connections not released";
  EXPECT_LE(CountEntries("/proc/self/fd"), fds + 2);
  EXPECT_LE(CountEntries("/proc/self/task"), threads + 2);
#ifndef __SANITIZE_ADDRESS__
  // Under AddressSanitizer freed memory waits in its quarantine; its leak check covers this there.
  EXPECT_LT(RssKb(), rss + 32 * 1024) << "kB of memory kept after 2000 connections";
#endif
}

TEST(FakeServersUnderLoad, MeetingServesEveryoneWhileAClientStalls) {
  fakemcu::Script script;
  script.rooms = {{1001, "Load", 1000, 0}};
  fakemcu::CFakeMcu server(script);
  ASSERT_TRUE(server.Start());
  StalledClientHoldsUpNobody(server.Port(), MeetingProtocol(), [&](uint32_t id) {
    const auto ids = server.ClientIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  });
}

TEST(FakeServersUnderLoad, PresenceServesEveryoneWhileAClientStalls) {
  fakepresence::Script script;
  for (int i = 0; i < kClients; ++i) script.users.push_back({static_cast<uint32_t>(i + 1), "u" + std::to_string(i), "pw"});
  fakepresence::CFakePresence server(script);
  ASSERT_TRUE(server.Start());
  StalledClientHoldsUpNobody(server.Port(), PresenceProtocol(), [&](uint32_t id) { return !server.WaitForUserGone(id, 0); });
}

TEST(FakeServersUnderLoad, MeetingReleasesClosedConnections) {
  fakemcu::Script script;
  script.rooms = {{1001, "Load", 1000, 0}};
  fakemcu::CFakeMcu server(script);
  ASSERT_TRUE(server.Start());
  ConnectionsAreReleased(server.Port(), MeetingProtocol(), [&] { return server.OpenConnections(); });
}

TEST(FakeServersUnderLoad, PresenceReleasesClosedConnections) {
  fakepresence::Script script;
  for (int i = 0; i < 3000; ++i) script.users.push_back({static_cast<uint32_t>(i + 1), "u" + std::to_string(i), "pw"});
  fakepresence::CFakePresence server(script);
  ASSERT_TRUE(server.Start());
  ConnectionsAreReleased(server.Port(), PresenceProtocol(), [&] { return server.OpenConnections(); });
}

// The programs end on SIGTERM while a flooded client that never reads is connected.
TEST(FakeServersUnderLoad, ProgramsEndOnSigtermWithAStalledClient) {
  CScratchFolder dir{"confdesk-test"};
  WriteFile(dir.Path("users.json"), R"({"users": [{"id": 1, "name": "u0", "password": "pw"},
                                              {"id": 2, "name": "u1", "password": "pw"}]})");
  WriteFile(dir.Path("room.json"), R"({"rooms": [{"id": 1001, "name": "Load", "max": 16, "online": 0}]})");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    Protocol protocol;
  } cases[] = {
      {"fake_meeting", {FAKE_MEETING, "--script", dir.Path("room.json"), "--port", "0"}, MeetingProtocol()},
      {"fake_presence", {FAKE_PRESENCE, "--script", dir.Path("users.json")}, PresenceProtocol()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::vector<char*> argv;
      for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(out[0]);
    // "port N" or {"command":N,...}
    const size_t digits = line.find_first_of("0123456789", line.find(line[0] == '{' ? "\"command\"" : "port"));
    ASSERT_NE(digits, std::string::npos) << line;
    const uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(digits)));
    std::vector<std::unique_ptr<CFramedPeer>> peers;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 2; ++i) {
      auto peer = CFramedPeer::Connect(port);
      ASSERT_TRUE(peer);
      if (i == 0) peer->Stall();
      ASSERT_TRUE(peer->WriteFrame(c.protocol.login(i)));
      auto reply = peer->ReadFrame(30000);
      uint32_t id = 0;
      ASSERT_TRUE(reply && c.protocol.loginReply(*reply, id));
      ids.push_back(id);
      peers.push_back(std::move(peer));
    }
    std::thread flood([&] {
      const Bytes big = c.protocol.large(ids[0], 30000);
      for (int i = 0; i < 300; ++i)
        if (!peers[1]->WriteFrame(big)) break;
    });
    // The server has forwarded what the stalled client's socket takes and more.
    peers[1]->IsQuiet(1000);
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ::shutdown(peers[1]->Fd(), SHUT_RDWR);
    flood.join();
    ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
