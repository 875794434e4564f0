#include "delay_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double kBlockMs = 128.0;
constexpr int kCheckBlocks = 2;          // a check every 256 ms
constexpr int kFirstCheckBlocks = 12;    // blocks with far sound (1.5 s) before the first check
constexpr double kMemorySeconds = 1.5;   // forgetting time constant, in blocks with far sound
constexpr double kRegularisation = 0.003;  // of the mean far power, added to every bin's
// A far signal whose power sits in a few bins (a held note, a chord, a whistle: a line spectrum)
// leaves the bins between its lines with the window's and the vibrato's leakage and the
// microphone's noise; divided by next to nothing, that made up most of the response and put its
// strongest tap at lags the echo never had (at 266 and 392 ms, whatever the delay). Every bin gets
// at least 0.03 % of the lines' level (the mean power of the bins weighted by their power) added:
// for noise and speech, whose power is spread over many bins, that is about the floor above or
// less; for a held note a hundred times more.
constexpr double kLineFloor = 0.0003;
constexpr double kFarFloor = 30.0;       // far RMS below which a block holds no far sound (-61 dBFS)
// The microphone is taken 32 ms late, so delay 0 lies that far inside the correlation window. At
// the window's edge the whitening of a tonal far signal (music, a voice) rings: behind a delay of a
// few milliseconds those lags held half the strongest tap and became the onset. They now lie at
// negative delays, which no echo has, and are never searched.
constexpr double kLeadMs = 32.0;
// The same ringing at the window's old edge, where the near block meets the oldest far samples, put
// a chord's strongest tap at the top of the search (454-500 ms, the far signal held back by nearly
// all of it and the canceller restarted): the far window reaches 64 ms past the longest delay
// searched, and those lags are never searched either.
constexpr double kGuardMs = 64.0;
// The onset: the earliest lag up to 20 ms before the strongest tap that reaches 40 % of it, unless
// 2 ms of lags below 12 % of it lie in between.
constexpr double kOnsetReachMs = 20.0, kOnsetShare = 0.4;
constexpr double kGapMs = 2.0, kGapShare = 0.12;
constexpr double kToleranceMs = 2.0;
// The room's first taps, when 40 % of the strongest comes later: up to 1.5 ms before it, a quarter
// of the strongest tap and eight times the mean of the lags before the onset search.
constexpr double kExtendMs = 1.5, kFirstTapShare = 0.25, kFirstTapOverQuiet = 8.0;
// A moving path: each check's response is compared with the one a second (four checks) before. A
// tap that grew by 40 % of the strongest and 20 times the median change of all lags is a new path;
// a new strongest tap that grew by a fifth of itself has its onset taken on the growth too; a
// strongest tap below 80 % of what it was is a fading one.
constexpr int kHistoryChecks = 4;
constexpr double kGrown = 0.4, kGrowthStandsOut = 20.0, kGrownPeak = 0.2, kFaded = 0.8;
// An estimate moves earlier by more than 5 ms (the echo would soon come before its reference) or
// later by more than 22 ms, past the onset search's reach, as soon as two checks agree and the
// strongest tap has moved; by less, or with the strongest tap where it was, only once the onset has
// held for four checks: each move costs the canceller its adaptation.
constexpr double kEarlierMs = 5.0;
constexpr double kLaterMs = 22.0;
constexpr int kSettleChecks = 4;
// For six checks after the estimate followed a moved strongest tap (a step, or the first delay), an
// onset later than the estimate is taken once two checks agree on it: a voice's side lobes before
// the new path grow with it and may hold the first onset found some milliseconds early, and waiting
// the settled rule's second for that correction made a step's follow take seconds more.
constexpr int kRefineChecks = 6;
// For eight checks (two seconds) after a move the path left is not gone back to while the one
// moved to is not fading.
constexpr int kReturnChecks = 8;
// The model of the echo path: the response's taps standing out of the floor of all lags (three
// times its median).
constexpr double kModelTap = 3.0;
// Near speech: the near block more than four times (6 dB) the echo predicted (times its usual
// ratio) plus the least the model has left in a block lately (microphone noise, the model's own
// error); such a block is left out. Above twice that echo a block counts for less, by the square
// of the excess.
constexpr double kNearTalk = 4.0;
constexpr double kSoftTalk = 2.0;
constexpr double kFloorRise = 1.02;      // per block (about 0.7 dB a second)
constexpr double kCalibrationRate = 0.1;
// The echo's level by the far signal's: the usual ratio of the near energy to the far energy at the
// delay (up to 64 ms past it), learnt where the model explains the block. A block the model takes for
// near speech while predicting less than a quarter of that level is judged by the level (a line may
// meet twice the room's usual gain), once the model has taken a fifth of the far blocks lately
// (an eight-block mean) for near speech.
constexpr double kModelShortfall = 0.25;
constexpr double kLineGain = 2.0;
constexpr double kEchoReachMs = 64.0;
constexpr double kRejectedRate = 0.125, kLockedOut = 0.2;
}  // namespace

