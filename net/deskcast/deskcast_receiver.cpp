/*
 * Turns the relay's messages into whole pictures on one worker thread. Loop feeds each message to
 * the decoder and puts a finished frame into m_picture under the picture lock, so readers do not
 * see one half decoded. Stop sets m_stopping, closes the stream and joins the thread; a loop that
 * ends without m_stopping records its reason and calls onLost.
 */
#include "deskcast_receiver.h"

#include <vector>

#include "deskcast_log.h"

namespace deskcast {

CDeskcastReceiver::CDeskcastReceiver(std::unique_ptr<CTcpStream> stream, std::function<void()> onPicture,
                                     std::function<void()> onLost)
    : m_stream(std::move(stream)), m_onPicture(std::move(onPicture)), m_onLost(std::move(onLost)) {}

CDeskcastReceiver::~CDeskcastReceiver() { Stop(); }

void CDeskcastReceiver::Start() {
  // A worker that ended on its own stays joinable until Stop, so Start does nothing after a lost
  // connection.
  if (m_thread.joinable()) return;
  m_running = true;
  m_thread = std::thread([this] { Loop(); });
}

void CDeskcastReceiver::Stop() {
  // Set before the stream is closed, so the worker takes the failing read for a wanted stop and
  // does not call onLost.
  m_stopping = true;
  if (m_stream) m_stream->Close();
  if (m_thread.joinable()) m_thread.join();
  m_running = false;
}

void CDeskcastReceiver::GetScreenSize(int* width, int* height) const {
  std::lock_guard<std::mutex> lock(m_pictureLock);
  *width = m_picture.width;
  *height = m_picture.height;
}

void CDeskcastReceiver::WithPicture(const std::function<void(const ScreenFrame&)>& fn) const {
  std::lock_guard<std::mutex> lock(m_pictureLock);
  // fn must not call GetScreenSize or DropReason, which lock the same mutex, and the worker cannot
  // deliver a new picture until fn returns.
  fn(m_picture);
}

std::string CDeskcastReceiver::DropReason() const {
  std::lock_guard<std::mutex> lock(m_pictureLock);
  return m_dropReason;
}

void CDeskcastReceiver::Loop() {
  std::vector<uint8_t> buffer(kMaxMessage);
  std::string reason;
  while (!m_stopping) {
    const DWORD n = m_stream->Recv(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (m_stream->IsConnected()) continue;  // an empty frame keeps the stream in step
      reason = "the relay closed the connection or sent a broken frame";
      break;
    }
    const CDeskcastDecoder::Result result = m_decoder.Feed(buffer.data(), n);
    if (result == CDeskcastDecoder::Result::kError) {
      reason = "bad screen data: " + m_decoder.Error();
      break;
    }
    if (result == CDeskcastDecoder::Result::kPictureDone) {
      {
        std::lock_guard<std::mutex> lock(m_pictureLock);
        m_picture = m_decoder.Frame();
      }
      ++m_pictures;
      // Called with the picture lock released, so the callback may read the picture.
      if (m_onPicture && !m_stopping) m_onPicture();
    }
  }
  m_running = false;
  if (m_stopping) return;
  Log().Log(1, "deskcast: receiving stopped, connection dropped: %s", reason.c_str());
  m_stream->Close();
  {
    std::lock_guard<std::mutex> lock(m_pictureLock);
    m_dropReason = reason;
  }
  if (m_onLost) m_onLost();
}

}  // namespace deskcast
