// The fake servers (which also host the demo) against hostile clients: connections that never
// greet are closed after the hello time-out, also when they trickle a byte now and then; with the
// process's descriptors used up the servers pause accepting instead of spinning and serve again
// once descriptors are free; a screen-broadcast receiver that does not read holds up nobody; and
// the audio relay keeps no history of the datagrams it took.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deskcast_wire.h"
#include "fake_deskcast_relay.h"
#include "fake_fileserver.h"
#include "fake_mcu.h"
#include "fake_mcu_wire.h"
#include "fake_presence.h"
#include "framed_peer.h"
#include "scratch_folder.h"

namespace {

using testkit::Bytes;
using testkit::CFramedPeer;
using Clock = std::chrono::steady_clock;

constexpr int kHelloMs = 300;

bool Eventually(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A value of /proc/PID/status ("VmRSS:" in kB).
long StatusValue(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (in >> word) {
    if (word == key) {
      long value = 0;
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return -1;
}

// The process's CPU time (user and system) in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(text[i]);
    }
  }
  // Fields after the name start at "state" (field 3): utime is field 14, stime field 15.
  if (fields.size() < 13) return -1;
  return std::stol(fields[11]) + std::stol(fields[12]);
}

size_t OpenDescriptors(pid_t pid) {
  size_t n = 0;
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// A connection to 127.0.0.1:port made without waiting (the server's backlog may be full).
int ConnectLater(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// ---- Hello time-outs --------------------------------------------------------------------------

struct Server {
  const char* name;
  std::function<uint16_t()> start;  // the port of the side under test; 0 when it did not start
  std::function<size_t()> open;     // connections the server holds
};

// Idle peers and one that trickles a byte every 100 ms: each is closed by the server soon after
// the hello time-out, and the server holds no connection afterwards.
TEST(FakeServersHostile, ConnectionsThatNeverGreetAreClosedAfterTheHelloTimeOut) {
  fakemcu::Script room;
  room.helloTimeoutMs = kHelloMs;
  fakemcu::CFakeMcu mcu(room);
  fakepresence::Script presenceScript;
  presenceScript.loginTimeoutMs = kHelloMs;
  fakepresence::CFakePresence presence(presenceScript);
  fakefs::CFakeFileServer files;
  files.SetHelloTimeout(kHelloMs);
  fakedeskcast::CFakeDeskcastRelay relay;
  relay.SetHelloTimeout(kHelloMs);
  const Server servers[] = {
      {"fake_mcu", [&] { return mcu.Start() ? mcu.Port() : uint16_t(0); }, [&] { return mcu.OpenConnections(); }},
      {"fake_presence", [&] { return presence.Start() ? presence.Port() : uint16_t(0); },
       [&] { return presence.OpenConnections(); }},
      {"fake_fileserver framed", [&] { return files.Start() ? files.Port() : uint16_t(0); },
       [&] { return static_cast<size_t>(files.OpenConnections()); }},
      {"fake_fileserver HTTP", [&] { return files.HttpPort(); }, [&] { return static_cast<size_t>(files.OpenConnections()); }},
      {"fake_deskcast_relay", [&] { return relay.Start() ? relay.Port() : uint16_t(0); },
       [&] { return relay.OpenConnections(); }},
  };
  for (const Server& s : servers) {
    SCOPED_TRACE(s.name);
    const uint16_t port = s.start();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<CFramedPeer>> idle;
    for (int i = 0; i < 20; ++i) {
      idle.push_back(CFramedPeer::Connect(port));
      ASSERT_TRUE(idle.back());
    }
    // The trickling one sends the start of a frame header, a byte at a time.
    auto trickle = CFramedPeer::Connect(port);
    ASSERT_TRUE(trickle);
    std::atomic<bool> closed{false};
    std::thread dribble([&] {
      const Bytes header = testkit::MakeHeader2(0xFE, 0, 2000, 0xFE, 0);
      for (int i = 0; i < 60 && !closed; ++i) {
        if (!trickle->WriteRaw(&header[i % 2], 1)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const auto start = Clock::now();
    for (auto& peer : idle) EXPECT_TRUE(peer->WaitClosed(10000)) << "an idle connection is held";
    closed = trickle->WaitClosed(10000);
    dribble.join();
    EXPECT_TRUE(closed) << "a peer trickling bytes is held";
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kHelloMs - 50));
    EXPECT_TRUE(Eventually([&] { return s.open() == 0; })) << s.open() << " connections still held";
  }
}

// ---- Descriptors used up ----------------------------------------------------------------------

// A fake program started with at most `maxFds` descriptors; its first line of output.
class CLimitedProgram {
 public:
  CLimitedProgram(std::vector<std::string> args, rlim_t maxFds) {
    int out[2];
    if (pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      rlimit limit{maxFds, maxFds};
      setrlimit(RLIMIT_NOFILE, &limit);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') m_line += ch;
    close(out[0]);
  }
  ~CLimitedProgram() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(m_pid, &status, WNOHANG) != m_pid; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  pid_t Pid() const { return m_pid; }
  // The number after `key` in the first line ("port N", {"command":N,...}).
  uint16_t Port(const std::string& key) const {
    const size_t digits = m_line.find_first_of("0123456789", m_line.find(key));
    return digits == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(m_line.substr(digits)));
  }
  const std::string& Line() const { return m_line; }

 private:
  pid_t m_pid = -1;
  std::string m_line;
};

// fake_meeting and fake_presence with 48 descriptors and 80 connections that never greet: while
// no descriptor is left the program takes (almost) no CPU; once the idle ones are gone, a new
// client is served again.
TEST(FakeServersHostile, WithTheDescriptorsUsedUpAcceptingPausesAndResumes) {
  CScratchFolder dir{"confdesk-test"};
  std::ofstream(dir.Path("room.json")) << R"({"rooms": [{"id": 1001, "name": "Load", "max": 16, "online": 0}]})";
  std::ofstream(dir.Path("users.json")) << R"({"users": [{"id": 1, "name": "u0", "password": "pw"}]})";
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    const char* portKey;
    Bytes hello;                                    // a first message the server answers
    std::function<bool(const Bytes&)> answered;
  } cases[] = {
      {"fake_meeting", {FAKE_MEETING, "--script", dir.Path("room.json"), "--port", "0"}, "\"command\"", Bytes{1},
       [](const Bytes& reply) { return reply.size() == 14; }},
      {"fake_presence", {FAKE_PRESENCE, "--script", dir.Path("users.json")}, "port",
       [] {
         Bytes b(68, 0);
         b[0] = 0x01;
         b[1] = 0x08;
         b[2] = 'u';
         b[3] = '0';
         b[35] = 'p';
         b[36] = 'w';
         return b;
       }(),
       [](const Bytes& reply) { return reply.size() == 39; }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kLimit = 48;
    CLimitedProgram program(c.argv, kLimit);
    const uint16_t port = program.Port(c.portKey);
    ASSERT_NE(port, 0) << program.Line();
    // What the program spends in a second with nothing to do: a sanitizer's own threads count here
    // too (ThreadSanitizer's take about a fifth of a CPU on a loaded machine).
    const long idleBefore = CpuTicks(program.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long idleTicks = CpuTicks(program.Pid()) - idleBefore;
    // One at a time, so that the listener's backlog takes each until the descriptors are used up.
    std::vector<int> idle;
    for (int i = 0; i < 80; ++i) {
      idle.push_back(ConnectLater(port));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(Eventually([&] { return OpenDescriptors(program.Pid()) >= kLimit - 2; }, 10000))
        << OpenDescriptors(program.Pid()) << " descriptors open";
    const long before = CpuTicks(program.Pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long spent = CpuTicks(program.Pid()) - before;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    EXPECT_LT(spent - idleTicks, ticksPerSecond / 4) << "CPU ticks spent in one second with no descriptor left, "
                                                     << idleTicks << " as many as idle (of " << ticksPerSecond << " a second)";
    // The idle connections go: descriptors are free again.
    for (int fd : idle) close(fd);
    auto client = CFramedPeer::Connect(port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->WriteFrame(c.hello));
    auto reply = client->ReadFrame(15000);
    ASSERT_TRUE(reply) << "not served once descriptors were free again";
    EXPECT_TRUE(c.answered(*reply)) << reply->size();
  }
}

// ---- A screen-broadcast receiver that does not read ---------------------------------------------

Bytes Hello(uint32_t user, uint8_t role) {
  deskcast::Hello h;
  h.conference = 1001;
  h.userId = user;
  h.role = role;
  return deskcast::EncodeHello(h);
}

// A broadcaster sends a full picture and then large pieces; one receiver never reads, another
// does. Every piece reaches the reading one, many of them while the relay still holds the stalled
// one, and the stalled one is let go.
TEST(FakeServersHostile, ARelayReceiverThatDoesNotReadHoldsUpNobody) {
  fakedeskcast::CFakeDeskcastRelay relay;
  relay.SetPeerQueue({512 * 1024, 1500});
  ASSERT_TRUE(relay.Start());
  auto broadcaster = CFramedPeer::Connect(relay.Port());
  auto stalled = CFramedPeer::Connect(relay.Port());
  auto reader = CFramedPeer::Connect(relay.Port());
  ASSERT_TRUE(broadcaster && stalled && reader);
  stalled->Stall();
  ASSERT_TRUE(broadcaster->WriteFrame(Hello(1, deskcast::kRoleBroadcaster)));
  ASSERT_TRUE(stalled->WriteFrame(Hello(2, deskcast::kRoleReceiver)));
  ASSERT_TRUE(reader->WriteFrame(Hello(3, deskcast::kRoleReceiver)));
  ASSERT_TRUE(Eventually([&] { return relay.ReceiverCount(1001) == 2 && relay.BroadcasterCount() == 1; }));

  // The reader counts the pieces it gets, and those it gets while the relay still holds the
  // stalled receiver: a relay that waits for that one forwards nothing more until it lets it go.
  std::atomic<size_t> arrived{0}, arrivedWhileHeld{0};
  std::atomic<bool> stop{false};
  std::thread reading([&] {
    while (!stop) {
      auto frame = reader->ReadFrame(100);
      if (!frame || frame->size() < 5 || (*frame)[0] != deskcast::kMsgData) continue;
      ++arrived;
      if (relay.ReceiverCount(1001) == 2) ++arrivedWhileHeld;
    }
  });
  std::atomic<bool> dropped{false};
  std::thread watch([&] {
    for (int i = 0; i < 3000 && relay.ReceiverCount(1001) == 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dropped = relay.ReceiverCount(1001) == 1;
  });
  ASSERT_TRUE(broadcaster->WriteFrame(deskcast::EncodeScreen(640, 480, true)));
  size_t sent = 0;
  Bytes piece(60000, 0x5A);
  piece[0] = deskcast::kMsgData;
  // The broadcaster keeps at most four pieces ahead of the reading receiver (each viewer's queue
  // holds eight), so a reader that a busy machine holds up for a moment loses nothing to its
  // bounded queue; a relay that waited for the stalled receiver would stop the reader, and the
  // counts below show it.
  const auto sendUntil = Clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 400 && !dropped && Clock::now() < sendUntil; ++i) {
    Eventually([&] { return arrived + 4 >= sent; }, 2000);
    if (!broadcaster->WriteFrame(piece)) break;
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  watch.join();
  // Every piece reaches the reading receiver (the bound is only a safety net).
  const bool all = Eventually([&] { return arrived >= sent; }, 30000);
  stop = true;
  reading.join();
  ASSERT_TRUE(dropped) << "the receiver that does not read was never let go";
  EXPECT_TRUE(all) << arrived << " of " << sent << " pieces reached the reading receiver";
  EXPECT_GT(arrivedWhileHeld, 50u) << "the reading receiver waited for the stalled one";
}

// ---- No history of datagrams --------------------------------------------------------------------

// fake_meeting takes 12000 datagrams of 8000 bytes at its audio relay (96 MB): its memory grows by
// far less than that.
TEST(FakeServersHostile, TheMeetingsAudioRelayKeepsNoHistoryOfDatagrams) {
  CScratchFolder dir{"confdesk-test"};
  std::ofstream(dir.Path("room.json")) << R"({"rooms": [{"id": 1001, "name": "Load", "max": 16, "online": 0}]})";
  CLimitedProgram program({FAKE_MEETING, "--script", dir.Path("room.json"), "--port", "0"}, 1024);
  const uint16_t audio = program.Port("\"audio\"");
  ASSERT_NE(audio, 0) << program.Line();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(audio);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Bytes keepAlive(8000, 0);
  keepAlive[0] = 1;  // a keep-alive of user 77 (answered, never relayed)
  keepAlive[5] = 77;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long rssBefore = StatusValue(program.Pid(), "VmRSS:");
  for (int i = 0; i < 12000; ++i) {
    ::sendto(fd, keepAlive.data(), keepAlive.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long rssAfter = StatusValue(program.Pid(), "VmRSS:");
  ::close(fd);
  ASSERT_GT(rssBefore, 0);
  EXPECT_LT(rssAfter - rssBefore, 24 * 1024) << "kB of memory taken by 96 MB of datagrams";
}

}  // namespace
