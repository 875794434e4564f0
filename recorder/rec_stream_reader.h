// CRecStreamReader: the records of one stream of a record file, in time order. It keeps three
// chunk buffers in flight with the chunk reader: while one is played, the next ones load.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "chunk_reader.h"
#include "smr_format.h"

class CRecStreamReader : public IChunkSink {
 public:
  static constexpr int kBufferCount = 3;
  static constexpr uint32_t kBufferSize = 131072;

  // chunks: the stream's chunks in play order. Waits for a chunk end when *stop turns true.
  CRecStreamReader(uint32_t kind, std::vector<smr::IndexEntry> chunks, const std::atomic<bool>* stop);
  ~CRecStreamReader() override;

  uint32_t Kind() const { return m_kind; }
  // Positions the stream at its first record with a time >= target; false (ended) when there is none.
  bool Seek(CChunkReader* reader, uint32_t target);
  // The time of the next record without taking it; false when the stream has ended.
  bool PeekTime(uint32_t& time);
  // Takes the next record; false when the stream has ended.
  bool NextRecord(const uint8_t*& body, uint32_t& time, uint32_t& length);
  bool Ended() const { return m_ended; }

  void OnChunkLoaded(int status, CDataBuffer* buffer) override;

 private:
  // Makes sure a record header lies at the position, moving to the next buffer when needed.
  bool Ready();
  // Waits for the next loaded pair; false on stop.
  bool WaitLoaded(std::pair<int, CDataBuffer*>& pair, bool take);
  // Hands the next pending chunk to the chunk reader in this buffer (an end request when none).
  bool Recycle(CDataBuffer* buffer);
  bool RecordAt(uint32_t& time, uint32_t& length);

  const uint32_t m_kind;
  const std::vector<smr::IndexEntry> m_chunks;
  const std::atomic<bool>* m_stop;
  std::unique_ptr<CDataBuffer> m_buffers[kBufferCount];
  CDataBuffer* m_current = nullptr;
  uint32_t m_pos = 0;
  bool m_ended = true;
  bool m_endQueued = false;
  std::deque<smr::IndexEntry> m_pending;
  CChunkReader* m_reader = nullptr;

  std::mutex m_lock;  // guards m_loaded
  std::condition_variable m_cv;
  std::deque<std::pair<int, CDataBuffer*>> m_loaded;
};
