/*
 * Builds the coder's derived tables on first use and keeps them for the program's life; a separate
 * check compares the decoder's multiply-and-shift division with true division.
 */
#include "g7221_tables.h"

#include <cmath>
#include <cstdio>

namespace g7221 {

namespace {
DerivedTables* Build() {
  auto* t = new DerivedTables;
  for (int i = 0; i < kPowerTableSize; ++i) {
    const double e = i - kPowerTableNegatives;
    t->stdDev[i] = static_cast<float>(std::pow(2.0, e / 2.0));
    t->stdDevInverse[i] = static_cast<float>(std::pow(2.0, -e / 2.0));
    if (i < kPowerTableSize - 1) t->powerBoundary[i] = static_cast<float>(std::pow(2.0, e + 0.5));
  }
  // The added 1 makes up for truncation: with base 14, (14 * 2340) >> 15 gives 0, but (14 * 2341)
  // >> 15 gives 1.
  for (int c = 0; c < kCategories; ++c) t->maxBinPlusOneInverse[c] = 32768 / (kMaxBin[c] + 1) + 1;
  const double pi = 3.14159265358979323846;
  // The half-sample offset makes window[n]^2 + window[319 - n]^2 equal 1, which overlapping frames
  // need.
  for (int n = 0; n < kFrameSamples; ++n) t->window[n] = std::sin(pi / 2.0 * (n + 0.5) / kFrameSamples);
  return t;
}
}  // namespace

const DerivedTables& Derived() {
  static const DerivedTables* tables = Build();  // built once, never changed, shared read-only
  return *tables;
}

std::vector<std::string> CheckDivisionConstants() {
  std::vector<std::string> errors;
  const DerivedTables& t = Derived();
  for (int c = 0; c < kCategories - 1; ++c) {
    const int base = kMaxBin[c] + 1;
    // Becomes base ^ dimension, so category 0 checks indices 0 to 195 (14 * 14).
    int count = 1;
    for (int d = 0; d < kVectorDimension[c]; ++d) count *= base;
    for (int p = 0; p < count; ++p) {
      if (((p * t.maxBinPlusOneInverse[c]) >> 15) != p / base) {
        char line[96];
        std::snprintf(line, sizeof line, "max_bin_plus_one_inverse ERROR!! %1d: %5d %3d", c,
                      t.maxBinPlusOneInverse[c], p);
        errors.emplace_back(line);
      }
    }
  }
  return errors;
}

}  // namespace g7221
