// Receiving: a worker thread reads the relay's messages, decodes them with the checked parser
// into a picture and hands each complete picture over under a lock; bad input drops the
// connection with a log line.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "tcp_stream.h"
#include "tile_codec.h"

namespace deskcast {

class CDeskcastReceiver {
 public:
  // onPicture: a new picture is complete; onLost: the connection ended on its own (the relay went
  // away or sent bad input). Both run on the worker thread, never after Stop returned.
  CDeskcastReceiver(std::unique_ptr<CTcpStream> stream, std::function<void()> onPicture,
                    std::function<void()> onLost);
  ~CDeskcastReceiver();
  CDeskcastReceiver(const CDeskcastReceiver&) = delete;
  CDeskcastReceiver& operator=(const CDeskcastReceiver&) = delete;

  void Start();
  void Stop();
  bool Running() const { return m_running; }
  // The last complete picture's size (0 x 0 before the first).
  void GetScreenSize(int* width, int* height) const;
  // Runs fn with the last complete picture under the picture lock (width 0 before the first).
  void WithPicture(const std::function<void(const ScreenFrame&)>& fn) const;
  uint64_t PicturesReceived() const { return m_pictures; }
  // The reason the connection was dropped (empty while none).
  std::string DropReason() const;

 private:
  void Loop();

  std::unique_ptr<CTcpStream> m_stream;
  std::function<void()> m_onPicture;
  std::function<void()> m_onLost;
  CDeskcastDecoder m_decoder;
  mutable std::mutex m_pictureLock;  // guards m_picture and m_dropReason
  ScreenFrame m_picture;
  std::string m_dropReason;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_running{false};
  std::atomic<uint64_t> m_pictures{0};
  std::thread m_thread;
};

}  // namespace deskcast
