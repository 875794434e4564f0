#include "bulk_delay_follower.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "aec_core.h"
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
// A trial beside the canceller is compared with it once it has had 1.5 s of far sound to adapt;
// it takes the canceller's place once it has removed 1.5 dB more of the echo over the last second
// of far sound, for half a second of far sound in a row, and ends after 12 s of far sound without
// that. On a held tone a trial at the right delay, started seconds after the canceller, removes
// 1-2 dB more only after 5-8 s (the room's tail is learnt slowly there); a wrong delay a tonal far
// signal suggests lets a canceller remove more for moments: over half a second a trial 9 ms early
// on a held tone beat one at the right delay while one note lasted and lost 15 dB on the next.
constexpr double kTrialSettleSeconds = 1.5, kTrialMemorySeconds = 1.0, kTrialWinSeconds = 0.5;
constexpr double kTrialSeconds = 12.0;
constexpr double kTrialGain = 1.4125;  // 1.5 dB
// The longest frame Observe takes with a trial running.
constexpr double kTrialFrameSeconds = 0.1;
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
      m_stretch(int(kNoiseStretchMs * rate / 1000.0)),
      m_trialSettle(int(kTrialSettleSeconds * rate)),
      m_trialWin(int(kTrialWinSeconds * rate)),
      m_trialLimit(int(kTrialSeconds * rate)) {}

CBulkDelayFollower::~CBulkDelayFollower() = default;

bool CBulkDelayFollower::TryMovesBeside(CAecCore& canceller) {
  EndTrial();
  m_canceller = nullptr;
  m_trial = std::make_unique<CAecCore>();
  const int tailMs = canceller.Rate() > 0 ? int(std::lround(canceller.TailSamples() * 1000.0 / canceller.Rate())) : 0;
  if (!m_trial->Init(canceller.Rate(), canceller.BlockMs(), tailMs)) {
    m_trial.reset();
    return false;
  }
  m_canceller = &canceller;
  m_trialFar.assign(size_t(kTrialFrameSeconds * m_rate), 0);
  m_trialOut.assign(m_trialFar.size(), 0);
  return true;
}

void CBulkDelayFollower::StartTrial(int estimate) {
  if (!m_canceller || !m_trial) return;
  if (m_trialEstimate >= 0 && std::abs(estimate - m_trialEstimate) <= m_keep) return;  // on trial already
  if (m_tried >= 0 && std::abs(estimate - m_tried) <= m_keep) return;
  const int later = AlignmentFromEstimate(estimate, m_rate, m_marginMs) - m_aligner.Delay();
  if (std::abs(later) <= m_keep) return;
  // The ring must hold the trial's frames as well.
  if (m_aligner.Delay() + later + int(m_trialFar.size()) > m_aligner.MaxDelay() + 1) return;
  m_trial->Reset();
  m_trialEstimate = estimate;
  m_trialLater = later;
  m_trialEnergy = EchoEnergy();
  m_trialRunning = 0.0;
  m_trialActive = m_trialAhead = 0;
}

void CBulkDelayFollower::EndTrial() { m_trialEstimate = -1; }

bool CBulkDelayFollower::RunTrial(const int16_t* mic, int count, bool farSounds, double micEnergy,
                                  double outEnergy) {
  const int n = m_trial->BlockSamples();
  if (count > int(m_trialFar.size()) || count % n != 0 || !m_aligner.Peek(m_trialFar.data(), count, m_trialLater)) {
    EndTrial();
    return false;
  }
  for (int b = 0; b < count; b += n) m_trial->Process(m_trialFar.data() + b, mic + b, m_trialOut.data() + b, n);
  m_trial->GetSyncRequest();  // the devices follow the running canceller's delay control alone
  if (!farSounds) return false;
  double own = 0.0;
  for (int i = 0; i < count; ++i) own += double(m_trialOut[size_t(i)]) * m_trialOut[size_t(i)];
  const double keep = std::exp(-double(count) / (kTrialMemorySeconds * m_rate));
  m_trialEnergy.Add(keep, micEnergy, own, count);
  m_trialRunning = keep * m_trialRunning + outEnergy;
  m_trialActive += count;
  if (m_trialActive < m_trialSettle) return false;
  // It takes the place only of a canceller that removes the echo well, for the estimate the
  // estimator still holds: a canceller that fails is moved or restarted as the estimate says, and a
  // held tone's periods let a freshly adapted trial behind an echo path that has just moved remove
  // more for a while than one still unlearning the old path.
  const bool fair = m_failing == 0 && m_last >= 0 && std::abs(m_last - m_trialEstimate) <= m_keep;
  m_trialAhead = fair && m_trialRunning > kTrialGain * m_trialEnergy.out ? m_trialAhead + count : 0;
  if (m_trialAhead < m_trialWin) {
    if (m_trialActive >= m_trialLimit) {
      m_tried = m_trialEstimate;
      EndTrial();
    }
    return false;
  }
  // The trial removes more: it becomes the canceller, the reference moved to where it had it.
  m_canceller->SwapState(*m_trial);
  m_aligner.SetDelay(m_aligner.Delay() + m_trialLater);
  m_held = m_trialEstimate;
  m_followed = true;
  m_rejected = m_moved = m_tried = -1;
  m_judging = false;
  StartMeasuring();
  m_energy = m_trialEnergy;
  m_active = m_trialActive;
  m_best = Erle();
  EndTrial();
  return true;
}

