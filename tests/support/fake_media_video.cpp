/*
 * Relays UDP video packets between one sender and the receivers that greeted, all on one thread.
 * Run reads each datagram and hands it to OnDatagram, which uses PeekPacket to tell greetings,
 * receiver packets and sender packets apart. Sender packets that survive the loss draw go through
 * Forward into m_held, and Flush sends them on; m_frames notes their fragments so that
 * RequestMissing can ask for the gaps. m_lock guards receivers, frames, held packets and counters:
 * the public calls that touch them take it, while OnDatagram, Forward, Flush and RequestMissing
 * expect Run to hold it.
 */
#include "fake_media_video.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// Wraps to 0 after about 49.7 days of clock time, so two values may only be compared by unsigned
// subtraction, as RequestMissing does.
uint32_t NowMs() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Header fields the relay needs (the wire layout of the RTP-style packets).
struct Peek {
  bool ok = false;
  bool extension = false;
  uint16_t sequence = 0;
  size_t payload = 0;
  uint32_t total = 0;
  int count = 0;
  int index = 0;
};
// The header's sequence is big-endian, the extension's fields little-endian: bytes 2-3 of 01 02
// give 258, bytes 20-21 of 03 00 give a count of 3. ok stays false unless at least one payload
// byte follows the header, which is 12 bytes long, or 24 with the extension.
Peek PeekPacket(const uint8_t* d, size_t n) {
  Peek p;
  if (n <= 12 || (d[0] >> 6) != 2) return p;
  p.extension = (d[0] & 0x10) != 0;
  p.sequence = static_cast<uint16_t>((d[2] << 8) | d[3]);
  if (p.extension) {
    if (n <= 24) return p;
    p.total = d[16] | (d[17] << 8) | (d[18] << 16) | (static_cast<uint32_t>(d[19]) << 24);
    p.count = d[20] | (d[21] << 8);
    p.index = d[22] | (d[23] << 8);
    p.payload = n - 24;
  } else {
    p.payload = n - 12;
  }
  p.ok = true;
  return p;
}

}  // namespace

CFakeVideoRelay::CFakeVideoRelay() : CFakeVideoRelay(Options{}) {}

CFakeVideoRelay::CFakeVideoRelay(const Options& options) : m_options(options), m_random(options.seed) {}

CFakeVideoRelay::~CFakeVideoRelay() { Stop(); }

uint16_t CFakeVideoRelay::Start() {
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // 127.0.0.1 only
  // Port 0 lets the kernel choose; getsockname then writes the chosen port back into a.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
      ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
    ::close(m_socket);
    m_socket = -1;
    return 0;
  }
  const int size = 1 << 20;
  setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  m_port = ntohs(a.sin_port);
  // Cleared before the thread exists, or Run would return at once after an earlier Stop.
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  return m_port;
}

// Joins before closing, so Run never polls a closed descriptor. A second call finds no joinable
// thread and no open socket.
void CFakeVideoRelay::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_socket >= 0) ::close(m_socket);
  m_socket = -1;
}

CFakeVideoRelay::Stats CFakeVideoRelay::GetStats() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_stats;
}

size_t CFakeVideoRelay::ReceiverCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_receivers.size();
}

void CFakeVideoRelay::SetAdmittedViewers(const std::set<uint32_t>& viewers) {
  std::lock_guard<std::mutex> g(m_lock);
  m_keyed = true;
  m_admitted = viewers;
  for (auto it = m_viewerAddresses.begin(); it != m_viewerAddresses.end();) {
    if (viewers.count(it->first)) {
      ++it;
      continue;
    }
    // Flush sends to m_receivers alone, so the address has to leave that set too. A viewer
    // admitted again later is fed only after a new greeting.
    m_receivers.erase(it->second);
    it = m_viewerAddresses.erase(it);
  }
}

uint64_t CFakeVideoRelay::RefusedGreetings() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_refusedGreetings;
}

uint64_t CFakeVideoRelay::ForeignDatagrams() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_foreign;
}