CDelayEstimator::CDelayEstimator(int rate, int maxDelay)
    : m_decimation(rate == 16000 ? 2 : 1),
      m_rate(8000),
      m_block(int(m_rate * kBlockMs / 1000.0)),
      m_lead(int(m_rate * kLeadMs / 1000.0)),
      m_guard(int(m_rate * kGuardMs / 1000.0)),
      m_top((std::max(maxDelay, 0) + m_decimation - 1) / m_decimation + m_lead),
      m_maxLag(m_top + m_guard),
      m_size(1),
      m_reach(int(m_rate * kOnsetReachMs / 1000.0)),
      m_tolerance(int(m_rate * kToleranceMs / 1000.0)),
      m_extend(int(m_rate * kExtendMs / 1000.0)),
      m_gap(int(m_rate * kGapMs / 1000.0)),
      m_echoReach(int(m_rate * kEchoReachMs / 1000.0)),
      m_earlier(int(m_rate * kEarlierMs / 1000.0)),
      m_later(int(m_rate * kLaterMs / 1000.0)),
      m_forget(std::exp(-kBlockMs / 1000.0 / kMemorySeconds)) {
  while (m_size < m_block + m_maxLag) m_size <<= 1;
  // The far window rises over the guard and falls over the lead with a raised cosine: no searched lag
  // meets those samples, and the window's edges no longer spread a tonal far signal's lines over
  // the bins between them, where the whitening would make much of very little.
  m_taper.assign(size_t(m_block + m_maxLag), 1.0);
  for (int i = 0; i < m_guard; ++i) m_taper[size_t(i)] = 0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / m_guard);
  for (int i = 0; i < m_lead; ++i) m_taper[m_taper.size() - 1 - size_t(i)] = 0.5 - 0.5 * std::cos(M_PI * (i + 0.5) / m_lead);
  m_twiddle.resize(size_t(m_size / 2));
  for (int k = 0; k < m_size / 2; ++k) m_twiddle[size_t(k)] = std::polar(1.0, -2.0 * M_PI * k / m_size);
  int bits = 0;
  while ((1 << bits) < m_size) ++bits;
  m_reversed.resize(size_t(m_size));
  for (int i = 0; i < m_size; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    m_reversed[size_t(i)] = r;
  }
  Reset();
}

