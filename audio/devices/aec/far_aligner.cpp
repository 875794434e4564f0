#include "far_aligner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

CFarAligner::CFarAligner(int maxDelay) : m_ring(size_t(std::max(maxDelay, 0)) + 1, 0) {}

void CFarAligner::Reset() {
  std::fill(m_ring.begin(), m_ring.end(), short(0));
  m_write = 0;
}

void CFarAligner::SetDelay(int samples) { m_delay = std::clamp(samples, 0, MaxDelay()); }

bool CFarAligner::Catch(short* out, int count) {
  if (count < 0 || count > m_delay) return false;
  const size_t size = m_ring.size();
  for (int i = 0; i < count; ++i) out[i] = m_ring[(m_write + size - size_t(m_delay - i)) % size];
  m_delay -= count;
  return true;
}

bool CFarAligner::Hold(const short* far, int count) {
  if (count < 0 || m_delay + count > MaxDelay()) return false;
  for (int i = 0; i < count; ++i) {
    m_ring[m_write] = far[i];
    m_write = (m_write + 1) % m_ring.size();
  }
  m_delay += count;
  return true;
}

bool CFarAligner::Peek(short* out, int count, int later) const {
  const long back = long(m_delay) + later;
  const size_t size = m_ring.size();
  if (count < 0 || back < 0 || back + count > long(size)) return false;
  // The block put out last ends `m_delay` samples before the newest sample written.
  const size_t start = (m_write + size - size_t(back + count)) % size;
  for (int i = 0; i < count; ++i) out[i] = m_ring[(start + size_t(i)) % size];
  return true;
}

void CFarAligner::Process(const short* far, short* out, int count) {
  const size_t size = m_ring.size();
  for (int i = 0; i < count; ++i) {
    m_ring[m_write] = far[i];
    out[i] = m_ring[(m_write + size - size_t(m_delay)) % size];
    m_write = (m_write + 1) % size;
  }
}

int EstimateBulkDelay(const int16_t* far, const int16_t* mic, size_t count, int rate, int maxDelay) {
  constexpr int kDecimation = 4;
  if (!far || !mic || rate <= 0 || maxDelay < 0) return -1;
  const size_t n = count / kDecimation;
  const int maxLag = maxDelay / kDecimation;
  if (n < size_t(maxLag) + size_t(rate / kDecimation / 2)) return -1;  // at least half a second beyond the lags
  // Block sums are a crude low-pass; the correlation peak of an echo survives it.
  std::vector<float> x(n), y(n);
  for (size_t i = 0; i < n; ++i) {
    float a = 0.0f, b = 0.0f;
    for (int k = 0; k < kDecimation; ++k) {
      a += far[i * kDecimation + k];
      b += mic[i * kDecimation + k];
    }
    x[i] = a;
    y[i] = b;
  }
  // The same stretch of microphone signal for every lag; the far energy under it per lag.
  const size_t from = size_t(maxLag), len = n - from;
  double yy = 0.0;
  for (size_t i = from; i < n; ++i) yy += double(y[i]) * y[i];
  double xx = 0.0;
  for (size_t i = 0; i < len; ++i) xx += double(x[from + i]) * x[from + i];
  if (yy <= 0.0) return -1;
  int best = -1;
  double bestScore = 0.0, sumScore = 0.0;
  for (int lag = 0; lag <= maxLag; ++lag) {
    // xx holds the far energy of x[from - lag .. n - lag).
    if (lag > 0) {
      const size_t in = from - size_t(lag), out = n - size_t(lag);
      xx += double(x[in]) * x[in] - double(x[out]) * x[out];
    }
    const float* xs = x.data() + from - size_t(lag);
    const float* ys = y.data() + from;
    double c = 0.0;
    for (size_t i = 0; i < len; ++i) c += double(xs[i]) * ys[i];
    const double score = xx > 0.0 ? std::fabs(c) / std::sqrt(xx * yy) : 0.0;
    sumScore += score;
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  // A lag stands out when it correlates clearly and well above the mean over all lags.
  const double mean = sumScore / (maxLag + 1);
  if (best < 0 || bestScore < 0.05 || bestScore < 4.0 * mean) return -1;
  return best * kDecimation;
}

int AlignmentFromEstimate(int estimate, int rate, double marginMs) {
  if (estimate < 0) return 0;
  return std::max(0, estimate - int(std::lround(marginMs * rate / 1000.0)));
}

bool FollowEstimate(CFarAligner& aligner, int estimate, int rate, double marginMs) {
  const int wanted = AlignmentFromEstimate(estimate, rate, marginMs);
  if (std::abs(wanted - aligner.Delay()) <= int(std::lround(kAlignKeepMs * rate / 1000.0))) return false;
  aligner.SetDelay(wanted);
  return true;
}
