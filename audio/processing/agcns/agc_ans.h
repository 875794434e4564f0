// Cleans a captured voice frame before it is encoded: DC filter, then automatic gain control, then
// spectral noise suppression, each stage switched by its own flag. 16-bit mono frames of 20 or 30 ms
// at 8000 or 16000 Hz; nothing is allocated per frame.
#pragma once
#include <memory>
#include <vector>

#include "agc_stage.h"
#include "dc_filter.h"
#include "noise_suppressor.h"

class CLogWriter;

class AgcAns {
 public:
  // Another rate or length leaves both stages absent: every frame is then refused.
  AgcAns(int rate, int ms, bool suppressionOn, bool gainControlOn);
  ~AgcAns();
  AgcAns(const AgcAns&) = delete;
  AgcAns& operator=(const AgcAns&) = delete;

  // Replaces the gain stage; false when -50 <= target <= 0 and -40 <= min <= max <= 40 do not hold
  // (the new stage is then set up for 8000 Hz and 10 ms frames and refuses this object's frames).
  bool SetAgc(double targetDb, double minGainDb, double maxGainDb);
  // Replaces the suppressor with one of `level` (limited to 0..30); false when the frame set-up is invalid.
  bool init_ans(int level);
  // One frame of `samples` samples; false, with out unchanged and one log line, when samples is not the
  // frame length or the gain stage refuses the frame. in and out may be the same buffer.
  bool Process(const short* in, short* out, int samples);

  void SetSuppression(bool on) { m_suppressionOn = on ? 1 : 0; }
  void SetGainControl(bool on) { m_gainControlOn = on ? 1 : 0; }
  int FrameSamples() const { return m_n; }
  const AgcStage* Agc() const { return m_agc.get(); }
  const NoiseSuppressor* Suppressor() const { return m_ns.get(); }

 private:
  int m_rate;
  int m_ms;
  int m_n = 0;
  std::unique_ptr<AgcStage> m_agc;
  std::unique_ptr<NoiseSuppressor> m_ns;
  std::vector<short> m_work;
  DcFilter m_dc;
  unsigned char m_suppressionOn;
  unsigned char m_gainControlOn;
};

// The log writer of this module (debugger output, level 0); tests point its stream at a file.
CLogWriter& AgcAnsLog();
