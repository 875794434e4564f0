// The echo canceller: far delay line with self-adjusting offset, high-pass of both signals, the
// subband canceller, and the delay control that asks the caller to drop a far or a near frame.
#pragma once
#include <cstdint>
#include <memory>

#include "aligned_array.h"
#include "dc_block_filter.h"
#include "subband_aec.h"

class CLogWriter;

class CAecCore {
 public:
  CAecCore() = default;
  virtual ~CAecCore() = default;

  // Rate 8000 or 16000, block 0.5..10 ms of a whole number of samples, tail limited to 32..256 ms.
  bool Init(int rate, float blockMs, int tailMs);
  // Back to the state Init left, with the same parameters and nothing allocated.
  void Reset();
  // Exchanges everything it has learnt and holds (filters, delay line, delay control) with
  // `other`, initialised alike; the log stays with each.
  void SwapState(CAecCore& other);
  // count must be the block length; out may be the near block itself.
  bool Process(const short* far, const short* nearIn, short* out, int count);
  // The pending request of the delay control, -1 drop a far frame, +1 drop a near frame, 0 none.
  // A request stays until it is read; reading clears it.
  int GetSyncRequest();
  void GetDelayEstimate(int* stage, int* stages) const;

  // Where the canceller's few log lines go (not owned; may be null).
  void SetLog(CLogWriter* log) { m_log = log; }
  // Blocks between two delay-control actions (the reload of the countdown); tests shorten it.
  void SetControlInterval(int blocks) { m_countdownReload = m_countdown = blocks; }

  int Rate() const { return m_rate; }
  int BlockSamples() const { return m_n; }
  float BlockMs() const { return m_blockMs; }
  int TailSamples() const { return m_tail; }
  int DelayLineSize() const { return m_s; }
  int DelayOffset() const { return m_delayOffset; }
  int Countdown() const { return m_countdown; }
  int CountdownReload() const { return m_countdownReload; }
  CSubbandAec* Subbands() { return m_subband.get(); }

 private:
  void DelayControl();

  std::unique_ptr<CSubbandAec> m_subband;
  CDcBlockFilter m_farFilter, m_nearFilter;
  CAlignedArray<float> m_farBlock, m_nearBlock, m_outBlock;
  int m_rate = 0;
  float m_blockMs = 0.0f;
  int m_n = 0;
  int m_tail = 0;
  bool m_postFilter = true;
  CAlignedArray<short> m_delayLine;  // 2S samples: each one stored twice, S apart
  int m_s = 0;
  int m_writeIndex = 0;
  uint32_t m_floorState = 1;  // the reference's noise floor generator
  int m_delayOffset = 0;
  int m_lastActed = -1;
  int m_countdownReload = 0;
  int m_countdown = 0;
  int m_syncReq = 0;
  CLogWriter* m_log = nullptr;
};