void CDelayEstimator::Reset() {
  m_far.assign(size_t(m_block + m_maxLag), 0.0f);
  m_farNew.assign(size_t(m_block), 0.0f);
  m_near.assign(size_t(m_block), 0.0f);
  m_nearLate.assign(size_t(m_lead), 0.0f);
  m_lateNext = 0;
  m_filled = 0;
  m_phase = 0;
  m_farIn[0] = m_farIn[1] = m_nearIn[0] = m_nearIn[1] = 0.0f;
  m_cross.assign(size_t(m_size / 2 + 1), 0.0);
  m_power.assign(size_t(m_size / 2 + 1), 0.0);
  m_lagEnergy.assign(size_t(m_maxLag) + 1, 0.0);
  m_blocksSummed = 0.0;
  m_under.assign(size_t(m_maxLag) + 1, 0.0);
  m_work.assign(size_t(m_size), 0.0);
  m_farSpectrum.assign(size_t(m_size / 2 + 1), 0.0);
  m_response.assign(size_t(m_maxLag) + 1, 0.0);
  m_model.clear();
  m_history.assign(size_t(kHistoryChecks), std::vector<double>(size_t(m_maxLag) + 1, 0.0));
  m_historyNext = m_historyFilled = 0;
  m_growth.assign(size_t(m_maxLag) + 1, 0.0);
  m_sorted.assign(size_t(m_maxLag) + 1, 0.0);
  m_predicted.assign(size_t(m_size), 0.0);
  m_residualFloor = -1.0;
  m_calibration = 0.0;
  m_coupling = 0.0;
  m_coupled = false;
  m_modelRejected = 0.0;
  m_blocksSinceCheck = 0;
  m_blocksTaken = 0;
  m_candidate = -1;
  m_candidateAway = false;
  m_lastOnset = -1;
  m_onsetChecks = 0;
  m_estimate = -1;
  m_estimatePeak = -1;
  m_refining = 0;
  m_left = -1;
  m_leftChecks = 0;
  m_confidence = 0.0;
}

bool CDelayEstimator::Process(const int16_t* far, const int16_t* mic, int count) {
  if (!far || !mic || count <= 0) return false;
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    const float x = far[i], y = mic[i];
    if (m_decimation == 1) {
      changed = Push(x, y) || changed;
      continue;
    }
    // Halved with a 1-2-1 low-pass (zero at the input's Nyquist frequency), the same for both
    // signals so the delay between them is kept.
    if (++m_phase == 2) {
      m_phase = 0;
      changed = Push(0.25f * m_farIn[0] + 0.5f * m_farIn[1] + 0.25f * x,
                     0.25f * m_nearIn[0] + 0.5f * m_nearIn[1] + 0.25f * y) ||
                changed;
    }
    m_farIn[0] = m_farIn[1];
    m_farIn[1] = x;
    m_nearIn[0] = m_nearIn[1];
    m_nearIn[1] = y;
  }
  return changed;
}

bool CDelayEstimator::Push(float far, float near) {
  if (m_lead > 0) {
    std::swap(near, m_nearLate[size_t(m_lateNext)]);
    m_lateNext = (m_lateNext + 1) % m_lead;
  }
  m_farNew[size_t(m_filled)] = far;
  m_near[size_t(m_filled)] = near;
  if (++m_filled < m_block) return false;
  m_filled = 0;
  std::copy(m_far.begin() + m_block, m_far.end(), m_far.begin());
  std::copy(m_farNew.begin(), m_farNew.end(), m_far.end() - m_block);
  TakeBlock();
  if (m_blocksSinceCheck < kCheckBlocks || m_blocksTaken < kFirstCheckBlocks) return false;
  m_blocksSinceCheck = 0;
  return Check();
}