void CFakeVideoRelay::SendTo(const uint8_t* data, size_t length, const Address& to) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(to.first);
  a.sin_port = htons(to.second);
  ::sendto(m_socket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

void CFakeVideoRelay::Run() {
  uint8_t buffer[2048];
  while (!m_stop) {
    pollfd p{m_socket, POLLIN, 0};
    // The 2 ms time-out sets the pace when nothing arrives: held packets go out, resend timers are
    // checked and m_stop is noticed.
    const int r = ::poll(&p, 1, 2);
    const uint32_t now = NowMs();
    if (r > 0) {
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        std::lock_guard<std::mutex> g(m_lock);
        if (ntohl(from.sin_addr.s_addr) != INADDR_LOOPBACK) {  // 127.0.0.1 only
          ++m_foreign;
          continue;
        }
        OnDatagram(buffer, static_cast<size_t>(n), {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, now);
      }
    }
    std::lock_guard<std::mutex> g(m_lock);
    Flush(r == 0);  // when the line is quiet the held packets go out
    if (m_options.requestResends) RequestMissing(now);
  }
}

// The order of the tests decides the role: greeting first, then known receiver, and any other
// valid packet makes its address the sender. A receiver therefore has to greet before it sends
// anything else.
void CFakeVideoRelay::OnDatagram(const uint8_t* data, size_t length, const Address& from, uint32_t nowMs) {
  const Peek p = PeekPacket(data, length);
  if (!p.ok) return;
  const bool fromReceiver = m_receivers.count(from) != 0;
  if (!p.extension && p.payload == 8 && (!m_haveSender || from != m_sender)) {  // VIDEO_RECV_HELLO
    if (m_keyed) {
      // Bytes 16 to 19, little-endian: 2A 00 00 00 is viewer 42. The 8-byte payload test above
      // guarantees that they exist.
      const uint8_t* id = data + 12 + 4;
      const uint32_t viewer = id[0] | (id[1] << 8) | (id[2] << 16) | (static_cast<uint32_t>(id[3]) << 24);
      if (!m_admitted.count(viewer)) {
        ++m_refusedGreetings;
        return;
      }
      // A viewer greeting from a new port replaces its old address instead of being fed at both.
      auto old = m_viewerAddresses.find(viewer);
      if (old != m_viewerAddresses.end()) m_receivers.erase(old->second);
      m_viewerAddresses[viewer] = from;
    }
    m_receivers.insert(from);
    ++m_stats.greetings;
    return;
  }
  if (fromReceiver) {  // anything else from a receiver goes to the sender
    if (m_haveSender) SendTo(data, length, m_sender);
    ++m_stats.toSender;
    return;
  }
  m_sender = from;
  m_haveSender = true;
  ++m_stats.fromSender;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  // A lost packet returns before m_frames hears of it, so its fragment can later be requested as
  // missing.
  if (m_options.loss > 0 && chance(m_random) < m_options.loss) {
    ++m_stats.lost;
    return;
  }
  // A resend request carries 64 flags, so frames with more fragments are forwarded but not
  // tracked.
  if (p.extension && p.count > 0 && p.count <= 64) {
    auto it = m_frames.find(p.sequence);
    if (it == m_frames.end()) {
      it = m_frames.emplace(p.sequence, FrameState{}).first;
      it->second.total = p.total;
      it->second.count = p.count;
      it->second.firstSeenMs = nowMs;
      it->second.lastRequestMs = nowMs;
      while (m_frames.size() > 16) m_frames.erase(m_frames.begin());
    }
    // Only a fragment not seen before counts, and only once its frame was requested; a late
    // original counts as resent as well.
    if (it->second.have.insert(p.index).second && it->second.requests > 0) ++m_stats.resentReceived;
  }
  Forward(std::vector<uint8_t>(data, data + length));
}

void CFakeVideoRelay::Forward(const std::vector<uint8_t>& packet) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  const int copies = (m_options.duplicate > 0 && chance(m_random) < m_options.duplicate) ? 2 : 1;
  if (copies == 2) ++m_stats.duplicated;
  for (int c = 0; c < copies; ++c) m_held.push_back(packet);
  Flush(false);
}

// With reorder 3, a fourth held packet makes one random pick go out and three stay; with 0,
// packets leave at once in arrival order. m_stats.forwarded counts packets, not the datagrams sent
// per receiver.
void CFakeVideoRelay::Flush(bool all) {
  const size_t window = static_cast<size_t>(std::max(0, m_options.reorder));
  while (!m_held.empty() && (all || m_held.size() > window)) {
    std::uniform_int_distribution<size_t> pick(0, m_held.size() - 1);
    const size_t i = window ? pick(m_random) : 0;
    for (const Address& r : m_receivers) SendTo(m_held[i].data(), m_held[i].size(), r);
    ++m_stats.forwarded;
    m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// A frame is known only from a fragment that arrived, so one lost entirely is never requested.
void CFakeVideoRelay::RequestMissing(uint32_t nowMs) {
  if (!m_haveSender) return;
  for (auto& [sequence, f] : m_frames) {
    if (static_cast<int>(f.have.size()) >= f.count || f.requests >= m_options.maxRequests) continue;
    // Unsigned subtraction survives the clock's wrap: 0x0000000A - 0xFFFFFFF0 is 26 ms.
    if (nowMs - f.lastRequestMs < static_cast<uint32_t>(m_options.resendAfterMs)) continue;
    // RTP_RESEND_REQ: u16 frame sequence, then 64 flags (nonzero: arrived).
    uint8_t packet[12 + 66] = {};
    packet[0] = 0x80;
    packet[1] = 110;
    const uint16_t seq = m_requestSequence++;
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    packet[12] = static_cast<uint8_t>(sequence);
    packet[13] = static_cast<uint8_t>(sequence >> 8);
    // With fragments 0 and 2 of 3 present the flags begin 1, 0, 1; those past the frame's count
    // stay 0.
    for (int i = 0; i < 64; ++i) packet[14 + i] = f.have.count(i) ? 1 : 0;
    SendTo(packet, sizeof packet, m_sender);
    ++m_stats.requestsSent;
    ++f.requests;
    f.lastRequestMs = nowMs;
  }
}
