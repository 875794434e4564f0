#include "bulk_delay_follower.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "far_aligner.h"

namespace {
// The echo removed is measured over the last half second of far sound (the far signal the
// canceller got above -61 dBFS), once a quarter of a second of it has passed since the measuring
// started.
constexpr double kErleMemorySeconds = 0.5;
constexpr double kErleSettleSeconds = 0.25;
constexpr double kFarSounds = 30.0;
// The canceller removes the echo well at the delay held when it removes 25 dB of it and no less
// than 10 dB under the most it removed there (behind a delay 40 ms too long, so that the echo comes
// before its reference, a chord's periodicity still lets it remove 17-24 dB); before any estimate
// was followed (the hold-back 0, or the devices' report), 30 dB: a canceller that reaches the echo
// only with the far end of its filters removes 20-25 dB of it.
constexpr double kWellDb = 25.0, kWellBeforeDb = 30.0, kDropDb = 10.0;
// A move is judged after 2.5 s of far sound: undone when over the second half of that time the
// canceller removed 3 dB less than just before it, and less than 15 dB (a canceller that adapts
// to a moved reference may not yet be back where it was, but behind a wrong one it removes next to
// nothing).
constexpr double kJudgeSeconds = 2.5;
constexpr double kWorseDb = 3.0, kUndoBelowDb = 15.0;
// An echo path that moved by more than 20 ms without moving the hold-back restarts the canceller.
constexpr double kRestartMoveMs = 20.0;
// An estimate left aside while the canceller removed the echo well is taken once the canceller has
// removed under 25 dB (or 10 dB under its best) for a second of far sound: a tonal far signal lets
// it remove the echo for a while from a reference held where the echo does not begin (behind its
// onset, or with the path's tail past the filters' reach), until a note it has not learnt comes. A
// canceller that only hovers about the 30 dB asked before any estimate was followed does not count:
// on a held tone such a move came late and cost seconds of adaptation for a few dB.
constexpr double kReconsiderSeconds = 1.0;
// A canceller that leaves no more than the microphone's own noise removes the echo as well as can be
// measured, whatever the echo removed comes to: a quiet echo (a held tone's notes at some 25 dB over
// that noise) leaves less than 30 dB to remove, and a move for a new estimate there cost seconds of
// adaptation at a few dB. The noise is measured in 20 ms stretches of the microphone heard while the
// far signal was silent for as long as the echo lasts by the estimate (the part of it not held
// back, and the canceller's 128 ms reach of room behind it): the quietest, followed down at once
// and up by at most 0.1 dB a stretch, so that a room's tail longer than that reach moves it little.
// The output counts as that noise within 3 dB of it, and only while the microphone holds 22 dB
// more than it when the far end sounds: a noise measured where an echo had not yet faded stays
// under the echo, so it never lets a canceller that removes less than 19 dB pass.
constexpr double kEchoFadesMs = 130.0, kNoiseStretchMs = 20.0;
constexpr double kNoiseRise = 1.0233;  // 0.1 dB
constexpr double kNoiseMargin = 2.0, kNoiseCeiling = 158.0;
}  // namespace

CBulkDelayFollower::CBulkDelayFollower(CFarAligner& aligner, int rate, double marginMs)
    : m_aligner(aligner),
      m_rate(rate),
      m_marginMs(marginMs),
      m_keep(int(std::lround(std::max(kAlignKeepMs, marginMs) * rate / 1000.0))),
      m_restartMove(int(std::lround(kRestartMoveMs * rate / 1000.0))),
      m_settle(int(kErleSettleSeconds * rate)),
      m_judge(int(kJudgeSeconds * rate)),
      m_reconsider(int(kReconsiderSeconds * rate)),
      m_fades(int(kEchoFadesMs * rate / 1000.0)),
      m_stretch(int(kNoiseStretchMs * rate / 1000.0)) {}

void CBulkDelayFollower::Reset() {
  m_last = m_rejected = m_moved = m_held = m_heldBefore = -1;
  m_judging = false;
  m_followed = false;
  m_noise = m_quietEnergy = 0.0;
  m_silent = m_quiet = 0;
  StartMeasuring();
}

void CBulkDelayFollower::Restart() {
  m_judging = false;
  m_moved = -1;
  m_held = -1;
  StartMeasuring();
}

void CBulkDelayFollower::StartMeasuring() {
  m_mic = m_out = m_weight = 0.0;
  m_active = 0;
  m_best = -100.0;
  m_failing = 0;
}

double CBulkDelayFollower::Erle() const {
  if (!Measured() || m_out <= 0.0 || m_mic <= 0.0) return 0.0;
  return 10.0 * std::log10(m_mic / m_out);
}

bool CBulkDelayFollower::Failing() const { return FailingBelow(m_followed ? kWellDb : kWellBeforeDb); }

bool CBulkDelayFollower::NoiseLimited() const {
  return m_noise > 0.0 && m_out <= kNoiseMargin * m_noise * m_weight && m_mic >= kNoiseCeiling * m_noise * m_weight;
}

bool CBulkDelayFollower::FailingBelow(double wellDb) const {
  if (!Measured()) return true;
  if (NoiseLimited()) return false;
  const double erle = Erle();
  return erle < wellDb || erle < m_best - kDropDb;
}