void CDelayEstimator::TakeBlock() {
  // The far stretch that may have caused the block's echo; a block of far silence (or a far end
  // that has only just started) teaches nothing about the delay, nor does a dead microphone.
  // The far samples of the guard (older than any delay searched) count for neither.
  double farEnergy = 0.0, nearEnergy = 0.0;
  for (size_t i = size_t(m_guard); i < m_far.size(); ++i) farEnergy += double(m_far[i]) * m_far[i];
  for (float v : m_near) nearEnergy += double(v) * v;
  if (farEnergy < kFarFloor * kFarFloor * double(m_far.size() - size_t(m_guard)) || nearEnergy <= 0.0) return;
  // Both real signals in one complex transform: far as the real part, near (zero-padded) as the
  // imaginary part.
  for (int i = 0; i < m_size; ++i) {
    const double re = i < int(m_far.size()) ? m_far[size_t(i)] * m_taper[size_t(i)] : 0.0;
    const double im = i < m_block ? m_near[size_t(i)] : 0.0;
    m_work[size_t(i)] = {re, im};
  }
  Transform(m_work, false);
  const int half = m_size / 2;
  // far = (Z[k] + conj Z[-k]) / 2, near = (Z[k] - conj Z[-k]) / 2j; written out, as in Transform.
  // m_work keeps the near spectrum in bins 0..half until it is summed.
  for (int k = 0; k <= half; ++k) {
    const std::complex<double> z = m_work[size_t(k)], zm = m_work[size_t((m_size - k) % m_size)];
    m_farSpectrum[size_t(k)] = {0.5 * (z.real() + zm.real()), 0.5 * (z.imag() - zm.imag())};
    m_work[size_t(k)] = {0.5 * (z.imag() + zm.imag()), -0.5 * (z.real() - zm.real())};
  }
  // The far energy under the block at every lag: a block just after the far end started (or
  // stopped) holds far sound at some lags only, and would pull the estimate towards them.
  double under = 0.0;
  for (int k = 0; k < m_block; ++k) under += double(m_far[size_t(m_maxLag + k)]) * m_far[size_t(m_maxLag + k)];
  for (int lag = 0; lag <= m_maxLag; ++lag) {
    if (lag > 0) {
      const float in = m_far[size_t(m_maxLag - lag)], out = m_far[size_t(m_maxLag + m_block - lag)];
      under += double(in) * in - double(out) * out;
    }
    m_under[size_t(lag)] = std::max(under, 0.0);
  }
  const double share = EchoShare(nearEnergy);
  if (share <= 0.0) return;
  const double weight = share / farEnergy;
  for (int k = 0; k <= half; ++k) {
    const std::complex<double> f = m_farSpectrum[size_t(k)], n = m_work[size_t(k)];
    // conj(near) * far
    const double cr = n.real() * f.real() + n.imag() * f.imag(), ci = n.real() * f.imag() - n.imag() * f.real();
    m_cross[size_t(k)] = {m_forget * m_cross[size_t(k)].real() + weight * cr, m_forget * m_cross[size_t(k)].imag() + weight * ci};
    m_power[size_t(k)] = m_forget * m_power[size_t(k)] + weight * std::norm(f);
  }
  for (int lag = 0; lag <= m_maxLag; ++lag)
    m_lagEnergy[size_t(lag)] = m_forget * m_lagEnergy[size_t(lag)] + weight * m_under[size_t(lag)];
  m_blocksSummed = m_forget * m_blocksSummed + share;
  ++m_blocksTaken;
  ++m_blocksSinceCheck;
}

