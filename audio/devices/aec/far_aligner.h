// Bulk-delay alignment in front of the echo canceller. The sound path between a far frame handed
// back as played and its echo in a captured frame (device buffers, sound-server queues, converters)
// is commonly 40-150 ms, more than the canceller's own delay control reaches. The aligner holds the
// far signal back by that bulk delay so the canceller sees only the acoustic delay of the room.
// The delay comes from the latencies the sound devices report (the front end) or from a start-up
// estimate by cross-correlation of far and microphone signals (the offline tools).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CFarAligner {
 public:
  // Longest bulk delay held back, in samples.
  explicit CFarAligner(int maxDelay = 8192);

  // Far samples in, the far signal `Delay()` samples earlier out (silence before the first sample).
  void Process(const short* far, short* out, int count);
  // Sets the delay at once (clamped to 0..max); the canceller re-adapts to the step.
  void SetDelay(int samples);
  // The held-back far signal runs on by `count` samples without new far samples (out), so the
  // delay shrinks by as much; false (nothing out) when less than `count` is held back.
  bool Catch(short* out, int count);
  // Far samples in with nothing out: held back `count` samples longer; false (nothing taken) when
  // that would pass the longest delay.
  bool Hold(const short* far, int count);
  // The `count` samples last put out (by Process or Catch) as they would have come held back
  // `later` samples longer (fewer when negative), into `out`; false when the ring does not hold
  // them (older than its length, or not yet come in).
  bool Peek(short* out, int count, int later) const;
  int Delay() const { return m_delay; }
  int MaxDelay() const { return int(m_ring.size()) - 1; }
  void Reset();

 private:
  std::vector<short> m_ring;
  size_t m_write = 0;
  int m_delay = 0;
};

// The bulk delay of `mic` behind `far` (both `count` samples at `rate`), searched from 0 to
// `maxDelay` samples by normalised cross-correlation of 4:1 decimated signals; the lag of the
// strongest correlation, or -1 when no lag stands out (no echo, or a silent far end).
int EstimateBulkDelay(const int16_t* far, const int16_t* mic, size_t count, int rate, int maxDelay);

// The alignment the offline tools use: the estimate less `marginMs`, so the canceller keeps a
// little acoustic delay in front of the echo path (never an echo before its reference); 0 when the
// estimate fails.
int AlignmentFromEstimate(int estimate, int rate, double marginMs);

// An estimate whose alignment lies this close to the one held leaves it: the canceller's filters
// start the margin before the echo and reach far past it, so they still hold the echo path, and
// moving the reference would make them start afresh (a second of echo) for nothing.
constexpr double kAlignKeepMs = 4.0;

// Holds the far signal back by AlignmentFromEstimate(...) unless that is within kAlignKeepMs of
// the delay held now; true when the delay moved (the canceller's filters no longer match it).
bool FollowEstimate(CFarAligner& aligner, int estimate, int rate, double marginMs);
