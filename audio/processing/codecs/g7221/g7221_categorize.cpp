#include "g7221_categorize.h"

#include <algorithm>

namespace g7221 {

namespace {
int CategoryAt(int offset, int powerIndex) {
  // Arithmetic shift: floor division of a possibly negative difference.
  return std::clamp((offset - powerIndex) >> 1, 0, kCategories - 1);
}
}  // namespace

void Categorize(int availableBits, const int* powerIndex, Categorization& out) {
  // Regions cost more bits on average at higher rates: pretend there are fewer available.
  if (availableBits > kFrameSamples) availableBits = kFrameSamples + (((availableBits - kFrameSamples) * 5) >> 3);

  // Binary search for the largest offset whose expected bits still reach the budget less 32.
  int offset = -32;
  for (int delta = 32; delta > 0; delta >>= 1) {
    const int test = offset + delta;
    int expected = 0;
    for (int r = 0; r < kRegions; ++r) expected += kExpectedBits[CategoryAt(test, powerIndex[r])];
    if (expected >= availableBits - 32) offset = test;
  }

  int maxRate[kRegions];
  int minRate[kRegions];
  int expected = 0;
  for (int r = 0; r < kRegions; ++r) {
    maxRate[r] = minRate[r] = CategoryAt(offset, powerIndex[r]);
    expected += kExpectedBits[maxRate[r]];
  }

  int maxBits = expected;
  int minBits = expected;
  int maxPointer = kCategorizations;
  int minPointer = kCategorizations;
  int temp[2 * kCategorizations];
  for (int step = 0; step < kCategorizations - 1; ++step) {
    if (maxBits + minBits <= 2 * availableBits) {
      // Give one region (the lowest-frequency best candidate) a finer category.
      int best = 99;
      int bestRegion = 0;
      for (int r = 0; r < kRegions; ++r) {
        if (maxRate[r] > 0) {
          const int v = offset - powerIndex[r] - 2 * maxRate[r];
          if (v < best) {
            best = v;
            bestRegion = r;
          }
        }
      }
      temp[--maxPointer] = bestRegion;
      maxBits -= kExpectedBits[maxRate[bestRegion]];
      --maxRate[bestRegion];
      maxBits += kExpectedBits[maxRate[bestRegion]];
    } else {
      // Give one region (the highest-frequency best candidate) a coarser category.
      int best = -99;
      int bestRegion = 0;
      for (int r = kRegions - 1; r >= 0; --r) {
        if (minRate[r] < kCategories - 1) {
          const int v = offset - powerIndex[r] - 2 * minRate[r];
          if (v > best) {
            best = v;
            bestRegion = r;
          }
        }
      }
      temp[minPointer++] = bestRegion;
      minBits -= kExpectedBits[minRate[bestRegion]];
      ++minRate[bestRegion];
      minBits += kExpectedBits[minRate[bestRegion]];
    }
  }
  std::copy(maxRate, maxRate + kRegions, out.categories);
  for (int i = 0; i < kCategorizations - 1; ++i) out.balances[i] = temp[maxPointer++];
}

}  // namespace g7221
