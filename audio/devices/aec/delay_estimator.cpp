#include "delay_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double kBlockMs = 128.0;
constexpr int kCheckBlocks = 4;         // a check every 512 ms
constexpr int kFirstCheckBlocks = 16;   // blocks with far sound (2 s) before the first check
constexpr double kMemorySeconds = 2.0;  // forgetting time constant, in blocks with far sound
constexpr double kOnsetReachMs = 20.0;
constexpr double kOnsetShare = 0.3;
constexpr double kToleranceMs = 2.0;
// An estimate moves earlier by more than 5 ms (the echo would soon come before its reference) but
// later only by more than 22 ms, past the onset search's reach: each move costs the canceller its
// adaptation, and a reference up to 20 ms early costs only that much of its tail.
constexpr double kEarlierMs = 5.0;
constexpr double kLaterMs = 22.0;
constexpr double kRegularisation = 0.03;  // of the mean far power, added to every bin's
constexpr double kFarFloor = 30.0;        // far RMS below which a block holds no far sound (-61 dBFS)
// Near speech over the echo: the near block's energy over the loudest far stretch it may echo more
// than 6 dB above the echo return (that ratio's mean). Such a block teaches nothing and holds
// every move of the estimate for a second.
constexpr double kNearTalk = 4.0;
// The echo return (in log) is the blocks' mean, learnt over 16 blocks before it judges; blocks
// judged to hold near speech move it slowly, so a louder echo path is learnt all the same (10 dB
// in about 15 s) while several seconds of double talk are not.
constexpr int kReturnLearnBlocks = 16;
constexpr double kReturnFast = 0.3, kReturnSlow = 0.005;
constexpr int kNearTalkHoldBlocks = 8;
}  // namespace

CDelayEstimator::CDelayEstimator(int rate, int maxDelay)
    : m_decimation(rate == 16000 ? 2 : 1),
      m_rate(8000),
      m_block(int(m_rate * kBlockMs / 1000.0)),
      m_maxLag((std::max(maxDelay, 0) + m_decimation - 1) / m_decimation),
      m_size(1),
      m_checkBlocks(kCheckBlocks),
      m_reach(int(m_rate * kOnsetReachMs / 1000.0)),
      m_tolerance(int(m_rate * kToleranceMs / 1000.0)),
      m_earlier(int(m_rate * kEarlierMs / 1000.0)),
      m_later(int(m_rate * kLaterMs / 1000.0)),
      m_forget(std::exp(-kBlockMs / 1000.0 / kMemorySeconds)) {
  while (m_size < m_block + m_maxLag) m_size <<= 1;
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
  m_filled = 0;
  m_phase = 0;
  m_farIn[0] = m_farIn[1] = m_nearIn[0] = m_nearIn[1] = 0.0f;
  m_cross.assign(size_t(m_size / 2 + 1), 0.0);
  m_power.assign(size_t(m_size / 2 + 1), 0.0);
  m_lagEnergy.assign(size_t(m_maxLag) + 1, 0.0);
  m_under.assign(size_t(m_maxLag) + 1, 0.0);
  m_work.assign(size_t(m_size), 0.0);
  m_blocksSinceCheck = 0;
  m_blocksTaken = 0;
  m_candidate = -1;
  m_lastOnset = -1;
  m_estimate = -1;
  m_echoReturn = 0.0;
  m_returnBlocks = 0;
  m_nearTalkHold = 0;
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
  m_farNew[size_t(m_filled)] = far;
  m_near[size_t(m_filled)] = near;
  if (++m_filled < m_block) return false;
  m_filled = 0;
  std::copy(m_far.begin() + m_block, m_far.end(), m_far.begin());
  std::copy(m_farNew.begin(), m_farNew.end(), m_far.end() - m_block);
  TakeBlock();
  if (m_blocksSinceCheck < m_checkBlocks || m_blocksTaken < kFirstCheckBlocks) return false;
  m_blocksSinceCheck = 0;
  return Check();
}

