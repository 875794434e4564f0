/*
 * Plays a stream's indexed chunks as a run of timed records by passing three buffers between the
 * chunk reader and the player. Seek has to come first: until it succeeds m_ended is true and no
 * record is given out. It queues the first chunks, whose results come back through OnChunkLoaded
 * into m_loaded. PeekTime and NextRecord both go through Ready, which swaps a used-up buffer for
 * the next loaded one and has Recycle send the old one out again with the next pending chunk.
 */
#include "rec_stream_reader.h"

#include <chrono>

#include "byte_order.h"

CRecStreamReader::CRecStreamReader(uint32_t kind, std::vector<smr::IndexEntry> chunks,
                                   const std::atomic<bool>* stop)
    : m_kind(kind), m_chunks(std::move(chunks)), m_stop(stop) {
  for (auto& b : m_buffers) b = std::make_unique<CDataBuffer>(kBufferSize);
}

CRecStreamReader::~CRecStreamReader() = default;

void CRecStreamReader::OnChunkLoaded(int status, CDataBuffer* buffer) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_loaded.emplace_back(status, buffer);
  }
  m_cv.notify_all();
}

bool CRecStreamReader::WaitLoaded(std::pair<int, CDataBuffer*>& pair, bool take) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The chunk reader completes every request, also when it stops; the stop flag of the player
  // ends the wait early.
  while (m_loaded.empty()) {
    // The flag is looked at only while the list is empty, so a pair that is already loaded is
    // still returned after a stop. Setting the flag does not signal m_cv, hence the timed wait.
    if (m_stop && m_stop->load()) return false;
    m_cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  pair = m_loaded.front();
  if (take) m_loaded.pop_front();
  return true;
}

bool CRecStreamReader::Recycle(CDataBuffer* buffer) {
  if (!m_reader || !m_reader->IsOpen()) return false;
  if (!m_pending.empty()) {
    const smr::IndexEntry e = m_pending.front();
    m_pending.pop_front();
    m_reader->Queue(buffer, e.offset, e.length, this);
  } else if (!m_endQueued) {
    m_endQueued = true;
    m_reader->Queue(nullptr, 0, 0, this);
  }
  return true;
}

bool CRecStreamReader::Seek(CChunkReader* reader, uint32_t target) {
  m_current = nullptr;
  m_pos = 0;
  m_reader = reader;
  m_endQueued = false;
  m_pending.clear();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_loaded.clear();
  }
  m_ended = true;
  if (m_chunks.empty()) return false;
  // From the last chunk backwards, down to the first one that starts below the target: the
  // pending list then starts with the chunk holding the target.
  for (size_t i = m_chunks.size(); i-- > 0;) {
    m_pending.push_front(m_chunks[i]);
    // With b values 0, 5000 and 9000 and a target of 6000, the chunks at 5000 and 9000 are listed.
    // A b equal to the target does not end the walk, as the chunk before may end in records of
    // that same time.
    if (m_chunks[i].b < target) break;
  }
  if (!reader || !reader->IsOpen()) return false;
  for (auto& b : m_buffers) {
    if (m_pending.empty()) break;
    const smr::IndexEntry e = m_pending.front();
    m_pending.pop_front();
    reader->Queue(b.get(), e.offset, e.length, this);
  }
  // With three chunks or fewer everything is queued by now, so the end request follows here;
  // otherwise Recycle sends it later.
  if (m_pending.empty()) {
    m_endQueued = true;
    reader->Queue(nullptr, 0, 0, this);
  }
  std::pair<int, CDataBuffer*> first;
  if (!WaitLoaded(first, true) || first.first != 0) return false;
  m_current = first.second;
  m_pos = 0;
  m_ended = false;
  // Skip the records before the target.
  const uint32_t size = m_current->GetLength();
  while (m_pos < size) {
    uint32_t time = 0, length = 0;
    if (!RecordAt(time, length)) {
      m_ended = true;
      return false;
    }
    if (time >= target) return true;
    m_pos += static_cast<uint32_t>(smr::kRecordHeaderSize) + length;
  }
  return true;  // consumed exactly: the next chunk follows
}

bool CRecStreamReader::RecordAt(uint32_t& time, uint32_t& length) {
  const uint32_t size = m_current->GetLength();
  // Testing m_pos > size first keeps the unsigned subtraction from wrapping.
  if (m_pos > size || size - m_pos < smr::kRecordHeaderSize) return false;
  const uint8_t* p = m_current->GetData() + m_pos;
  time = GetU32(p);
  length = GetU32(p + 4);
  return length <= size - m_pos - smr::kRecordHeaderSize;
}

bool CRecStreamReader::Ready() {
  if (m_ended || !m_current) return false;
  // A loop, because a loaded chunk of length 0 is used up at once.
  while (m_pos >= m_current->GetLength()) {
    std::pair<int, CDataBuffer*> next;
    if (!WaitLoaded(next, false) || next.first != 0) {
      m_ended = true;  // a failed or end pair stays listed
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_loaded.pop_front();
    }
    CDataBuffer* done = m_current;
    m_current = next.second;
    m_pos = 0;
    if (!Recycle(done)) {
      m_ended = true;
      return false;
    }
  }
  uint32_t time = 0, length = 0;
  if (!RecordAt(time, length)) {
    m_ended = true;
    return false;
  }
  return true;
}

bool CRecStreamReader::PeekTime(uint32_t& time) {
  uint32_t length = 0;
  return Ready() && RecordAt(time, length);
}

bool CRecStreamReader::NextRecord(const uint8_t*& body, uint32_t& time, uint32_t& length) {
  if (!Ready() || !RecordAt(time, length)) return false;
  // The body points into the chunk buffer, so it is valid only until a later call moves on to the
  // next chunk and the buffer is reused.
  body = m_current->GetData() + m_pos + smr::kRecordHeaderSize;
  m_pos += static_cast<uint32_t>(smr::kRecordHeaderSize) + length;
  return true;
}
