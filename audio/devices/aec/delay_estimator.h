// The bulk delay between the far signal and its echo in the microphone signal, followed while the
// signals run. A card whose reported latency is wrong or moves (a USB or Bluetooth card, a sound
// server's plug-in) and a recording of unknown delay both leave the canceller without it.
//
// Every 128 ms the near block is correlated, in the frequency domain, with the far signal that may
// have caused it (the block and up to `maxDelay` before it; the microphone is taken 32 ms late and
// the far window reaches 64 ms past `maxDelay`, so that the correlation window's edges, where a
// tonal far signal's whitening rings, lie outside every search, and are tapered). The cross
// spectra and the far power spectra of blocks with far sound are summed with a forgetting of 1.5 s,
// each block divided by its far energy so quiet syllables count as much as loud ones. Every quarter
// second the summed cross spectrum is divided by the far power (a regularised least-squares
// estimate of the echo path, which whitens the far signal; the floor added to every bin rises with
// the level of a line spectrum's lines, so a held note's empty bins are not made much of): its
// inverse transform is the room's
// response, placed at the bulk delay; each lag is judged against the far energy it has seen. A
// voiced far signal correlates with itself one pitch period away; whitening leaves only the
// harmonics' phases, and over several syllables of different pitch only the true delay adds up.
// The delay is where the response begins (the earliest lag before its strongest tap that reaches
// 40 % of it, or up to 1.5 ms earlier a quarter of it where the lags before the response are
// quiet), counted only when the strongest tap stands well out of the floor of all lags, does not
// lie within 20 ms of the top of the search, and two checks in a row agree on the strongest tap (once a delay
// is held, two whose strongest taps both lie away from the estimate's agree too: a long room's
// strongest taps take turns) and on the onset; it moves at once by more than 5 ms earlier or 22 ms
// later when the strongest tap has moved since the estimate was taken, otherwise (and by less) once
// the onset has held for a second, or later, with the strongest tap past the estimate, once two
// checks agree within 1.5 s of such a move. A path whose delay moved is seen first in how the
// response grew over the last second: the new path grows while the old one fades, so a tap that
// grew far more than the other lags is the new path even while the old one is still the strongest,
// the onset of a new strongest tap is taken where the old path's tail has gone, a fading tap is
// never moved to, and for two seconds after a move the path left is not gone back to unless the
// one moved to fades.
//
// Blocks without far sound change nothing (silence, near speech alone). Once a delay stands out,
// the response found predicts each block's echo from the far signal; a block whose near signal is
// much louder than that echo (near speech over the echo, or in a pause of the far signal) is left
// out, and one somewhat louder counts for less. The echo predicted rises and falls with the far
// signal, so the far end's pauses and bursts never look like near speech, and it follows the
// summed response over every lag, so a path whose delay moves is learnt while it moves. On a line
// spectrum (a held note, a whistle) the response may know the path badly at the far signal's lines
// and predict a note's echo far too small: once the model has taken a fifth of the far blocks
// lately for near speech, a block it predicts less than a quarter of the far signal's usual level
// for is judged by that level at the delay instead.
#pragma once
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

class CDelayEstimator {
 public:
  // `rate` 8000 or 16000 (16000 is worked on at 8000); `maxDelay` the longest delay searched, in
  // samples at `rate`.
  CDelayEstimator(int rate, int maxDelay);

  // `count` samples of the far signal as played (before any holding back) and of the microphone;
  // true when the estimate has changed.
  bool Process(const int16_t* far, const int16_t* mic, int count);
  // Samples at `rate` the echo begins behind the far signal; -1 until a delay stands out.
  int Estimate() const { return m_estimate < 0 ? -1 : (m_estimate - m_lead) * m_decimation; }
  // The last check's strongest tap over the floor of all lags (0 before the first check).
  double Confidence() const { return m_confidence; }
  void Reset();

  static constexpr double kConfident = 8.0;  // strongest tap over the median of all lags

