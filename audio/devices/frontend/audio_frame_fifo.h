// The front end's frame queue: up to three frames in arrival order and a pool of spare frames that
// the devices receive in exchange for the frames they hand in.
#pragma once
#include <cstdint>

#include "audio_frame.h"

class CAudioFrameFifo {
 public:
  static constexpr int kQueue = 3;
  static constexpr int kPool = 4;

  CAudioFrameFifo(int spares, uint32_t frameBytes);
  virtual ~CAudioFrameFifo();
  CAudioFrameFifo(const CAudioFrameFifo&) = delete;
  CAudioFrameFifo& operator=(const CAudioFrameFifo&) = delete;

  // Appends; when full, evict moves the oldest to the pool first, otherwise nothing happens (0).
  int Push(CAudioFrame* frame, bool evict);
  // Moves the queued frame at `position` to the end of the pool; 0 when there is none there.
  int Remove(int position);
  // Takes the pool's frame at `position` out of the pool (null when there is none).
  CAudioFrame* TakeSpare(int position);
  CAudioFrame* GetAt(int position) const;
  int GetCount() const { return m_count; }
  int GetSpareCount() const { return m_spareCount; }
  void Clear();

 private:
  CAudioFrame* m_queue[kQueue] = {};
  int m_count = 0;
  CAudioFrame* m_pool[kPool] = {};
  int m_spareCount = 0;
};
