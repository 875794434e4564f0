// The bulk delay between the far signal and its echo in the microphone signal, followed while the
// signals run. A card whose reported latency is wrong or moves (a USB or Bluetooth card, a sound
// server's plug-in) and a recording of unknown delay both leave the canceller without it.
//
// Every 128 ms the near block is correlated, in the frequency domain, with the far signal that may
// have caused it (the block and up to `maxDelay` before it). The cross spectra and the far power
// spectra of blocks with far sound are summed with a forgetting of about 2 s, each block divided
// by its far energy so quiet syllables count as much as loud ones. Every half second the summed
// cross spectrum is divided by the far power (a regularised least-squares estimate of the echo
// path, which whitens the far signal): its inverse transform is the room's response, placed at the
// bulk delay; each lag is judged against the far energy it has seen. A voiced far signal correlates with itself one pitch period away; whitening leaves
// only the harmonics' phases, and over several syllables of different pitch only the true delay
// adds up. The delay is where the response begins (the earliest lag up to 20 ms before its
// strongest tap that reaches 30 % of it), counted only when the strongest tap stands well out of
// the floor of the other lags, two checks in a row agree and it differs from the current estimate
// by more than 5 ms (earlier) or 22 ms (later); blocks without far sound change nothing (silence,
// near speech alone), and near speech over the echo (the near block much louder, against the
// loudest far stretch it may echo, than the echo return followed so far) is left out and holds
// the estimate for a second.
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
  int Estimate() const { return m_estimate < 0 ? -1 : m_estimate * m_decimation; }
  // The last check's strongest tap over the floor of all lags (0 before the first check).
  double Confidence() const { return m_confidence; }
  void Reset();

  static constexpr double kConfident = 8.0;  // strongest tap over the median of all lags

 private:
  // One sample of each signal at the working rate.
  bool Push(float far, float near);
  void TakeBlock();
  bool Check();
  // In place, forward (e^-j) or inverse (e^+j, unscaled), m_size points.
  void Transform(std::vector<std::complex<double>>& data, bool inverse) const;

  int m_decimation;
  int m_rate;          // the working rate
  int m_block;         // near samples per block
  int m_maxLag;        // working-rate samples
  int m_size;          // transform size
  int m_checkBlocks;   // blocks between two checks
  int m_reach;         // samples before the strongest tap searched for the onset
  int m_tolerance;     // samples two checks may differ and agree
  int m_earlier, m_later;  // samples a new delay must lie before or after the estimate
  double m_forget;     // per block
  std::vector<float> m_far;      // the last m_block + m_maxLag far samples, oldest first
  std::vector<float> m_farNew;   // far samples of the current block
  std::vector<float> m_near;     // near samples of the current block
  int m_filled = 0;              // samples in the current block
  int m_phase = 0;               // input samples since the last working-rate sample
  float m_farIn[2] = {}, m_nearIn[2] = {};  // the two previous input samples of each signal
  std::vector<std::complex<double>> m_twiddle;     // e^-j2pi k/size, k < size/2
  std::vector<int> m_reversed;                     // bit-reversed index
  std::vector<std::complex<double>> m_cross;       // summed conj(near) * far, bins 0..size/2
  std::vector<double> m_power;                     // summed |far|^2
  std::vector<double> m_lagEnergy;                 // summed far energy under the block, per lag
  std::vector<double> m_under;                     // the same for the current block
  std::vector<std::complex<double>> m_work;
  std::vector<double> m_magnitude;
  int m_blocksSinceCheck = 0;
  int m_blocksTaken = 0;
  int m_candidate = -1;  // the strongest tap's lag at the last check
  int m_lastOnset = -1;
  int m_estimate = -1;  // working-rate samples
  double m_confidence = 0.0;
  double m_echoReturn = 0.0;  // log of near energy over the loudest far stretch under it, block mean
  int m_returnBlocks = 0;     // blocks it was learnt from
  int m_nearTalkHold = 0;     // blocks with far sound before the estimate may move again
};