void CBulkDelayFollower::Reset() {
  EndTrial();
  m_last = m_rejected = m_moved = m_held = m_heldBefore = m_tried = -1;
  m_judging = false;
  m_followed = false;
  m_noise = m_quietEnergy = 0.0;
  m_silent = m_quiet = 0;
  StartMeasuring();
}

void CBulkDelayFollower::Restart() {
  EndTrial();
  m_judging = false;
  m_moved = -1;
  m_held = -1;
  StartMeasuring();
}

void CBulkDelayFollower::StartMeasuring() {
  m_energy = EchoEnergy();
  m_active = 0;
  m_best = -100.0;
  m_failing = 0;
}

double CBulkDelayFollower::Erle() const {
  if (!Measured() || m_energy.out <= 0.0 || m_energy.mic <= 0.0) return 0.0;
  return 10.0 * std::log10(m_energy.mic / m_energy.out);
}

bool CBulkDelayFollower::Failing() const { return FailingBelow(m_followed ? kWellDb : kWellBeforeDb); }

bool CBulkDelayFollower::NoiseLimited() const {
  return m_noise > 0.0 && m_energy.out <= kNoiseMargin * m_noise * m_energy.weight &&
         m_energy.mic >= kNoiseCeiling * m_noise * m_energy.weight;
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
    // The canceller removes the echo well as it is: its filters hold that path. Whether the
    // estimate would do better is tried beside it.
    if (m_held < 0) m_held = estimate;
    StartTrial(estimate);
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
  EndTrial();  // it was set up beside a canceller that starts afresh
  StartMeasuring();
  m_judging = true;
  m_movedOn = false;
  m_late.clear();
}

bool CBulkDelayFollower::Observe(const int16_t* far, const int16_t* mic, const int16_t* out, int count) {
  if (!far || !mic || !out || count <= 0) return false;
  double farEnergy = 0.0, micEnergy = 0.0, outEnergy = 0.0;
  for (int i = 0; i < count; ++i) {
    farEnergy += double(far[i]) * far[i];
    micEnergy += double(mic[i]) * mic[i];
    outEnergy += double(out[i]) * out[i];
  }
  const bool farSounds = farEnergy >= kFarSounds * kFarSounds * count;
  if (m_trialEstimate >= 0 && RunTrial(mic, count, farSounds, micEnergy, outEnergy)) return true;
  if (!farSounds) {
    // The echo has faded once the far signal has been silent for the delay not held back and the
    // room; with no estimate, how long that is is not known.
    m_silent = std::min(m_silent, m_rate * 60) + count;  // a long silence counts as a minute's
    if (m_last < 0 || m_silent < std::max(0, m_last - m_aligner.Delay()) + m_fades) return false;
    m_quietEnergy += micEnergy;
    m_quiet += count;
    if (m_quiet < m_stretch) return false;
    const double noise = m_quietEnergy / m_quiet;
    m_noise = m_noise <= 0.0 ? noise : std::min(noise, m_noise * kNoiseRise);
    m_quietEnergy = 0.0;
    m_quiet = 0;
    return false;
  }
  m_silent = m_quiet = 0;
  m_quietEnergy = 0.0;
  const double keep = std::exp(-double(count) / (kErleMemorySeconds * m_rate));
  m_energy.Add(keep, micEnergy, outEnergy, count);
  m_active += count;
  if (Measured()) m_best = std::max(m_best, Erle());
  // Failing by the measure of a reference already followed (see kReconsiderSeconds).
  m_failing = FailingBelow(kWellDb) ? m_failing + count : 0;
  if (m_judging && m_active >= m_judge / 2) m_late.push_back(Erle());
  return false;
}
