// Automatic gain control: steers the smoothed speech power towards a target level within a gain
// range, lowers the gain in pauses and at low SNR, and backs off by 0.5 dB for every sample whose
// magnitude passes the peak limit (about -3 dBFS).
#pragma once
#include "voicing_measure.h"

class AgcStage {
 public:
  // rate and frameSamples N; target level (dBFS), minimum and maximum gain (dB).
  AgcStage(int rate, int frameSamples, double targetDb, double minGainDb, double maxGainDb);
  int FrameSamples() const { return m_n; }
  // In place over one frame; false (nothing changed) when count is not N.
  bool Process(short* samples, int count);

  double GainDb() const { return m_gain; }
  double NoiseFloorDb() const;    // dBFS
  double SpeechLevelDb() const;   // smoothed power, dBFS
  double ClipPenaltyDb() const { return m_clipPenalty; }
  double LastVoicing() const { return m_lastVoicing; }
  bool LastWasSpeech() const { return m_lastSpeech; }
  static constexpr int kPeakLimit = 23197;  // trunc(sqrt(10^-0.3 x 2^30))

 private:
  int m_rate;
  int m_n;
  int m_e;
  double m_target;
  double m_minGain;
  double m_maxGain;
  double m_ps;             // smoothed power, full scale 2^30
  double m_pn;             // noise floor
  double m_gain = 0.0;     // dB
  double m_clipPenalty = 0.0;
  double m_c1;             // power smoothing, 1 s
  double m_c2;             // raising the gain, 2 s
  double m_c5;             // lowering the gain and pauses, 5 s
  VoicingMeasure m_voicing;
  long m_frames = 0;
  double m_lastVoicing = 0.0;
  bool m_lastSpeech = false;
};
