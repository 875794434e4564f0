/*
 * Passes each frame through a private work buffer and writes out only in the last step, so a
 * refused frame leaves out untouched. The constructor builds both stages with default settings;
 * SetAgc and init_ans swap in newly built ones, which drops the levels the old stage had tracked,
 * while the DC filter's state carries on. An invalid rate or length leaves m_n at 0, which is what
 * the other methods test. Nothing here locks, so replacing a stage must not overlap Process.
 */
#include "agc_ans.h"

#include <algorithm>

#include "log_writer.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define AGCANS_HAVE_MXCSR 1
#endif

namespace {

bool ValidSetup(int rate, int ms) { return (rate == 8000 || rate == 16000) && (ms == 20 || ms == 30); }

// Flushes denormals to zero (and treats denormal inputs as zero) on the calling thread while a frame
// is processed; the caller's mode is restored afterwards.
class DenormalGuard {
 public:
  DenormalGuard() {
#if defined(AGCANS_HAVE_MXCSR)
    m_saved = _mm_getcsr();
    _mm_setcsr(m_saved | 0x8040u);  // FTZ (bit 15) and DAZ (bit 6)
#endif
  }
  ~DenormalGuard() {
#if defined(AGCANS_HAVE_MXCSR)
    _mm_setcsr(m_saved);
#endif
  }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  unsigned int m_saved = 0;
};

}  // namespace

constexpr LogTag kAgcAnsLog{"agcans", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Audio, false};
CLogWriter& AgcAnsLog() { return TaggedLog<kAgcAnsLog>(); }

AgcAns::AgcAns(int rate, int ms, bool suppressionOn, bool gainControlOn)
    : m_rate(rate), m_ms(ms), m_suppressionOn(suppressionOn ? 1 : 0), m_gainControlOn(gainControlOn ? 1 : 0) {
  if (!ValidSetup(rate, ms)) return;
  // Samples per frame: 16000 Hz and 20 ms give 320.
  m_n = rate * ms / 1000;
  m_work.assign(m_n, 0);
  m_agc = std::make_unique<AgcStage>(rate, m_n, -10.0, -4.0, 14.0);
  m_ns = std::make_unique<NoiseSuppressor>(rate, m_n, 1);
}

AgcAns::~AgcAns() = default;

bool AgcAns::SetAgc(double targetDb, double minGainDb, double maxGainDb) {
  const bool valid = targetDb >= -50.0 && targetDb <= 0.0 && minGainDb >= -40.0 && minGainDb <= maxGainDb &&
                     maxGainDb <= 40.0;
  if (!valid || m_n == 0) {
    // Valid frames hold 160, 240, 320 or 480 samples, so an 80-sample stage refuses them all. With
    // gain control switched off the stage is bypassed and frames still pass.
    m_agc = std::make_unique<AgcStage>(8000, 80, -10.0, -4.0, 14.0);
    return false;
  }
  m_agc = std::make_unique<AgcStage>(m_rate, m_n, targetDb, minGainDb, maxGainDb);
  return true;
}

bool AgcAns::init_ans(int level) {
  if (m_n == 0) return false;
  m_ns = std::make_unique<NoiseSuppressor>(m_rate, m_n, std::clamp(level, 0, 30));
  return true;
}

bool AgcAns::Process(const short* in, short* out, int samples) {
  if (m_n == 0 || samples != m_n || !in || !out) {
    AgcAnsLog().Log(0, "AgcAns::Process: frame of %d samples refused (expects %d)\n", samples, m_n);
    return false;
  }
  DenormalGuard guard;
  std::copy(in, in + m_n, m_work.begin());
  m_dc.FilterBlock(m_work.data(), m_n);
  if (m_agc && m_gainControlOn) {
    if (!m_agc->Process(m_work.data(), m_n)) {
      AgcAnsLog().Log(0, "AgcAns::Process: gain stage refused a frame of %d samples\n", m_n);
      return false;
    }
  }
  if (m_ns && m_suppressionOn)
    m_ns->Process(m_work.data(), out);
  else
    std::copy(m_work.begin(), m_work.end(), out);
  return true;
}
