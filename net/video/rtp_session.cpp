/*
 * Sends frames over UDP to a list of destinations and reads datagrams back into a
 * CRtpFrameAssembler. Create must succeed before SendFrame or Poll do any work. SendFrame numbers
 * a frame, cuts it with BuildRtpPackets, sends it with pauses and, if history is on, keeps the
 * packets for Resend. m_lock covers the destination list and the history and is released during
 * pauses. Poll and TakeFrame touch the assembler without it, so they belong on one thread.
 */
#include "rtp_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "vidlink_log.h"
#include "win32_time.h"

CRtpSession::CRtpSession() : m_sleep([](DWORD ms) { Sleep(ms); }), m_random(std::random_device{}()) {}

CRtpSession::~CRtpSession() { Close(); }

int CRtpSession::Create(DWORD firstPort, DWORD address) {
  if (m_open) return RTP_ERR_OPEN;
  if (m_socket >= 0) ::close(m_socket);
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) return RTP_ERR_SOCKET;
  const int size = 65536;
  if (setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) < 0 ||
      setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) < 0) {
    ::close(m_socket);
    m_socket = -1;
    return RTP_ERR_BUFFER;
  }
  // port is a DWORD, so the loop can pass 65535 and end; a WORD would wrap to 0. Any bind failure,
  // not just a port in use, moves on to the next number.
  for (DWORD port = firstPort; port <= 65535; ++port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      m_port = port;
      m_timestamp = static_cast<DWORD>(m_random());
      m_sequence = static_cast<WORD>(m_random());
      m_open = true;
      return RTP_OK;
    }
  }
  ::close(m_socket);
  m_socket = -1;
  return RTP_ERR_BIND;
}

int CRtpSession::Close() {
  // Under the lock, so that a send on another thread never meets a closed socket.
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_open) return RTP_ERR_NOT_OPEN;
  // A SendFrame that is between two packets sees this at its next locked check and returns
  // RTP_ERR_NOT_OPEN.
  m_open = false;
  ::close(m_socket);
  m_socket = -1;
  m_destinations.clear();
  m_sent.clear();
  return RTP_OK;
}

int CRtpSession::AddDestination(DWORD address, WORD port) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // A repeated pair is accepted but not stored twice, so a destination is sent each packet once.
  for (const Destination& d : m_destinations)
    if (d.address == address && d.port == port) return RTP_OK;
  m_destinations.push_front({address, port});
  return RTP_OK;
}

int CRtpSession::DeleteDestination(DWORD address, WORD port) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  for (auto it = m_destinations.begin(); it != m_destinations.end(); ++it)
    if (it->address == address && it->port == port) {
      m_destinations.erase(it);
      return RTP_OK;
    }
  return RTP_ERR_NO_DEST;
}

void CRtpSession::ClearDestinations() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_destinations.clear();
}

size_t CRtpSession::GetDestinationCount() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_destinations.size();
}

