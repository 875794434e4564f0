#include "aec_core.h"

#include <cmath>
#include <utility>

#include <xmmintrin.h>

#include "log_writer.h"

namespace {

// Flushes denormal results and operands to zero for the time of one block, then restores the
// caller's setting: the lattice's decaying states would otherwise crawl through denormals.
class CFlushDenormals {
 public:
  CFlushDenormals() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }  // FTZ | DAZ
  ~CFlushDenormals() { _mm_setcsr(m_saved); }

 private:
  unsigned m_saved;
};

// While the far end sounds, the reference gets a faint white noise (-80 dBFS). A far signal that
// leaves a band nearly empty (between a tone's lines, a plucked note's faded harmonics) leaves the
// lattice's energy there at next to nothing; its coefficients then follow the microphone noise, and
// the next note in that band meets them (half a second at 14 dB instead of 30). With the floor a
// band's coefficients move only on far sound well above it. A far block below -61 dBFS gets none:
// a silent far end leaves the lattice as it is.
constexpr float kReferenceFloor = 1e-4f;    // RMS, of full scale
constexpr double kFloorFarSounds = 30.0 / 32768.0;

short ToSample(float v) {
  float y = std::nearbyint(v * 32768.0f);
  if (y > 32767.0f) return 32767;
  if (y < -32768.0f) return -32768;
  return short(y);
}

}  // namespace

bool CAecCore::Init(int rate, float blockMs, int tailMs) {
  m_subband.reset();
  m_n = m_s = 0;
  if (rate != 8000 && rate != 16000) return false;
  if (!(blockMs >= 0.5f && blockMs <= 10.0f)) return false;
  const double samples = double(blockMs) * rate / 1000.0;
  if (std::fabs(samples - std::round(samples)) > 1e-6) return false;
  m_rate = rate;
  m_blockMs = blockMs;
  m_n = int(std::lround(samples));
  if (tailMs < 32) tailMs = 32;
  if (tailMs > 256) tailMs = 256;
  m_tail = int(std::lround(double(rate) * tailMs / 1000.0));

  m_farFilter = CDcBlockFilter();
  m_nearFilter = CDcBlockFilter();
  bool ok = m_farBlock.Allocate(m_n) && m_nearBlock.Allocate(m_n) && m_outBlock.Allocate(m_n);
  m_subband = std::make_unique<CSubbandAec>(1.6, m_n, m_tail);
  ok = ok && m_subband->IsValid();

  const int need = rate * int(std::ceil(blockMs + 40.0f)) / 1000;
  m_s = 1;
  while (m_s < need) m_s <<= 1;
  ok = ok && m_delayLine.Allocate(size_t(2) * m_s);
  m_writeIndex = 0;
  m_floorState = 1;
  m_delayOffset = 0;
  m_lastActed = -1;
  m_syncReq = 0;
  m_countdownReload = m_countdown = int(std::ceil(30.0 / (blockMs / 1000.0)));
  if (!ok) {
    m_subband.reset();
    m_n = 0;
  }
  return ok;
}

void CAecCore::Reset() {
  if (!m_subband) return;
  m_subband->Reset();
  m_farFilter = CDcBlockFilter();
  m_nearFilter = CDcBlockFilter();
  m_delayLine.Fill(0);
  m_writeIndex = 0;
  m_floorState = 1;
  m_delayOffset = 0;
  m_lastActed = -1;
  m_syncReq = 0;
  m_countdown = m_countdownReload;
}

void CAecCore::SwapState(CAecCore& other) {
  std::swap(m_subband, other.m_subband);
  std::swap(m_farFilter, other.m_farFilter);
  std::swap(m_nearFilter, other.m_nearFilter);
  std::swap(m_farBlock, other.m_farBlock);
  std::swap(m_nearBlock, other.m_nearBlock);
  std::swap(m_outBlock, other.m_outBlock);
  std::swap(m_rate, other.m_rate);
  std::swap(m_blockMs, other.m_blockMs);
  std::swap(m_n, other.m_n);
  std::swap(m_tail, other.m_tail);
  std::swap(m_postFilter, other.m_postFilter);
  std::swap(m_delayLine, other.m_delayLine);
  std::swap(m_s, other.m_s);
  std::swap(m_writeIndex, other.m_writeIndex);
  std::swap(m_floorState, other.m_floorState);
  std::swap(m_delayOffset, other.m_delayOffset);
  std::swap(m_lastActed, other.m_lastActed);
  std::swap(m_countdownReload, other.m_countdownReload);
  std::swap(m_countdown, other.m_countdown);
  std::swap(m_syncReq, other.m_syncReq);
}

