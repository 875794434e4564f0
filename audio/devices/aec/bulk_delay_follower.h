// The far signal held back by the bulk delay the estimator finds, as long as that helps the
// canceller behind it. Each move of the reference costs the canceller its adaptation (a second or
// more of echo), and on a tonal far signal the estimator's evidence may point at a delay that
// explains the echo no better than the one held (a sustained chord fits one of its periods away
// about as well as the true delay). So the echo the canceller leaves decides:
// - while it removes the echo well at the delay held, a new estimate leaves the reference as it is
//   (taken once the canceller has removed under 25 dB for a second); a canceller that leaves no more
//   than the microphone's noise removes it well, whatever that comes to;
// - a move after which it removes less of the echo than just before is undone, and that estimate
//   is not followed again; a move to an estimate taken that way, after it was left aside, gives
//   way at once to another the estimator finds meanwhile;
// - an estimate that moves the echo path inside the canceller's filters without moving the
//   reference (held back by 0, or by about as much) starts the filters afresh while they fail;
// - an estimate within the margin of the one the filters were set for leaves them as they are: the
//   echo still begins inside them, and a held tone's estimate moves by a few milliseconds from note
//   to note while each restart costs the canceller seconds of adaptation on it;
// - given the canceller (TryMovesBeside), an estimate left aside while the canceller removes the
//   echo well is tried beside it: a second canceller gets the far signal held back by that estimate
//   and the same microphone signal; when it removes 1.5 dB more of the echo for half a second, while
//   the running one still removes it well and the estimator still holds that estimate, it takes the
//   running one's place with the reference moved, having adapted already, and nothing restarts;
//   when it does not within 12 s of far sound, the estimate is not tried again. A held tone's echo
//   lying 50 ms into filters of 128 ms leaves the room's tail past their reach, and only such a
//   trial tells that a move gains a few dB rather than costing seconds of adaptation behind a delay
//   a tone's periods misled the estimator to.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class CAecCore;
class CFarAligner;

class CBulkDelayFollower {
 public:
  // Holds `aligner`'s far signal back by the estimate less `marginMs` (FollowEstimate), at `rate`
  // samples a second.
  CBulkDelayFollower(CFarAligner& aligner, int rate, double marginMs);
  ~CBulkDelayFollower();

  // Estimates left aside are tried beside `canceller` (initialised; the one Observe's output comes
  // from), on a second canceller set up alike here. Without it none is tried.
  bool TryMovesBeside(CAecCore& canceller);

  // Once a frame, before the canceller runs on it, with the estimator's estimate (samples, -1 none):
  // true when the canceller's filters no longer match (the hold-back moved, or the echo path moved
  // inside them) and are to start afresh.
  bool Follow(int estimate);
  // After the canceller ran on a frame: the far signal it got (held back), the microphone signal
  // and the canceller's output, `count` samples each (a whole number of the canceller's blocks).
  // True when a trial took the canceller's place: the hold-back has moved, the filters match it.
  bool Observe(const int16_t* far, const int16_t* mic, const int16_t* out, int count);
  // The hold-back was set by other means (the devices' reported latencies): what the canceller
  // achieves is measured afresh, and nothing is judged.
  void Restart();
  // Everything forgotten (the estimator starts afresh too).
  void Reset();

  // The echo the canceller removed lately, dB (0 before anything was measured).
  double Erle() const;

 private:
  bool Measured() const { return m_active >= m_settle; }
  // The canceller does not remove the echo well at the delay held (or never did).
  bool Failing() const;
  // Not measured yet, under `wellDb`, or well under the best measured since the last move; never
  // while it leaves no more than the microphone's noise.
  bool FailingBelow(double wellDb) const;
  // The output while the far end sounds is about the microphone's noise, well under the echo.
  bool NoiseLimited() const;
  void StartMeasuring();
  // A trial of `estimate` beside the canceller, unless one of it runs or it was tried.
  void StartTrial(int estimate);
  void EndTrial();
  // Runs the trial on the frame; true when it took the canceller's place.
  bool RunTrial(const int16_t* mic, int count, bool farSounds, double micEnergy, double outEnergy);
  // The canceller's filters start afresh: nothing moves until they have had time to adapt.
  void StartJudging();

  CFarAligner& m_aligner;
  int m_rate;
  double m_marginMs;
  int m_keep;                // samples an estimate may differ by and leave the filters as they are (the margin)
  int m_restartMove;         // samples the echo path must move inside the filters to restart them
  int m_settle;              // far samples with sound before the echo removed counts
  int m_judge;               // far samples with sound after a move before it is judged
  int m_reconsider;          // far samples with sound the canceller fails before an estimate left aside is taken
  int m_fades;               // samples of room after the delay not held back before a silent far end leaves no echo
  int m_stretch;             // samples of such silence the noise is measured over
  int m_last = -1;           // the estimate last seen
  int m_rejected = -1;       // an estimate whose move was undone
  int m_held = -1;           // the estimate the hold-back and the filters were set for
  int m_heldBefore = -1;     // the one before the move judged
  // Microphone and canceller output energy while the far end sounds, decaying by `keep` a frame,
  // and the samples those sums hold, decaying alike.
  struct EchoEnergy {
    double mic = 0.0, out = 0.0, weight = 0.0;
    void Add(double keep, double micEnergy, double outEnergy, int count) {
      mic = keep * mic + micEnergy;
      out = keep * out + outEnergy;
      weight = keep * weight + count;
    }
  };
  EchoEnergy m_energy;       // the running canceller's, over kErleMemorySeconds
  double m_noise = 0.0;      // the microphone's noise, energy a sample (0 not yet heard)
  int m_silent = 0;          // samples since the far signal held back last sounded
  double m_quietEnergy = 0.0;  // the microphone's energy in the stretch of echo-free silence being measured
  int m_quiet = 0;           // and its samples
  int m_active = 0;          // far samples with sound since the measuring started
  int m_failing = 0;         // far samples with sound, in a row, in which the canceller removed under 25 dB (or 10 under its best)
  double m_best = -100.0;    // the most the canceller removed since then, dB
  bool m_judging = false;    // a move (or a fresh start) waits until the canceller has adapted
  int m_moved = -1;          // the estimate that move followed (-1: nothing to undo)
  bool m_movedOn = false;    // the estimator left it while it was judged
  bool m_reconsidered = false;  // it followed an estimate left aside earlier, once the canceller failed
  std::vector<double> m_late;  // the echo removed in each frame of the second half of the judging, dB
  double m_before = 0.0;     // the echo removed just before that move, dB
  int m_shift = 0;           // how far it moved the hold-back (the devices' threads may move it by whole frames since)
  bool m_followed = false;   // an estimate has been followed
  // The trial beside the canceller.
  CAecCore* m_canceller = nullptr;
  std::unique_ptr<CAecCore> m_trial;
  std::vector<int16_t> m_trialFar, m_trialOut;
  int m_trialEstimate = -1;  // the estimate on trial (-1: none)
  int m_trialLater = 0;      // samples its reference is held back beyond the running one's
  int m_tried = -1;          // the last estimate tried that did not win
  // Since it began, over a second: the microphone's and the trial's output energy, and the running
  // canceller's output energy over the same frames.
  EchoEnergy m_trialEnergy;
  double m_trialRunning = 0.0;
  int m_trialActive = 0;     // far samples with sound since it began
  int m_trialAhead = 0;      // far samples with sound, in a row, in which it removed clearly more
  int m_trialSettle, m_trialWin, m_trialLimit;
};