// Callers hold m_lock, which keeps Close from closing the socket during the call. The result of
// sendto is not examined, so RTP_OK from SendFrame does not prove that a datagram left.
void CRtpSession::SendTo(const std::vector<BYTE>& packet, DWORD address, WORD port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  ::sendto(m_socket, packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

int CRtpSession::SendFrame(const BYTE* payload, size_t length, BYTE payloadType, bool marker, DWORD timestampStep) {
  // Tested before m_open, so an empty or oversized payload returns RTP_OK even on a closed session
  // and uses up no sequence number.
  if (length < 1 || length > kRtpMaxPayload || payload == nullptr) return RTP_OK;
  if (!m_open) return RTP_ERR_NOT_OPEN;
  WORD sequence;
  DWORD timestamp;
  {
    // Numbers are taken under the lock: a greeting from another thread never shares them.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    sequence = m_sequence++;
    timestamp = m_timestamp;
    m_timestamp += timestampStep;
    // Trims to four, leaving room for this frame, which is added after its last packet and makes
    // five.
    if (m_history)
      while (m_sent.size() >= kHistoryFrames) m_sent.pop_front();
  }
  std::vector<std::vector<BYTE>> packets = BuildRtpPackets(payload, length, sequence, timestamp, payloadType, marker);
  for (size_t i = 0; i < packets.size(); ++i) {
    {
      std::lock_guard<std::recursive_mutex> g(m_lock);
      if (!m_open) return RTP_ERR_NOT_OPEN;
      for (const Destination& d : m_destinations) SendTo(packets[i], d.address, d.port);
    }
    // Pacing, outside the lock so that destinations can change meanwhile.
    const size_t sent = i + 1;
    // Level 0 pauses 10 ms between packets; levels 1 and 2 pause 20 ms after every sixth, higher
    // levels 10 ms. A 65536-byte frame is 47 packets: 46 pauses or 460 ms at level 0, 7 pauses or
    // 140 ms at level 1.
    if (m_pacing == 0) {
      if (sent < packets.size()) m_sleep(10);
    } else if (sent % 6 == 0) {
      m_sleep(m_pacing <= 2 ? 20 : 10);
    }
  }
  if (m_history) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_sent.push_back({sequence, std::move(packets)});
  }
  return RTP_OK;
}

int CRtpSession::Resend(const CRtpPacket& request) {
  if (!m_open || request.payloadLength < kRtpResendReqBytes) return RTP_OK;
  bool known = false;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (const Destination& d : m_destinations) known = known || d.address == request.sourceAddress;
  }
  if (!known) {
    vidlink::Log().Log(1, "resend request from an address that is not a destination: ignored");
    return RTP_OK;
  }
  const BYTE* req = request.Payload();
  // Little-endian, unlike the RTP header: the bytes 34 12 in hex mean frame 0x1234.
  const WORD frame = static_cast<WORD>(req[0] | (req[1] << 8));
  // Copied out, so the lock is free during the pauses and SendFrame may drop the frame from the
  // history meanwhile. An unknown frame leaves this empty and nothing is sent.
  std::vector<std::vector<BYTE>> packets;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (const SentFrame& f : m_sent)
      if (f.sequence == frame) packets = f.packets;
  }
  bool resentSincePause = false;
  for (size_t i = 0; i < packets.size() && i < kRtpResendFlags; ++i) {
    // A zero flag asks for that packet. The last flag is at 2 + 63 = 65, within the 66 bytes
    // required above.
    if (req[2 + i] == 0) {
      std::lock_guard<std::recursive_mutex> g(m_lock);
      SendTo(packets[i], request.sourceAddress, request.sourcePort);
      ++m_resentPackets;
      m_resentBytes += packets[i].size();
      resentSincePause = true;
    }
    // With all flags zero, pauses follow packets 0, 5, 10 and so on; a multiple of 5 with nothing
    // sent since the last pause adds none.
    if (i % 5 == 0 && resentSincePause) {
      m_sleep(10);
      resentSincePause = false;
    }
  }
  return RTP_OK;
}

int CRtpSession::Poll() {
  if (!m_open) return RTP_ERR_NOT_OPEN;
  struct Datagram {
    std::vector<BYTE> bytes;
    DWORD address;
    WORD port;
  };
  std::vector<Datagram> queued;
  BYTE buffer[kRtpMaxReceivedPayload];
  for (int n = 0; n < kMaxReadsPerPoll; ++n) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC reports the real length of a longer datagram, so truncation is seen.
    const ssize_t r = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;  // nothing left (EAGAIN) or an error
    }
    // r may exceed the buffer because of MSG_TRUNC, so this test must precede the copy of r bytes
    // below. The 1500-byte buffer holds the longest accepted datagram, 1499.
    if (r == 0 || static_cast<size_t>(r) > kRtpMaxDatagram) {
      ++m_droppedDatagrams;  // empty or longer than any packet: dropped, reading goes on
      continue;
    }
    try {
      queued.push_back({std::vector<BYTE>(buffer, buffer + r), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});
    } catch (const std::bad_alloc&) {
      return RTP_ERR_MEMORY;
    }
  }
  for (const Datagram& d : queued) m_assembler.AddPacket(d.bytes.data(), d.bytes.size(), d.address, d.port);
  return RTP_OK;
}

std::vector<WORD> CRtpSession::GetHistoryFrames() const {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  std::vector<WORD> s;
  for (const SentFrame& f : m_sent) s.push_back(f.sequence);
  return s;
}