 private:
  using Spectrum = std::vector<std::complex<double>>;
  // One sample of each signal at the working rate.
  bool Push(float far, float near);
  void TakeBlock();
  // The block's near energy against the echo the model predicts: the share the block counts for,
  // 0 when it holds near speech.
  double EchoShare(double nearEnergy);
  bool Check();
  // The last check's response, its taps above `floor`, as the model of the echo path the
  // near-speech check predicts with.
  void BuildModel(double floor);
  // Where the response in `profile` begins before its tap `peak`.
  int OnsetOf(const std::vector<double>& profile, int peak) const;
  // The median of the first `count` of `values`, through m_sorted (which `values` may be).
  double MedianOf(const std::vector<double>& values, int count);
  // In place, forward (e^-j) or inverse (e^+j, unscaled), m_size points.
  void Transform(Spectrum& data, bool inverse) const;

  int m_decimation;
  int m_rate;          // the working rate
  int m_block;         // near samples per block
  int m_lead;          // working-rate samples the microphone is taken late: lag m_lead is delay 0
  int m_guard;         // working-rate lags past the longest delay in the far window, never searched
  int m_top;           // the lag of the longest delay searched
  int m_maxLag;        // working-rate samples, the lead and the guard included
  int m_size;          // transform size
  int m_reach;         // samples before the strongest tap searched for the onset
  int m_tolerance;     // samples two checks may differ and agree
  int m_extend;        // samples before the 40 % onset a room's first taps are looked for
  int m_gap;           // quiet samples that end the onset search
  int m_echoReach;     // lags past the estimate whose far energy the echo's level is judged by
  int m_earlier, m_later;  // samples a new delay must lie before or after the estimate
  double m_forget;     // per block
  std::vector<float> m_far;      // the last m_block + m_maxLag far samples, oldest first
  std::vector<double> m_taper;   // the far window's weights: its edges, outside every search, tapered
  std::vector<float> m_farNew;   // far samples of the current block
  std::vector<float> m_near;     // near samples of the current block
  std::vector<float> m_nearLate; // the last m_lead near samples, a ring
  int m_lateNext = 0;            // the ring's oldest sample
  int m_filled = 0;              // samples in the current block
  int m_phase = 0;               // input samples since the last working-rate sample
  float m_farIn[2] = {}, m_nearIn[2] = {};  // the two previous input samples of each signal
  Spectrum m_twiddle;            // e^-j2pi k/size, k < size/2
  std::vector<int> m_reversed;   // bit-reversed index
  Spectrum m_cross;              // summed conj(near) * far, bins 0..size/2
  std::vector<double> m_power;   // summed |far|^2
  std::vector<double> m_lagEnergy;  // summed far energy under the block, per lag, over the block's far energy
  double m_blocksSummed = 0.0;      // the same sum of ones (each block's weight times its far energy)
  std::vector<double> m_under;      // far energy under the current block, per lag
  Spectrum m_work;
  Spectrum m_farSpectrum;        // the current block's far window, bins 0..size/2
  std::vector<double> m_response;  // the last check's response, per lag (working-rate delay)
  std::vector<double> m_magnitude;
  std::vector<std::vector<double>> m_history;  // the magnitudes of the last checks, a ring
  int m_historyNext = 0, m_historyFilled = 0;
  std::vector<double> m_growth;  // the magnitude less the one kHistoryChecks checks ago
  std::vector<double> m_sorted;
  Spectrum m_predicted;          // the echo the model predicts for the current block
  Spectrum m_model;              // the echo path's spectrum for the near-speech check; empty without one
  double m_residualFloor = -1.0;  // the lowest energy the model left in a block lately (-1: none yet)
  double m_calibration = 0.0;     // log of near energy over the predicted echo, block mean
  double m_coupling = 0.0;        // log of near energy over the far energy at the delay, block mean
  bool m_coupled = false;         // m_coupling has been learnt
  double m_modelRejected = 0.0;   // the share of far blocks lately the model took for near speech
  int m_blocksSinceCheck = 0;
  int m_blocksTaken = 0;
  int m_candidate = -1;  // the strongest tap's lag at the last check
  bool m_candidateAway = false;  // that tap stood away from the estimate's strongest tap
  int m_lastOnset = -1;
  int m_onsetChecks = 0;  // checks in a row the onset has held
  int m_estimate = -1;  // working-rate lag (delay plus m_lead)
  int m_estimatePeak = -1;  // the strongest tap's lag when the estimate was taken
  int m_refining = 0;       // checks left in which a later onset is taken at once
  int m_left = -1;          // the estimate the last move left
  int m_leftChecks = 0;     // checks left in which it is not gone back to
  double m_confidence = 0.0;
};
