#include "vad_detector.h"

#include <vo-amrwbenc/enc_if.h>

namespace {
constexpr int kFrameSamples = 320;
// Frame types of the AMR-WB storage header (bits 3-6 of its first byte): 0..8 speech modes,
// 9 comfort-noise update, 14 speech lost, 15 no data.
constexpr int kLastSpeechFrameType = 8;
}  // namespace

CVadDetector::CVadDetector() { m_state = E_IF_init(); }

CVadDetector::~CVadDetector() {
  if (m_state) E_IF_exit(m_state);
}

int CVadDetector::Detect(const short* samples, int count) {
  if (count != kFrameSamples || !samples || !m_state) return -1;
  unsigned char frame[64];
  // Mode 0 is the cheapest; the detector does not depend on the mode.
  const int bytes = E_IF_encode(m_state, 0, samples, frame, 1);
  if (bytes <= 0) return 0;
  const int frameType = (frame[0] >> 3) & 0x0F;
  return frameType <= kLastSpeechFrameType ? 1 : 0;
}