double CDelayEstimator::EchoShare(double nearEnergy) {
  if (m_model.empty()) return 1.0;
  // The echo the model predicts for the block: near(n) = sum over lags m of response(m) far(n + m),
  // a correlation, so conj(model) * far; m_work holds the near spectrum and stays as it is.
  const int half = m_size / 2;
  Spectrum& predicted = m_predicted;
  for (int k = 0; k <= half; ++k) {
    const std::complex<double> g = m_model[size_t(k)], f = m_farSpectrum[size_t(k)];
    predicted[size_t(k)] = {g.real() * f.real() + g.imag() * f.imag(), g.real() * f.imag() - g.imag() * f.real()};
  }
  for (int k = 1; k < half; ++k) predicted[size_t(m_size - k)] = std::conj(predicted[size_t(k)]);
  Transform(predicted, true);
  double echo = 0.0, residual = 0.0;
  for (int n = 0; n < m_block; ++n) {
    const double e = predicted[size_t(n)].real() / m_size;
    echo += e * e;
    residual += (m_near[size_t(n)] - e) * (m_near[size_t(n)] - e);
  }
  m_residualFloor = m_residualFloor < 0.0 ? residual : std::min(residual, m_residualFloor * kFloorRise);
  // The far signal's level at the delay held: its most energy under the block from the estimate to
  // 64 ms past it, where a room's echo is strongest.
  double farAtDelay = 0.0;
  for (int lag = m_estimate; lag <= std::min(m_maxLag, m_estimate + m_echoReach); ++lag)
    farAtDelay = std::max(farAtDelay, m_under[size_t(lag)]);
  const double byModel = echo * std::exp(m_calibration);
  double expected = byModel + m_residualFloor;
  // On a line spectrum the model may know the echo path badly at the far signal's lines (a note's
  // whitened response spreads over every lag and only the taps that stand out are kept; a new
  // note's lines may not be in it at all): a held tone's echo was predicted a hundred to a thousand
  // times too small, nearly every block looked like near speech, and the estimate, right or wrong,
  // stopped learning (a delay step was followed after 5-13 s, or never). Once the model has taken a
  // fifth of the far blocks lately for near speech, a block it takes for near speech while
  // predicting less than a quarter of what the far signal's level at the delay usually brings is
  // judged by that level instead, allowing a line twice the room's usual gain. Near speech over a
  // far pause, or 9 dB over the echo, still stands out of that level; a voice's blocks, which the
  // model leaves out only now and then, are judged as before.
  const double byLevel = std::exp(m_coupling) * farAtDelay;
  const bool modelRejects = nearEnergy > kNearTalk * expected;
  m_modelRejected += ((modelRejects ? 1.0 : 0.0) - m_modelRejected) * kRejectedRate;
  if (modelRejects && m_modelRejected > kLockedOut && m_coupled && byModel < kModelShortfall * byLevel)
    expected = kLineGain * byLevel + m_residualFloor;
  if (nearEnergy > kNearTalk * expected) return 0.0;
  // The usual ratio of the near energy to the echo predicted, learnt where the echo dominates.
  if (echo > 4.0 * m_residualFloor && echo > 0.0) {
    m_calibration += kCalibrationRate * (std::clamp(std::log(nearEnergy / echo), -2.0, 2.0) - m_calibration);
    // The usual ratio of the near energy to the far signal's level at the delay, learnt where the
    // model itself explains the block (no near speech, the echo path known at the far signal's lines).
    if (farAtDelay > 0.0 && nearEnergy <= kSoftTalk * (byModel + m_residualFloor)) {
      const double ratio = std::log(nearEnergy / farAtDelay);
      m_coupling = m_coupled ? m_coupling + kCalibrationRate * std::clamp(ratio - m_coupling, -2.0, 2.0) : ratio;
      m_coupled = true;
    }
  }
  // A block somewhat louder than its echo may hold quieter near speech: it counts for less.
  const double excess = nearEnergy / (kSoftTalk * expected);
  return excess > 1.0 ? 1.0 / (excess * excess) : 1.0;
}

