/*
 * Receives datagrams on a loopback socket, learns each sender's address from them, and answers or
 * passes them on by their first byte. Pump reads and hands each datagram to Handle, which sends
 * floor holders' audio through Relay, where loss, reordering and duplication are applied. Relay
 * also keeps per-sender loss figures that SendSummaries reports and clears. Either the thread made
 * by Start or the caller drives this; m_lock guards the tables, counters and random generator in
 * both cases.
 */
#include "fake_media_server_audio.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "latency_trace.h"

namespace {
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
}  // namespace

CFakeMediaServer::~CFakeMediaServer() { Stop(); }

// Can be called again to restart: Stop first joins the old thread and closes the old socket, so
// m_stop can be cleared and the state reset without a pump running. The limit set by KeepReceived
// survives a restart.
bool CFakeMediaServer::Start(const FakeMediaOptions& options, bool runThread) {
  Stop();
  m_stop = false;
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_options = options;
    m_random.seed(options.seed);
    m_terminals.clear();
    m_floor.clear();
    m_periods.clear();
    m_burstLeft = 0;
    m_holding = false;
    m_counters = FakeMediaCounters{};
    m_received.clear();
    m_receivedBytes = 0;
  }
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0, so the system picks a free port, which getsockname then reads back for
  // Port.
  if (::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  socklen_t n = sizeof a;
  ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &n);
  m_port = ntohs(a.sin_port);
  if (runThread) {
    m_thread = std::thread([this] {
      auto last = std::chrono::steady_clock::now();
      while (!m_stop.load()) {
        // The 10 ms wait bounds how long an idle thread takes to notice m_stop, and how late a due
        // summary can be when no traffic arrives.
        Pump(10);
        const auto now = std::chrono::steady_clock::now();
        if (m_options.summaryIntervalMs > 0 &&
            now - last >= std::chrono::milliseconds(m_options.summaryIntervalMs)) {
          SendSummaries();
          last = now;
        }
      }
    });
  }
  return true;
}

void CFakeMediaServer::Stop() {
  // The order matters: Pump uses m_socket without the lock, so the thread must have ended before
  // the descriptor is closed. A second call finds nothing to join or close.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_socket >= 0) ::close(m_socket);
  m_socket = -1;
}

void CFakeMediaServer::SetFloor(uint32_t userId, bool holds) {
  std::lock_guard<std::mutex> l(m_lock);
  if (holds)
    m_floor.insert(userId);
  else
    m_floor.erase(userId);
}

void CFakeMediaServer::SetLossPercent(int percent) {
  std::lock_guard<std::mutex> l(m_lock);
  m_options.lossPercent = percent;
}

// Gives 0 to 99, so "Roll() < percent" never holds for 0 and always holds for 100. Callers hold
// m_lock, as the generator is shared.
int CFakeMediaServer::Roll() { return static_cast<int>(m_random() % 100); }

void CFakeMediaServer::Pump(int waitMs) {
  if (m_socket < 0) return;
  int wait = waitMs;
  for (;;) {
    pollfd p{m_socket, POLLIN, 0};
    if (::poll(&p, 1, wait) <= 0) return;
    // Only the first poll waits; later ones return at once, so the call ends when the queue is
    // empty.
    wait = 0;
    uint8_t buffer[8192];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t got = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (got < 0) return;
    // Locked per datagram and not across poll, so SetFloor, Counters and the like need not sit out
    // the wait.
    std::lock_guard<std::mutex> l(m_lock);
    if (ntohl(from.sin_addr.s_addr) != INADDR_LOOPBACK) {  // 127.0.0.1 only
      ++m_counters.malformed;
      continue;
    }
    Handle(buffer, static_cast<size_t>(got), from);
  }
}

