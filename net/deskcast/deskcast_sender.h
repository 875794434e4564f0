// Broadcasting: a capture thread takes the screen up to 25 times a second and sends the changed
// rectangles to the relay (nothing while the screen stands still); a reader thread takes the relay's requests for a full picture (a receiver
// joined). A full picture also goes out every fullPeriodMs.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "screen_capture.h"
#include "tcp_stream.h"
#include "tile_codec.h"

namespace deskcast {

struct SenderTimings {
  int intervalMs = 25;        // between two looks at the screen (a change is sent within 25 ms)
  int fullPeriodMs = 60000;   // a full picture at least this often (joining receivers ask for one)
};

class CDeskcastSender {
 public:
  // Called once, on one of the sender's threads, when the relay went away or a send failed (never
  // after Stop returned).
  using LostFn = std::function<void()>;

  // The stream is connected and has sent its hello.
  CDeskcastSender(std::unique_ptr<IScreenSource> source, std::unique_ptr<CTcpStream> stream, SenderTimings timings,
                  LostFn onLost);
  ~CDeskcastSender();
  CDeskcastSender(const CDeskcastSender&) = delete;
  CDeskcastSender& operator=(const CDeskcastSender&) = delete;

  void Start();
  // Stops and joins both threads and closes the connection.
  void Stop();
  // True from Start until Stop or the connection was lost.
  bool Running() const { return m_running; }
  // The size of the last picture taken (0 x 0 before the first).
  void GetScreenSize(int* width, int* height) const;
  uint64_t PicturesSent() const { return m_pictures; }

 private:
  void CaptureLoop();
  void ReaderLoop();
  void Lost(const char* why);

  std::unique_ptr<IScreenSource> m_source;
  std::unique_ptr<CTcpStream> m_stream;
  SenderTimings m_timings;
  LostFn m_onLost;
  CTileEncoder m_encoder;
  ScreenFrame m_frame;
  std::vector<TileRect> m_changed;  // where the last grab saw the screen change

  std::mutex m_lock;  // guards the wake-up state below
  std::condition_variable m_wake;
  bool m_fullWanted = false;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_lostReported{false};
  std::atomic<int> m_width{0};
  std::atomic<int> m_height{0};
  std::atomic<uint64_t> m_pictures{0};
  std::thread m_capture;
  std::thread m_reader;
};

}  // namespace deskcast