bool CDelayEstimator::Check() {
  // The echo path: the summed cross spectrum over the far power, regularised where the far signal
  // has (almost) nothing, such as between a voice's harmonics.
  const int half = m_size / 2;
  double mean = 0.0;
  for (int k = 0; k <= half; ++k) mean += m_power[size_t(k)];
  mean /= half + 1;
  double lines = 0.0;
  for (int k = 0; k <= half; ++k) lines += m_power[size_t(k)] * m_power[size_t(k)];
  lines /= mean * (half + 1) + 1e-300;
  const double floorPower = std::max(kRegularisation * mean, kLineFloor * lines) + 1e-30;
  for (int k = 0; k <= half; ++k) m_work[size_t(k)] = m_cross[size_t(k)] / (m_power[size_t(k)] + floorPower);
  for (int k = 1; k < half; ++k) m_work[size_t(m_size - k)] = std::conj(m_work[size_t(k)]);
  Transform(m_work, true);
  // Lag m of the transform is the near block against the far stretch m samples into it: the echo
  // delay plus the microphone's lead is m_maxLag - m (only lags from m_lead to m_top are searched). Each
  // lag is judged against the far energy it has seen: a lag that saw a fraction of the far sound
  // correlates by that fraction only.
  double meanEnergy = 0.0;
  for (int lag = 0; lag <= m_top; ++lag) meanEnergy += m_lagEnergy[size_t(lag)];
  meanEnergy /= double(m_top + 1);
  m_magnitude.resize(size_t(m_maxLag) + 1);
  int peak = m_lead;
  for (int lag = 0; lag <= m_maxLag; ++lag) {
    const double seen = std::max(m_lagEnergy[size_t(lag)], 0.1 * meanEnergy) + 1e-30;
    // The response at full strength: the block's far window over the far sound under it.
    m_response[size_t(lag)] = m_work[size_t(m_maxLag - lag)].real() / m_size * m_blocksSummed / seen;
    m_magnitude[size_t(lag)] = std::fabs(m_work[size_t(m_maxLag - lag)].real()) * meanEnergy / seen;
    if (lag >= m_lead && lag <= m_top && m_magnitude[size_t(lag)] > m_magnitude[size_t(peak)]) peak = lag;
  }
  const double top = m_magnitude[size_t(peak)];
  const double floor = MedianOf(m_magnitude, m_top + 1);
  m_confidence = floor > 0.0 ? top / floor : 0.0;
  // How each lag has grown over the last second: the response of a path that has just appeared,
  // without the fading one of the path it replaces.
  const bool compared = m_historyFilled == kHistoryChecks;
  if (compared) {
    const std::vector<double>& before = m_history[size_t(m_historyNext)];
    for (size_t lag = 0; lag < m_magnitude.size(); ++lag) m_growth[lag] = m_magnitude[lag] - before[lag];
  }
  m_history[size_t(m_historyNext)] = m_magnitude;
  m_historyNext = (m_historyNext + 1) % kHistoryChecks;
  m_historyFilled = std::min(m_historyFilled + 1, kHistoryChecks);
  // A strongest tap within 20 ms of the top of the search (the onset search's reach) is not a
  // delay: the path it belongs to may begin anywhere up to it, or lie beyond the search.
  if (m_confidence < kConfident || peak > m_top - m_reach) {
    m_candidate = m_lastOnset = -1;
    m_candidateAway = false;
    return false;
  }
  // A room's strongest path may come some milliseconds after its first: the delay is where the
  // response begins (see OnsetOf).
  int onset = OnsetOf(m_magnitude, peak);
  // Once a delay is held, a path whose delay moved is seen first in how the response grew: the
  // new path grows while the old one fades, but the old one may stay the strongest for a second or
  // more (its delay earlier than the new one's), or its tail lie where the new one begins (later).
  // A strongest tap that faded since a second ago belongs to a path that has gone: no move to it.
  // A tap that grew by 40 % of the strongest tap and stands far out of how the other lags changed
  // (a voice's side lobes come and go by less) is the new path while the strongest stays where the
  // estimate was taken, as long as that one is fading (a side lobe may grow by as much, but the
  // path it belongs to stays); a new strongest tap has its onset taken on the growth too, where the old
  // path's tail is gone, unless its own response begins later.
  bool grew = false, faded = false, estimateFading = false;
  if (m_estimate >= 0 && compared) {
    // A tap below 80 % of what it was a second ago.
    const auto fading = [&](int lag) {
      return m_magnitude[size_t(lag)] < kFaded * (m_magnitude[size_t(lag)] - m_growth[size_t(lag)]);
    };
    estimateFading = fading(m_estimatePeak);
    const bool peakAway = std::abs(peak - m_estimatePeak) > m_tolerance;
    faded = peakAway && fading(peak);
    int grown = m_lead;
    for (int lag = grown + 1; lag <= m_top; ++lag)
      if (m_growth[size_t(lag)] > m_growth[size_t(grown)]) grown = lag;
    const double growth = m_growth[size_t(grown)];
    if (peakAway && !faded) {
      if (m_growth[size_t(peak)] >= kGrownPeak * top) onset = std::max(onset, OnsetOf(m_growth, peak));
    } else if (growth >= kGrown * top && std::abs(grown - m_estimatePeak) > m_tolerance && fading(m_estimatePeak)) {
      for (int lag = 0; lag <= m_top; ++lag) m_sorted[size_t(lag)] = std::fabs(m_growth[size_t(lag)]);
      const int grownOnset = OnsetOf(m_growth, grown);
      if (growth >= kGrowthStandsOut * MedianOf(m_sorted, m_top + 1) &&
          (grownOnset < m_estimate - m_earlier || grownOnset > m_estimate + m_later)) {
        grew = true;
        peak = grown;
        onset = grownOnset;
      }
    }
  }
  // The strongest tap must stay where it was at the check before, and the onset too: a side lobe
  // of a voice's or an instrument's harmonics before the response may reach the share in one check
  // and not in the next. A move of a few milliseconds waits until the onset has held for a second:
  // each move costs the canceller its adaptation. So does a move while the strongest tap stays
  // where it was when the estimate was taken: the echo path has not moved, only the share its side
  // lobes reach. A long room's response may have two taps of about the same strength that take
  // turns as the strongest, so an onset that has held for a second is taken whichever of them
  // stood out at the last two checks.
  const bool agrees = m_candidate >= 0 && std::abs(peak - m_candidate) <= m_tolerance;
  const bool onsetHolds = m_lastOnset >= 0 && std::abs(onset - m_lastOnset) <= m_tolerance;
  const bool peakMoved = m_estimatePeak < 0 || std::abs(peak - m_estimatePeak) > m_tolerance;
  // A long room's two strongest taps may take turns from check to check after a move: with the
  // onset holding, two checks whose strongest taps both stood away from the estimate's agree too.
  const bool awayAgrees = agrees || (m_estimate >= 0 && peakMoved && m_candidateAway);
  m_onsetChecks = onsetHolds ? m_onsetChecks + 1 : 1;
  m_candidate = peak;
  m_candidateAway = peakMoved;
  m_lastOnset = onset;
  bool changed = false;
  const bool away = m_estimate < 0 || grew || (peakMoved && (onset < m_estimate - m_earlier || onset > m_estimate + m_later));
  const bool settled = std::abs(onset - m_estimate) > m_tolerance && m_onsetChecks >= kSettleChecks;
  // A correction after a move needs the strongest tap in the new path, later than the estimate
  // (which of that room's taps is the strongest may change).
  const bool refine = m_refining > 0 && peak > m_estimate && agrees && onset > m_estimate + m_tolerance;
  if (m_refining > 0) --m_refining;
  // For two seconds after a move the path just left is not moved back to while the one moved to
  // holds: the old path stays in the summed response for seconds, and a note or a syllable that
  // suits it may make it the strongest again.
  const bool back = m_leftChecks > 0 && std::abs(onset - m_left) <= 2 * m_tolerance && !estimateFading;
  if (m_leftChecks > 0) --m_leftChecks;
  if (!faded && !back && onsetHolds && ((awayAgrees && away) || settled || refine)) {
    if (away) m_refining = kRefineChecks;
    if (away && m_estimate >= 0) {
      m_left = m_estimate;
      m_leftChecks = kReturnChecks;
    }
    m_estimate = onset;
    m_estimatePeak = peak;
    changed = true;
  }
  if (m_estimate >= 0) BuildModel(floor);
  return changed;
}

