// Bounded buffer pool: a fixed number of equal buffers cycling between a free list and a full
// list. Takers wait on a list (time-out 0 polls, INFINITE waits forever); the quit state wakes
// every waiter at once and from then on no wait hands out a buffer, except that a drained quit
// still hands out the buffers already full.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "win32_types.h"

class CDataBuffer {
 public:
  explicit CDataBuffer(DWORD capacity);
  CDataBuffer(const CDataBuffer&) = delete;
  CDataBuffer& operator=(const CDataBuffer&) = delete;
  virtual ~CDataBuffer();

  BYTE* GetData() { return m_data; }
  const BYTE* GetData() const { return m_data; }
  BYTE* GetBuffer() { return m_data; }  // another name of GetData
  DWORD GetCapacity() const { return m_capacity; }
  DWORD GetLength() const { return m_length; }
  void SetLength(DWORD length) { m_length = length; }
  DWORD GetSequence() const { return m_sequence; }
  void SetSequence(DWORD sequence) { m_sequence = sequence; }

  // Gives the buffer a new capacity; the content is not kept. False (buffer unchanged) when the
  // memory cannot be had.
  bool Resize(DWORD capacity);

 private:
  DWORD m_capacity = 0;
  DWORD m_length = 0;
  DWORD m_sequence = 0;
  BYTE* m_data = nullptr;
};

class CBufferQueue {
 public:
  // Creates count buffers of size bytes, all free. When the memory cannot be had the queue holds
  // no buffer and IsValid() is false: no buffer without memory is ever handed out.
  CBufferQueue(DWORD count, DWORD size);
  CBufferQueue(const CBufferQueue&) = delete;
  CBufferQueue& operator=(const CBufferQueue&) = delete;
  virtual ~CBufferQueue();

  bool IsValid() const { return m_valid; }
  DWORD GetCount() const { return m_count; }
  DWORD GetBufferSize() const { return m_size; }

  CDataBuffer* GetFree(DWORD timeoutMs);
  CDataBuffer* GetFull(DWORD timeoutMs);
  void PutFree(CDataBuffer* buffer);
  void PutFull(CDataBuffer* buffer);

  // Enters the quit state. With drain, takers of full buffers still receive the buffers already
  // full (then null); without, every wait returns null at once.
  void SetQuit(bool drain = false);
  // Leaves the quit state so that the queue can be used again.
  void ClearQuit();
  bool IsQuit() const { return m_quit.load(); }

  DWORD GetFreeCount() const;
  DWORD GetFullCount() const;

 protected:
  struct alignas(64) List {
    mutable std::mutex lock;
    std::condition_variable ready;
    std::deque<CDataBuffer*> items;
  };
  // Takes the front of a list, waiting as GetFree/GetFull do.
  CDataBuffer* Take(List& list, bool drainable, DWORD timeoutMs);
  void Give(List& list, CDataBuffer* buffer);

  List m_free;
  List m_full;  // derived builds may order it (under its lock) before signalling it
  std::vector<std::unique_ptr<CDataBuffer>> m_all;

 private:
  DWORD m_count;
  DWORD m_size;
  bool m_valid = true;
  std::atomic<bool> m_quit{false};
  std::atomic<bool> m_drain{false};
};