bool CAecCore::Process(const short* far, const short* nearIn, short* out, int count) {
  if (!m_subband || count != m_n || !far || !nearIn || !out) return false;
  CFlushDenormals flush;

  short* line = m_delayLine.Data();
  for (int i = 0; i < m_n; ++i) {
    line[m_writeIndex] = far[i];
    line[m_writeIndex + m_s] = far[i];
    m_writeIndex = (m_writeIndex + 1) & (m_s - 1);
  }
  DelayControl();

  // The far block ends D samples before the newest far sample; the doubled ring makes it contiguous.
  const short* farStart = line + m_s + (m_writeIndex - m_delayOffset - m_n);
  double farEnergy = 0.0;
  for (int i = 0; i < m_n; ++i) {
    m_farBlock[i] = float(m_farFilter.Filter(farStart[i] / 32768.0));
    m_nearBlock[i] = float(m_nearFilter.Filter(nearIn[i] / 32768.0));
    farEnergy += double(farStart[i]) * farStart[i];
  }
  if (farEnergy > kFloorFarSounds * kFloorFarSounds * 32768.0 * 32768.0 * m_n) {
    // Uniform in [-sqrt(3), sqrt(3)) times the floor: RMS the floor.
    for (int i = 0; i < m_n; ++i) {
      m_floorState = m_floorState * 1664525u + 1013904223u;
      m_farBlock[i] += kReferenceFloor * 3.4641016f * (float(m_floorState >> 8) * (1.0f / 16777216.0f) - 0.5f);
    }
  }
  m_subband->Process(m_farBlock.Data(), m_nearBlock.Data(), m_outBlock.Data(), m_n, m_postFilter);

  bool finite = true;
  for (int i = 0; i < m_n; ++i) finite = finite && std::isfinite(m_outBlock[i]);
  if (!finite) {
    // A NaN or infinity anywhere in the block: start the canceller afresh and pass the near signal.
    if (m_log) m_log->Log(2, "\n AEC: non-finite output, canceller reset\n");
    m_subband->Reset();
    for (int i = 0; i < m_n; ++i) out[i] = nearIn[i];
    return true;
  }
  for (int i = 0; i < m_n; ++i) out[i] = ToSample(m_outBlock[i]);
  return true;
}

void CAecCore::DelayControl() {
  if (m_countdown == 0) {
    int estimate = -1;
    m_subband->Lattice()->GetDelayEstimate(&estimate, nullptr);
    if (estimate >= 0 && estimate != m_lastActed) {
      const double d = estimate * double(m_blockMs);
      bool acted = true;
      if (d < 5.0) {
        m_syncReq = -1;
      } else if (d >= 40.0) {
        m_syncReq = +1;
      } else if (d > 20.0) {
        // The estimate is measured beyond the current offset, so the correction adds to it.
        int offset = m_delayOffset + int(std::ceil(d - 12.0)) * m_rate / 1000;
        m_delayOffset = offset > m_s - m_n ? m_s - m_n : offset;
      } else {
        acted = false;
      }
      if (acted) {
        if (m_log) m_log->Log(5, "\n AEC: delay estimate %d stages, request %d, offset %d\n", estimate, m_syncReq,
                              m_delayOffset);
        m_lastActed = estimate;
        m_countdown = m_countdownReload;
      }
    }
  }
  if (m_countdown > 0) --m_countdown;
}

int CAecCore::GetSyncRequest() {
  int req = m_syncReq;
  m_syncReq = 0;
  return req;
}

void CAecCore::GetDelayEstimate(int* stage, int* stages) const {
  if (!m_subband) {
    if (stage) *stage = -1;
    if (stages) *stages = 0;
    return;
  }
  m_subband->Lattice()->GetDelayEstimate(stage, stages);
}