double CDelayEstimator::MedianOf(const std::vector<double>& values, int count) {
  if (&values != &m_sorted) std::copy(values.begin(), values.begin() + count, m_sorted.begin());
  std::nth_element(m_sorted.begin(), m_sorted.begin() + count / 2, m_sorted.begin() + count);
  return m_sorted[size_t(count / 2)];
}

int CDelayEstimator::OnsetOf(const std::vector<double>& profile, int peak) const {
  // The earliest lag up to 20 ms before the strongest tap that reaches 40 % of it, as long as no
  // stretch of quiet lags lies between them: such a gap separates the tail of an echo path that
  // has just gone (its delay moved) from the new one.
  const double top = profile[size_t(peak)];
  int onset = peak, quiet = 0;
  for (int lag = peak - 1; lag >= std::max(m_lead, peak - m_reach) && quiet < m_gap; --lag) {
    if (profile[size_t(lag)] >= kOnsetShare * top) onset = lag;
    quiet = profile[size_t(lag)] < kGapShare * top ? quiet + 1 : 0;
  }
  // A room's first taps may all stay under 40 % of its strongest. Where the lags before the
  // response are quiet (a noise-like far signal), up to 1.5 ms before that onset a lag of a quarter
  // of the strongest begins the response, if it stands well out of those quiet lags; where they
  // hold a voice's or an instrument's side lobes, they are no quieter than such a tap.
  double quietBefore = 0.0;
  const int to = peak - m_reach, from = std::max(0, to - m_reach);
  for (int lag = from; lag < to; ++lag) quietBefore += std::fabs(profile[size_t(lag)]);
  if (to > from) quietBefore /= to - from;
  const double least = std::max(kFirstTapShare * top, kFirstTapOverQuiet * quietBefore);
  for (int lag = onset - 1, first = onset; lag >= std::max(m_lead, first - m_extend); --lag)
    if (profile[size_t(lag)] >= least) onset = lag;
  return onset;
}

