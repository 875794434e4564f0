/*
 * Checks the UDP endpoint over real loopback sockets: how Bind walks a range of 100 ports, which
 * datagrams Poll keeps, and what Send answers without an open socket or a server. The helper
 * socket plays the server or merely occupies a port. The endpoint is bound first, then given its
 * server, and only then polled, because datagrams are taken from the server's address alone.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "udp_endpoint.h"

namespace {

// A UDP socket bound on 127.0.0.1 (port 0 = any).
struct Socket {
  // Opened at construction and closed in the destructor. A copy would close the same descriptor
  // twice, so HoldPorts keeps the sockets behind unique_ptr.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ~Socket() { ::close(fd); }
  bool Bind(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }
  void SendTo(uint16_t port, const std::string& bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
};

// Holds `count` consecutive loopback ports starting at a base in the high range; the base.
uint16_t HoldPorts(int count, std::vector<std::unique_ptr<Socket>>& held) {
  // Each try starts 137 ports further on, so blocks of up to 100 do not overlap the one before,
  // and clearing the list frees the ports of a failed try. With no free block at all the result is
  // 0.
  for (int base = 40000; base < 60000; base += 137) {
    held.clear();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      held.push_back(std::make_unique<Socket>());
      ok = held.back()->Bind(static_cast<uint16_t>(base + i));
    }
    if (ok) return static_cast<uint16_t>(base);
  }
  return 0;
}

}  // namespace

TEST(UdpEndpoint, BindsTheFirstFreePortOfTheRange) {
  std::vector<std::unique_ptr<Socket>> held;
  const uint16_t base = HoldPorts(2, held);
  ASSERT_NE(base, 0);
  CUdpEndpoint e;
  e.SetBindAddress(INADDR_LOOPBACK);
  const uint16_t port = e.Bind(base);
  EXPECT_GT(port, base + 1);  // base + 2 unless someone else holds it
  EXPECT_LT(port, base + 100);
}

TEST(UdpEndpoint, AllHundredPortsBusyGivesZero) {
  std::vector<std::unique_ptr<Socket>> held;
  const uint16_t base = HoldPorts(100, held);
  ASSERT_NE(base, 0);
  CUdpEndpoint e;
  e.SetBindAddress(INADDR_LOOPBACK);
  EXPECT_EQ(e.Bind(base), 0);
  EXPECT_EQ(e.Send("x", 1), 0);  // no server set: nothing leaves
}

TEST(UdpEndpoint, DropsOversizedAndForeignDatagramsAndGoesOn) {
  Socket server;
  ASSERT_TRUE(server.Bind(0));
  CUdpEndpoint e;
  e.SetBindAddress(INADDR_LOOPBACK);
  const uint16_t port = e.Bind(41000);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(e.SetServer("127.0.0.1", server.Port()));
  server.SendTo(port, std::string(5000, 'a'));
  // 4096 bytes is the largest datagram kept; the one of 5000 is dropped and counted, and the
  // others come out in the order sent.
  server.SendTo(port, std::string(4096, 'b'));
  server.SendTo(port, "ok-from-server");
  e.Poll();
  UdpPacket p;
  ASSERT_TRUE(e.Pop(p));
  EXPECT_EQ(p.data.size(), 4096u);
  ASSERT_TRUE(e.Pop(p));
  EXPECT_EQ(std::string(p.data.begin(), p.data.end()), "ok-from-server");
  EXPECT_EQ(p.sourcePort, server.Port());
  EXPECT_FALSE(e.Pop(p));
  EXPECT_EQ(e.DroppedCount(), 1u);

  // Another server address: what 127.0.0.1 sends is no longer taken.
  ASSERT_TRUE(e.SetServer("127.0.0.2", server.Port()));
  // The server's port is unchanged, so only the address rules this one out.
  server.SendTo(port, "foreign");
  e.Poll();
  EXPECT_FALSE(e.Pop(p));
  EXPECT_EQ(e.DroppedCount(), 2u);
}

TEST(UdpEndpoint, SendAfterCloseReturnsZero) {
  Socket server;
  ASSERT_TRUE(server.Bind(0));
  CUdpEndpoint e;
  e.SetBindAddress(INADDR_LOOPBACK);
  ASSERT_NE(e.Bind(42000), 0);
  ASSERT_TRUE(e.SetServer("127.0.0.1", server.Port()));
  EXPECT_EQ(e.Send("abc", 3), 1);
  e.Close();
  EXPECT_EQ(e.Send("abc", 3), 0);
  EXPECT_FALSE(e.SetServer("localhost", 1));
  EXPECT_FALSE(e.SetServer("1.2.3", 1));
}
