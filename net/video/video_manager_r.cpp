/*
 * Receives one remote user's video on an RTP session and passes it to a renderer, while greeting
 * the sender at intervals. StartPreview creates the renderer, BindLocalPort opens the session and
 * starts the thread, and SendTo admits a server address and greets it. The thread polls the
 * session and filters frames by address and source id. It uses both the session and the renderer,
 * so it must be joined before either goes away.
 */
#include "video_manager_r.h"

#include <arpa/inet.h>

#include "vidlink.h"
#include "vidlink_log.h"

VideoManagerR::VideoManagerR(IClock* clock) : CWorkerThread("VideoManagerR"), m_clock(clock) { vidlink::Log(); }

VideoManagerR::~VideoManagerR() {
  StopReceive();
  DestroyRenderer();
}

bool VideoManagerR::StartPreview(void* param, HWND window, UINT message) {
  m_renderer = VIDEO_Render_Create(window, kVideoAccessString);
  if (m_renderer == 0) {
    vidlink::Log().Log(1, "VIDEO_RMGR_StartPreview: vidcore refused the renderer");
    return false;
  }
  VIDEO_Render_SetNotify(m_renderer, window, message, reinterpret_cast<DWORD_PTR>(param));
  return true;
}

int VideoManagerR::BindLocalPort(DWORD idA, DWORD idB, DWORD expectedSourceId, uint32_t& port) {
  // The values are kept only when the session opens: a refused second call leaves the running
  // receiver's greeting and source id alone.
  const int r = m_session.Create(kFirstPort);
  if (r != CRtpSession::RTP_OK) {
    vidlink::Log().Log(1, "BindLocalPort: the receiving session cannot be opened (%d)", r);
    return 0;
  }
  // Set before Start, because the thread sends a greeting with these ids at once. The stop flag
  // must be cleared too, or a thread started after StopReceive would leave its loop immediately.
  m_idA = idA;
  m_idB = idB;
  m_expectedSourceId = expectedSourceId;
  port = m_session.GetPort();
  m_stop = false;
  if (!Start()) {
    vidlink::Log().Log(1, "BindLocalPort: the receiver thread did not start");
    m_session.Close();
    port = 0;
    return 0;
  }
  vidlink::Log().Log(3, "BindLocalPort: conference %u, user %u, receiving user %u on port %u", idA, idB,
                     expectedSourceId, port);
  return 1;
}

int VideoManagerR::SendTo(const char* address, WORD port) {
  in_addr a{};
  if (address == nullptr || inet_pton(AF_INET, address, &a) != 1) {
    vidlink::Log().Log(1, "SendTo: \"%s\" is not a dotted IPv4 address", address ? address : "(null)");
    return 0;
  }
  const DWORD host = ntohl(a.s_addr);
  if (m_session.AddDestination(host, port) != CRtpSession::RTP_OK) return 0;
  {
    std::lock_guard<std::mutex> g(m_allowedLock);
    // Admitted before the greeting goes out, so that frames sent in answer to it are not refused.
    m_allowed.insert(host);
  }
  SendHello();
  return 1;
}

void VideoManagerR::SendHello() {
  BYTE hello[kVideoRecvHelloBytes];
  for (int i = 0; i < 4; ++i) {
    // Low byte first: ids 7 and 1 give 07 00 00 00 01 00 00 00.
    hello[i] = static_cast<BYTE>(m_idA >> (8 * i));
    hello[4 + i] = static_cast<BYTE>(m_idB >> (8 * i));
  }
  // The thread's first greeting can come before SendTo has added a destination; such a call is not
  // counted.
  if (m_session.GetDestinationCount() > 0) ++m_greetings;
  m_session.SendFrame(hello, sizeof hello, kRtpVideoPayloadType, false, kRtpTimestampStep);
}

void VideoManagerR::StopReceive() {
  m_stop = true;
  Join();
  m_session.Close();
}

void VideoManagerR::DestroyRenderer() {
  if (m_renderer) VIDEO_Render_Destroy(m_renderer);
  m_renderer = 0;
}

void VideoManagerR::GetStatistics(VIDLINK_RECV_STATS& s) const {
  // Loaded before the sender's address and port, matching HandlePayload, which stores those before
  // it raises this count.
  s.framesCompleted = m_completed.load();
  s.framesOtherId = m_otherId.load();
  s.framesRefused = m_refused.load();
  s.greetings = m_greetings.load();
  s.senderAddress = m_senderAddress.load();
  s.senderPort = m_senderPort.load();
}

void VideoManagerR::HandlePayload(const CRtpPacket& payload) {
  {
    std::lock_guard<std::mutex> g(m_allowedLock);
    if (m_allowed.count(payload.sourceAddress) == 0) {
      // Only the first refusal is logged, so a steady stream from elsewhere cannot flood the log.
      if (m_refused++ == 0)
        vidlink::Log().Log(1, "a frame from %u.%u.%u.%u, which is not the server's address: ignored",
                           payload.sourceAddress >> 24, (payload.sourceAddress >> 16) & 255,
                           (payload.sourceAddress >> 8) & 255, payload.sourceAddress & 255);
      return;
    }
  }
  if (payload.payloadLength < 4) {
    ++m_otherId;
    return;
  }
  const BYTE* p = payload.Payload();
  // Low byte first: 02 01 00 00 is 258. The cast keeps a top byte of 128 or more from being
  // shifted into an int's sign bit.
  const DWORD id = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
  if (id != m_expectedSourceId.load()) {
    ++m_otherId;
    return;
  }
  VIDEO_Render_Write(m_renderer, const_cast<BYTE*>(p), static_cast<DWORD>(payload.payloadLength));
  if (payload.sourceAddress != m_senderAddress.load() || payload.sourcePort != m_senderPort.load()) {
    // The greeting follows the frames: the current sender becomes the only destination.
    m_senderAddress = payload.sourceAddress;
    m_senderPort = payload.sourcePort;
    m_session.ClearDestinations();
    m_session.AddDestination(payload.sourceAddress, payload.sourcePort);
    vidlink::Log().Log(3, "frames of user %u come from port %u: greetings go there", id, payload.sourcePort);
  }
  ++m_completed;  // counted last, so that whoever reads the count also sees the sender it came from
}

DWORD VideoManagerR::Run() {
  DWORD lastGreeting = m_clock->NowMs();
  SendHello();
  while (!m_stop.load()) {
    const DWORD now = m_clock->NowMs();
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    if (now - lastGreeting > kGreetingIntervalMs - 1) {
      lastGreeting = now;
      SendHello();
    }
    m_session.Poll();
    while (auto payload = m_session.TakeFrame()) HandlePayload(*payload);
    Sleep(kPollIntervalMs);
  }
  return kRunExitCode;
}
