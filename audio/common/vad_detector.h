// Voice-activity decision for 20 ms frames of 16 kHz speech. The decision is the AMR-WB
// codec's own detector: each frame runs through an AMR-WB encoder with discontinuous
// transmission on, and the frame type it writes says speech or no speech. Because the codec's
// transmission logic holds speech frames for a short hangover, the "no speech" answer lags the
// end of speech by a few frames.
#pragma once

class CVadDetector {
 public:
  CVadDetector();
  virtual ~CVadDetector();
  CVadDetector(const CVadDetector&) = delete;
  CVadDetector& operator=(const CVadDetector&) = delete;

  bool IsValid() const { return m_state != nullptr; }
  // count must be 320: 1 speech, 0 no speech; -1 (state unchanged) for any other count or
  // without a detector state.
  virtual int Detect(const short* samples, int count);

 private:
  void* m_state = nullptr;
};
