/*
 * Converts mixer values to slider positions and back; truncation can lose a step: with 0..3 on
 * 0..100, 1 gives 33, which returns 0.
 */
#include "volume_scale.h"

int SliderFromLine(long value, long min, long max, int lo, int hi) {
  if (max <= min) return lo;
  const double share = static_cast<double>(value - min) / static_cast<double>(max - min);
  return lo + static_cast<int>(share * (hi - lo));
}

long LineFromSlider(int pos, long min, long max, int lo, int hi) {
  if (hi == lo || max <= min) return min;
  const double share = static_cast<double>(pos - lo) / static_cast<double>(hi - lo);
  return min + static_cast<long>(share * static_cast<double>(max - min));
}