void CDelayEstimator::BuildModel(double floor) {
  // Every lag, not only those around the estimate: while the delay moves, the summed response
  // holds the old path fading and the new one growing, and the echo predicted must follow both,
  // or the blocks that teach the new path would look like near speech.
  Spectrum& taps = m_predicted;
  std::fill(taps.begin(), taps.end(), 0.0);
  for (int lag = 0; lag <= m_top; ++lag)
    if (m_magnitude[size_t(lag)] > kModelTap * floor) taps[size_t(m_maxLag - lag)] = m_response[size_t(lag)];
  Transform(taps, false);
  m_model.assign(taps.begin(), taps.begin() + m_size / 2 + 1);
}

void CDelayEstimator::Transform(Spectrum& data, bool inverse) const {
  for (int i = 0; i < m_size; ++i)
    if (i < m_reversed[size_t(i)]) std::swap(data[size_t(i)], data[size_t(m_reversed[size_t(i)])]);
  // Each twiddle factor once per stage, then every butterfly that uses it.
  for (int length = 2; length <= m_size; length <<= 1) {
    const int half = length / 2, step = m_size / length;
    // The first twiddle factor of every stage is 1: its butterflies need no product.
    for (int start = 0; start < m_size; start += length) {
      std::complex<double>& top = data[size_t(start)];
      std::complex<double>& bottom = data[size_t(start + half)];
      const std::complex<double> a = top, b = bottom;
      top = {a.real() + b.real(), a.imag() + b.imag()};
      bottom = {a.real() - b.real(), a.imag() - b.imag()};
    }
    for (int k = 1; k < half; ++k) {
      // Written out: the library's complex product checks for infinities on every call.
      const std::complex<double> w = m_twiddle[size_t(k * step)];
      const double wr = w.real(), wi = inverse ? -w.imag() : w.imag();
      for (int start = k; start < m_size; start += length) {
        std::complex<double>& top = data[size_t(start)];
        std::complex<double>& bottom = data[size_t(start + half)];
        const double br = bottom.real() * wr - bottom.imag() * wi, bi = bottom.real() * wi + bottom.imag() * wr;
        const double ar = top.real(), ai = top.imag();
        top = {ar + br, ai + bi};
        bottom = {ar - br, ai - bi};
      }
    }
  }
}
