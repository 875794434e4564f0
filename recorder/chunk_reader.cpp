/*
 * Serves file reads one at a time on a worker thread. StartReader opens the file and resets the
 * state before the thread starts; Queue adds requests under m_lock, and Run takes them in arrival
 * order, reads without the lock and calls the owner back. StopReader sets m_stop, wakes Run and
 * joins it. Run closes the handle itself, so no read can meet a closed one.
 */
#include "chunk_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log_writer.h"
#include "smr_reader.h"

CChunkReader::CChunkReader(CLogWriter* log) : m_log(log) {}

CChunkReader::~CChunkReader() { StopReader(); }

bool CChunkReader::StartReader(const std::string& path) {
  if (path.empty() || IsStarted()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (m_log) m_log->Log(1, "chunk reader cannot open %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_fd = fd;
    m_stop = false;
    m_closed = false;
    m_requests.clear();
  }
  // Without a thread, Run cannot close the handle, so it is closed here and Queue fails requests
  // again instead of storing them.
  if (!Start()) {
    std::lock_guard<std::mutex> lock(m_lock);
    ::close(m_fd);
    m_fd = -1;
    m_closed = true;
    return false;
  }
  if (m_log) m_log->Log(1, "StartThread\r\n");
  return true;
}

void CChunkReader::StopReader() {
  if (!IsStarted()) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Set under the lock, so Run cannot test the flag, miss the change and sleep through the
    // notify.
    m_stop = true;
  }
  m_cv.notify_all();
  Join();
  if (m_log) m_log->Log(1, "StopThread\r\n");
}

bool CChunkReader::IsOpen() {
  std::lock_guard<std::mutex> lock(m_lock);
  return !m_closed;
}

bool CChunkReader::StopRequested() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stop;
}

void CChunkReader::Queue(CDataBuffer* buffer, uint32_t offset, uint32_t length, IChunkSink* owner) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_closed) {
      m_requests.push_back(Request{buffer, offset, length, owner});
      m_cv.notify_all();
      return;
    }
  }
  owner->OnChunkLoaded(-1, buffer);
}

bool CChunkReader::ReadChunk(int fd, uint8_t* out, uint32_t length, uint32_t offset) {
  return SmrReadFully(fd, out, length, offset);
}

DWORD CChunkReader::Run() {
  for (;;) {
    Request r{};
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_cv.wait(lock, [this] { return m_stop || !m_requests.empty(); });
      // A stop wins over waiting requests; they stay in m_requests for the clean-up after the
      // loop.
      if (m_stop) break;
      r = m_requests.front();
      m_requests.pop_front();
    }
    if (!r.buffer) {
      r.owner->OnChunkLoaded(1, nullptr);
      continue;
    }
    if (r.buffer->GetCapacity() < r.length && !r.buffer->Resize(r.length)) {
      if (m_log) m_log->Log(1, "chunk at %u: no memory for %u bytes\n", r.offset, r.length);
      r.owner->OnChunkLoaded(-1, r.buffer);
      continue;
    }
    // A read error fails this request only: its stream ends, the other streams play on.
    if (!ReadChunk(m_fd, r.buffer->GetData(), r.length, r.offset)) {
      if (m_log) m_log->Log(1, "cannot read the chunk at %u (%u bytes)\n", r.offset, r.length);
      r.buffer->SetLength(0);
      r.owner->OnChunkLoaded(-1, r.buffer);
      continue;
    }
    r.buffer->SetLength(r.length);
    r.owner->OnChunkLoaded(0, r.buffer);
  }
  std::deque<Request> left;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Closing and taking the rest share one lock: a request queued earlier is in left, a later one
    // sees m_closed and fails in Queue, so none is lost.
    m_closed = true;
    left.swap(m_requests);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  for (const Request& r : left) r.owner->OnChunkLoaded(r.buffer ? -1 : 1, r.buffer);
  return 0;
}