bool CBulkDelayFollower::Follow(int estimate) {
  const bool changed = estimate != m_last;
  if (m_judging && m_moved >= 0 && changed && std::abs(estimate - m_moved) > m_keep) m_movedOn = true;
  m_last = estimate;
  bool recheck = false;
  if (m_judging) {
    // A move to an estimate left aside earlier is a guess the canceller's failure made: once the
    // estimator has found another delay since, that one is considered at once.
    if (m_active < m_judge && !(m_reconsidered && m_movedOn)) return false;
    m_judging = false;
    recheck = true;  // an estimate that came while the move was judged
    // Judged on the second half of the time given (the canceller adapts in the first), by the
    // median of what it removed there: a tonal far signal may let it remove a lot behind a wrong
    // delay for a moment, and the echo path may move again for a moment too. A move the estimator
    // itself has left since is not undone.
    double after = -100.0;
    if (!m_late.empty()) {
      std::nth_element(m_late.begin(), m_late.begin() + long(m_late.size() / 2), m_late.end());
      after = m_late[m_late.size() / 2];
    }
      if (m_moved >= 0 && !m_movedOn && after < m_before - kWorseDb && after < kUndoBelowDb) {
      // The canceller does worse behind the new delay: back to the one held before, given as long
      // to adapt again before anything moves, and that estimate is not followed again.
      m_rejected = m_moved;
      m_moved = -1;
      m_held = m_heldBefore;
      m_followed = m_held >= 0;
      m_aligner.SetDelay(m_aligner.Delay() - m_shift);
      StartJudging();
      return true;
    }
    m_moved = -1;
  }
  // An estimate is considered when it comes, once a judging is over, and once the canceller has
  // failed for a while since it was left aside.
  const bool reconsidering = !changed && !recheck && m_failing >= m_reconsider;
  if (!changed && !recheck && !reconsidering) return false;
  if (estimate < 0 || (m_held >= 0 && std::abs(estimate - m_held) <= m_keep)) return false;
  if (m_rejected >= 0 && std::abs(estimate - m_rejected) <= m_keep) return false;
  if (!Failing()) {
    // The canceller removes the echo well as it is: its filters hold that path.
    if (m_held < 0) m_held = estimate;
    return false;
  }
  const int before = m_aligner.Delay();
  if (!FollowEstimate(m_aligner, estimate, m_rate, m_marginMs)) {
    // The hold-back stays (it cannot go below 0, or the move is too small to count). An echo path
    // that moved well inside the canceller's filters from the one they were set for has them start
    // afresh: they learn a new path sooner than they unlearn an old one.
    if (m_held < 0 || std::abs(estimate - m_held) <= m_restartMove) {
      if (m_held < 0) m_held = estimate;
      return false;
    }
    m_held = estimate;
    StartJudging();
    return true;
  }
  m_before = Measured() ? Erle() : -100.0;
  m_shift = m_aligner.Delay() - before;
  m_moved = estimate;
  m_reconsidered = reconsidering;
  m_heldBefore = m_held;
  m_held = estimate;
  m_rejected = -1;
  m_followed = true;
  StartJudging();
  return true;
}

void CBulkDelayFollower::StartJudging() {
  StartMeasuring();
  m_judging = true;
  m_movedOn = false;
  m_late.clear();
}

void CBulkDelayFollower::Observe(const int16_t* far, const int16_t* mic, const int16_t* out, int count) {
  if (!far || !mic || !out || count <= 0) return;
  double farEnergy = 0.0, micEnergy = 0.0, outEnergy = 0.0;
  for (int i = 0; i < count; ++i) {
    farEnergy += double(far[i]) * far[i];
    micEnergy += double(mic[i]) * mic[i];
    outEnergy += double(out[i]) * out[i];
  }
  if (farEnergy < kFarSounds * kFarSounds * count) {
    // The echo has faded once the far signal has been silent for the delay not held back and the
    // room; with no estimate, how long that is is not known.
    m_silent = std::min(m_silent, m_rate * 60) + count;  // a long silence counts as a minute's
    if (m_last < 0 || m_silent < std::max(0, m_last - m_aligner.Delay()) + m_fades) return;
    m_quietEnergy += micEnergy;
    m_quiet += count;
    if (m_quiet < m_stretch) return;
    const double noise = m_quietEnergy / m_quiet;
    m_noise = m_noise <= 0.0 ? noise : std::min(noise, m_noise * kNoiseRise);
    m_quietEnergy = 0.0;
    m_quiet = 0;
    return;
  }
  m_silent = m_quiet = 0;
  m_quietEnergy = 0.0;
  const double keep = std::exp(-double(count) / (kErleMemorySeconds * m_rate));
  m_mic = keep * m_mic + micEnergy;
  m_out = keep * m_out + outEnergy;
  m_weight = keep * m_weight + count;
  m_active += count;
  if (Measured()) m_best = std::max(m_best, Erle());
  // Failing by the measure of a reference already followed (see kReconsiderSeconds).
  m_failing = FailingBelow(kWellDb) ? m_failing + count : 0;
  if (m_judging && m_active >= m_judge / 2) m_late.push_back(Erle());
}
