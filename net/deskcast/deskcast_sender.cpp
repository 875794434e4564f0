/*
 * Sends the screen to the relay from two threads that share one stream. CaptureLoop grabs the
 * changes and encodes them into the sink, which sends them; ReaderLoop turns a request for a full
 * picture into m_fullWanted and wakes CaptureLoop through m_wake. A thread that sees a failure
 * calls Lost, which makes the other end as well, while Stop ends both from outside and joins them.
 */
#include "deskcast_sender.h"

#include <chrono>

#include "deskcast_log.h"

namespace deskcast {

CDeskcastSender::CDeskcastSender(std::unique_ptr<IScreenSource> source, std::unique_ptr<CTcpStream> stream,
                                 SenderTimings timings, LostFn onLost)
    : m_source(std::move(source)), m_stream(std::move(stream)), m_timings(timings), m_onLost(std::move(onLost)) {}

CDeskcastSender::~CDeskcastSender() { Stop(); }

void CDeskcastSender::Start() {
  if (m_capture.joinable()) return;
  m_running = true;
  m_capture = std::thread([this] { CaptureLoop(); });
  m_reader = std::thread([this] { ReaderLoop(); });
}

void CDeskcastSender::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Set under the lock although it is atomic: otherwise the notify could fall between the
    // capture thread's check and its wait and go unnoticed until the interval has passed.
    m_stopping = true;
  }
  m_wake.notify_all();
  if (m_stream) m_stream->Close();
  if (m_capture.joinable()) m_capture.join();
  if (m_reader.joinable()) m_reader.join();
  m_running = false;
}

void CDeskcastSender::GetScreenSize(int* width, int* height) const {
  *width = m_width;
  *height = m_height;
}

void CDeskcastSender::Lost(const char* why) {
  m_running = false;
  // Lost runs on one of the two threads, so it only signals the end and leaves the joining to
  // Stop. A failure after Stop began is not reported, and the exchange lets one thread through
  // when both fail.
  if (m_stopping || m_lostReported.exchange(true)) return;
  Log().Log(1, "deskcast: broadcast stopped: %s", why);
  m_stream->Close();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = true;  // the other thread ends as well
  }
  m_wake.notify_all();
  if (m_onLost) m_onLost();
}

void CDeskcastSender::CaptureLoop() {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(m_timings.intervalMs);
  const auto fullPeriod = std::chrono::milliseconds(m_timings.fullPeriodMs);
  Clock::time_point lastFull = Clock::now();
  bool first = true;
  const CTileEncoder::Sink sink = [this](const uint8_t* data, size_t size) {
    // Matches the layout of EncodeScreen: the type in byte 0, width and height in bytes 1 to 4,
    // the full flag in byte 5.
    if (size == 6 && data[0] == kMsgScreen && data[5] == 1) {
      // A whole picture starts: it serves every request that reached us before its first message
      // goes out (the relay asked before it let this picture through, so the receiver that asked
      // is let in here). A request that comes later asks for another one.
      std::lock_guard<std::mutex> lock(m_lock);
      m_fullWanted = false;
    }
    return m_stream->Send(data, static_cast<DWORD>(size)) != 0;
  };
  while (!m_stopping) {
    bool full = false;
    if (!first) {
      std::unique_lock<std::mutex> lock(m_lock);
      // The wait comes on top of the work: with an interval of 25 ms and 10 ms for grabbing and
      // encoding, the looks are 35 ms apart. A request or a stop cuts it short.
      m_wake.wait_for(lock, interval, [this] { return m_stopping.load() || m_fullWanted; });
      if (m_stopping) break;
      full = m_fullWanted;  // cleared when the whole picture's first message goes out
    }
    const Clock::time_point now = Clock::now();
    if (first || now - lastFull >= fullPeriod) full = true;
    first = false;
    if (!m_source->GrabChanges(&m_frame, &m_changed)) {
      Lost("the screen could not be captured");
      break;
    }
    m_width = m_frame.width;
    m_height = m_frame.height;
    if (!m_encoder.Encode(m_frame, full, sink, &m_changed)) {
      Lost("sending to the relay failed");
      break;
    }
    if (full) lastFull = now;
    if (m_encoder.LastRectCount() > 0) ++m_pictures;
  }
}

void CDeskcastSender::ReaderLoop() {
  uint8_t buffer[256];
  while (!m_stopping) {
    const DWORD n = m_stream->Recv(buffer, sizeof(buffer));
    if (n == 0) {
      if (!m_stream->IsConnected()) {
        Lost("the relay closed the connection");
        break;
      }
      continue;
    }
    if (n == 1 && buffer[0] == kMsgFullRequest) {
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_fullWanted = true;
      }
      m_wake.notify_all();
    } else {
      Log().Log(1, "deskcast: ignoring a relay message of type %u and %u bytes", buffer[0], n);
    }
  }
}

}  // namespace deskcast
