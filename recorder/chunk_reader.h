// CChunkReader: the player's chunk-loading thread. Stream readers queue requests (a buffer, a
// file offset and a length); the thread reads each into its buffer on its own handle of the record
// file and hands it back to the stream reader that asked. A request without a buffer is an end
// request: it completes with status 1 once every request before it has.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "buffer_queue.h"
#include "worker_thread.h"

class CLogWriter;

// Receives loaded chunks; called on the chunk reader's thread (or on the caller's when the reader
// is closed). Status 0 loaded, 1 end of stream, -1 failed.
class IChunkSink {
 public:
  virtual ~IChunkSink() = default;
  virtual void OnChunkLoaded(int status, CDataBuffer* buffer) = 0;
};

class CChunkReader : public CWorkerThread {
 public:
  explicit CChunkReader(CLogWriter* log = nullptr);
  ~CChunkReader() override;

  // Opens the file and starts the thread; false when no path is given, the thread runs already or
  // the file cannot be opened.
  bool StartReader(const std::string& path);
  // Ends the thread; every request still queued completes as failed (an end request with 1).
  void StopReader();
  // True while requests are served: started and not yet closed.
  bool IsOpen();

  // Queues a request; a closed reader completes it at once as failed. buffer null: end request.
  void Queue(CDataBuffer* buffer, uint32_t offset, uint32_t length, IChunkSink* owner);

 protected:
  DWORD Run() override;
  // Reads length bytes at offset; false on a read error. Tests override it to inject errors.
  virtual bool ReadChunk(int fd, uint8_t* out, uint32_t length, uint32_t offset);
  bool StopRequested();

 private:
  struct Request {
    CDataBuffer* buffer;
    uint32_t offset;
    uint32_t length;
    IChunkSink* owner;
  };

  CLogWriter* m_log;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<Request> m_requests;
  bool m_stop = false;
  bool m_closed = true;
  int m_fd = -1;
};