void CFakeMediaServer::SendTo(const sockaddr_in& to, const std::string& bytes) {
  ::sendto(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Runs with m_lock held. Bytes are kept before any check, so Received also shows datagrams that
// are then counted as malformed. The oldest go first when either the count or the byte limit is
// passed.
void CFakeMediaServer::Handle(const uint8_t* data, size_t length, const sockaddr_in& from) {
  if (m_keepReceived > 0) {
    m_received.emplace_back(reinterpret_cast<const char*>(data), length);
    m_receivedBytes += length;
    while (m_received.size() > m_keepReceived || m_receivedBytes > kKeptBytes) {
      m_receivedBytes -= m_received.front().size();
      m_received.pop_front();
    }
  }
  if (length < 13) {
    ++m_counters.malformed;
    return;
  }
  const uint32_t userId = U32(data + 5);
  if (m_terminals.size() >= kMaxTerminals && m_terminals.count(userId) == 0) {
    ++m_counters.malformed;  // a sender of made-up ids does not grow the table
    return;
  }
  // The latest address wins, so a terminal that comes back on another port under the same id is
  // reached there. This happens before the type is looked at, so any datagram of 13 bytes or more
  // can register its sender.
  m_terminals[userId] = from;
  switch (data[0]) {
    case 1:
      ++m_counters.keepAlives;
      if (m_options.answerKeepAlives) SendTo(from, std::string(9, '\0').replace(0, 1, 1, '\x01'));
      break;
    case 2: {
      ++m_counters.audioIn;
      // Audio without the floor counts in audioIn but never reaches Relay, so it does not enter
      // the loss figures.
      if (m_floor.count(userId) == 0) break;
      std::string out;
      out.push_back('\x02');
      PutU32(out, userId);
      // The field at 9 moves to 5 and the sender's id from 5 to 1, so a 173-byte datagram leaves
      // as 169 bytes.
      PutU32(out, U32(data + 9));
      out.append(reinterpret_cast<const char*>(data + 13), length - 13);
      Relay(userId, out);
      break;
    }
    case 3: {
      ++m_counters.reportsIn;
      if (length < 15) break;
      // Bytes 9-12 name the sender the report is about. A report on an unknown id is counted as
      // received and dropped; a longer one is cut to 15 bytes.
      const auto it = m_terminals.find(U32(data + 9));
      if (it != m_terminals.end()) {
        SendTo(it->second, std::string(reinterpret_cast<const char*>(data), 15));
        ++m_counters.reportsForwarded;
      }
      break;
    }
    default:
      ++m_counters.malformed;
  }
}

void CFakeMediaServer::Relay(uint32_t senderId, const std::string& datagram) {
  Period& period = m_periods[senderId];
  // Counted before the loss decision, so the loss percent is taken over all audio offered, not
  // just what got through.
  ++period.in;
  bool lose = false;
  if (m_burstLeft > 0) {
    lose = true;
    --m_burstLeft;
  } else if (m_options.lossPercent > 0) {
    // With lossPercent 10 and burstLength 5 the draw is 0 to 499 and 10 of those values start an
    // event, a 2% chance. The event drops this datagram and leaves m_burstLeft at 4 for the next
    // four, whichever senders they come from.
    const int burst = m_options.burstLength > 0 ? m_options.burstLength : 1;
    // A loss event starts with probability loss/burst, so the average loss stays lossPercent.
    if (static_cast<int>(m_random() % (100 * burst)) < m_options.lossPercent) {
      lose = true;
      m_burstLeft = burst - 1;
    }
  }
  if (lose) {
    ++period.lost;
    ++m_counters.audioLost;
    ++period.currentRun;
    return;
  }
  // The first datagram to get through closes the run of losses before it. Runs of 2 and 3 leave
  // runs at 2, runTotal at 5 and maxRun at 3.
  if (period.currentRun > 0) {
    ++period.runs;
    period.runTotal += period.currentRun;
    if (period.currentRun > period.maxRun) period.maxRun = period.currentRun;
    period.currentRun = 0;
  }
  std::vector<std::string> out;
  // The newer datagram goes out first, then the held one, which swaps the pair. A held datagram
  // waits until another one survives the loss step, from any sender.
  if (m_holding) {
    out.push_back(datagram);
    out.push_back(m_held);
    m_holding = false;
  } else if (Roll() < m_options.reorderPercent) {
    m_held = datagram;
    m_heldSender = senderId;
    m_holding = true;
    return;
  } else {
    out.push_back(datagram);
    if (Roll() < m_options.duplicatePercent) out.push_back(datagram);
  }
  for (const std::string& d : out) {
    // Read from each datagram, not from senderId, because the held one may belong to another
    // sender and must not be echoed to its own.
    const uint32_t from = U32(reinterpret_cast<const uint8_t*>(d.data()) + 1);
    for (const auto& [id, address] : m_terminals) {
      if (id == from) continue;
      SendTo(address, d);
      latency_trace::Mark(latency_trace::Media::Audio, latency_trace::Stage::Server,
                          U32(reinterpret_cast<const uint8_t*>(d.data()) + 5), 0);
      ++m_counters.audioRelayed;
    }
  }
}

void CFakeMediaServer::SendSummaries() {
  std::lock_guard<std::mutex> l(m_lock);
  for (auto& [id, period] : m_periods) {
    const auto it = m_terminals.find(id);
    if (it == m_terminals.end() || period.in == 0) continue;
    // Relay closes a run only when a datagram gets through, so one still open is added here.
    // Clearing m_periods below splits a run that spans two periods.
    if (period.currentRun > 0) {
      ++period.runs;
      period.runTotal += period.currentRun;
      if (period.currentRun > period.maxRun) period.maxRun = period.currentRun;
    }
    // Whole-number division: 50 in and 5 lost in runs of 2 and 3 give loss 10 and average run 2.
    // lost never exceeds in, so the percent fits its byte; the run lengths are capped at 255 to
    // fit theirs.
    const uint32_t loss = period.lost * 100 / period.in;
    const uint32_t avgRun = period.runs ? period.runTotal / period.runs : 0;
    std::string s;
    s.push_back('\x04');
    PutU32(s, id);
    s.push_back(static_cast<char>(loss));                              // largest loss percent
    s.push_back(static_cast<char>(loss));                              // average loss percent
    s.push_back(static_cast<char>(period.maxRun > 255 ? 255 : period.maxRun));
    s.push_back(static_cast<char>(avgRun > 255 ? 255 : avgRun));
    SendTo(it->second, s);
    ++m_counters.summaries;
  }
  m_periods.clear();
}

FakeMediaCounters CFakeMediaServer::Counters() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_counters;
}

void CFakeMediaServer::KeepReceived(size_t datagrams) {
  std::lock_guard<std::mutex> l(m_lock);
  m_keepReceived = datagrams;
  // Applies a lower limit at once by dropping the oldest; 0 empties the queue.
  while (m_received.size() > m_keepReceived) {
    m_receivedBytes -= m_received.front().size();
    m_received.pop_front();
  }
}

std::vector<std::string> CFakeMediaServer::Received() {
  std::lock_guard<std::mutex> l(m_lock);
  return std::vector<std::string>(m_received.begin(), m_received.end());
}

// Goes to the address the id last sent from, past the loss and reorder steps and without touching
// the counters.
bool CFakeMediaServer::SendRaw(uint32_t userId, const std::string& bytes) {
  std::lock_guard<std::mutex> l(m_lock);
  const auto it = m_terminals.find(userId);
  if (it == m_terminals.end()) return false;
  SendTo(it->second, bytes);
  return true;
}