void CDelayEstimator::TakeBlock() {
  // The far stretch that may have caused the block's echo; a block of far silence (or a far end
  // that has only just started) teaches nothing about the delay, nor does a dead microphone.
  double farEnergy = 0.0, nearEnergy = 0.0;
  for (float v : m_far) farEnergy += double(v) * v;
  for (float v : m_near) nearEnergy += double(v) * v;
  if (farEnergy < kFarFloor * kFarFloor * double(m_far.size()) || nearEnergy <= 0.0) return;
  // The far energy under the block at every lag: a block just after the far end started (or
  // stopped) holds far sound at some lags only, and would pull the estimate towards them.
  double under = 0.0, most = 0.0;
  for (int k = 0; k < m_block; ++k) under += double(m_far[size_t(m_maxLag + k)]) * m_far[size_t(m_maxLag + k)];
  for (int lag = 0; lag <= m_maxLag; ++lag) {
    if (lag > 0) {
      const float in = m_far[size_t(m_maxLag - lag)], out = m_far[size_t(m_maxLag + m_block - lag)];
      under += double(in) * in - double(out) * out;
    }
    m_under[size_t(lag)] = std::max(under, 0.0);
    most = std::max(most, m_under[size_t(lag)]);
  }
  // Whatever the delay, the echo cannot be much louder than the loudest far stretch it may come
  // from allows: the near block over that, against the echo return followed so far.
  const double level = std::log(nearEnergy / (most + 1e-9));
  if (m_returnBlocks >= kReturnLearnBlocks && level > m_echoReturn + std::log(kNearTalk)) {
    m_echoReturn += kReturnSlow * (level - m_echoReturn);  // a louder echo path is learnt all the same
    m_nearTalkHold = kNearTalkHoldBlocks;
    return;
  }
  m_echoReturn = m_returnBlocks == 0 ? level : m_echoReturn + kReturnFast * (level - m_echoReturn);
  ++m_returnBlocks;
  if (m_nearTalkHold > 0) --m_nearTalkHold;
  // Both real signals in one complex transform: far as the real part, near (zero-padded) as the
  // imaginary part.
  for (int i = 0; i < m_size; ++i) {
    const double re = i < int(m_far.size()) ? m_far[size_t(i)] : 0.0;
    const double im = i < m_block ? m_near[size_t(i)] : 0.0;
    m_work[size_t(i)] = {re, im};
  }
  Transform(m_work, false);
  const double weight = 1.0 / farEnergy;
  for (int k = 0; k <= m_size / 2; ++k) {
    // far = (Z[k] + conj Z[-k]) / 2, near = (Z[k] - conj Z[-k]) / 2j; written out, as in Transform.
    const std::complex<double> z = m_work[size_t(k)], zm = m_work[size_t((m_size - k) % m_size)];
    const double fr = 0.5 * (z.real() + zm.real()), fi = 0.5 * (z.imag() - zm.imag());
    const double nr = 0.5 * (z.imag() + zm.imag()), ni = -0.5 * (z.real() - zm.real());
    // conj(near) * far
    const double cr = nr * fr + ni * fi, ci = nr * fi - ni * fr;
    m_cross[size_t(k)] = {m_forget * m_cross[size_t(k)].real() + weight * cr, m_forget * m_cross[size_t(k)].imag() + weight * ci};
    m_power[size_t(k)] = m_forget * m_power[size_t(k)] + weight * (fr * fr + fi * fi);
  }
  for (int lag = 0; lag <= m_maxLag; ++lag)
    m_lagEnergy[size_t(lag)] = m_forget * m_lagEnergy[size_t(lag)] + weight * m_under[size_t(lag)];
  ++m_blocksTaken;
  ++m_blocksSinceCheck;
}

bool CDelayEstimator::Check() {
  // The echo path: the summed cross spectrum over the far power, regularised where the far signal
  // has (almost) nothing, such as between a voice's harmonics.
  const int half = m_size / 2;
  double mean = 0.0;
  for (int k = 0; k <= half; ++k) mean += m_power[size_t(k)];
  mean /= half + 1;
  const double floorPower = kRegularisation * mean + 1e-30;
  for (int k = 0; k <= half; ++k) m_work[size_t(k)] = m_cross[size_t(k)] / (m_power[size_t(k)] + floorPower);
  for (int k = 1; k < half; ++k) m_work[size_t(m_size - k)] = std::conj(m_work[size_t(k)]);
  Transform(m_work, true);
  // Lag m of the transform is the near block against the far stretch m samples into it: the echo
  // delay is m_maxLag - m.
  // Each lag is judged against the far energy it has seen.
  double meanEnergy = 0.0;
  for (double e : m_lagEnergy) meanEnergy += e;
  meanEnergy /= double(m_lagEnergy.size());
  m_magnitude.resize(size_t(m_maxLag) + 1);
  int peak = 0;
  for (int lag = 0; lag <= m_maxLag; ++lag) {
    const double seen = std::max(m_lagEnergy[size_t(lag)], 0.1 * meanEnergy) + 1e-30;
    m_magnitude[size_t(lag)] = std::fabs(m_work[size_t(m_maxLag - lag)].real()) * meanEnergy / seen;
    if (m_magnitude[size_t(lag)] > m_magnitude[size_t(peak)]) peak = lag;
  }
  const double top = m_magnitude[size_t(peak)];
  std::vector<double> sorted(m_magnitude);
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const double floor = sorted[sorted.size() / 2];
  m_confidence = floor > 0.0 ? top / floor : 0.0;
  if (m_confidence < kConfident) {
    m_candidate = m_lastOnset = -1;
    return false;
  }
  // A room's strongest path may come some milliseconds after its first: the delay is where the
  // response begins.
  int onset = peak;
  for (int lag = std::max(0, peak - m_reach); lag < peak; ++lag)
    if (m_magnitude[size_t(lag)] >= kOnsetShare * top) {
      onset = lag;
      break;
    }
  // The strongest tap must stay where it was at the check before; the onset before it wavers more
  // while few syllables of a voice have been heard, always towards earlier lags.
  // A move to a later delay also needs the onset itself to hold: a side lobe of a voice's harmonics
  // before the response may reach the share in one check and not in the next.
  const bool agrees = m_candidate >= 0 && std::abs(peak - m_candidate) <= m_tolerance;
  const bool onsetHolds = m_lastOnset >= 0 && std::abs(onset - m_lastOnset) <= m_tolerance;
  m_candidate = peak;
  m_lastOnset = onset;
  if (!agrees || m_nearTalkHold > 0) return false;
  if (m_estimate >= 0 && onset >= m_estimate - m_earlier && (onset <= m_estimate + m_later || !onsetHolds))
    return false;
  m_estimate = onset;
  return true;
}

void CDelayEstimator::Transform(std::vector<std::complex<double>>& data, bool inverse) const {
  for (int i = 0; i < m_size; ++i)
    if (i < m_reversed[size_t(i)]) std::swap(data[size_t(i)], data[size_t(m_reversed[size_t(i)])]);
  // Each twiddle factor once per stage, then every butterfly that uses it.
  for (int length = 2; length <= m_size; length <<= 1) {
    const int half = length / 2, step = m_size / length;
    for (int k = 0; k < half; ++k) {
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
