// The code tables are figures copied from the Recommendation; these checks catch a mistyped figure.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "g7221_tables.h"

using namespace g7221;

namespace {
// Integer arithmetic keeps the comparison with the table sizes exact; an exponent of 0 gives 1.
int Pow(int base, int e) {
  int v = 1;
  while (e-- > 0) v *= base;
  return v;
}
}  // namespace

TEST(G7221Tables, VectorTableSizesFollowTheCategoryConstants) {
  for (int c = 0; c < kCategories - 1; ++c) {
    // A vector holds kVectorDimension[c] values, each from 0 to kMaxBin[c], and every combination
    // needs a code. With a largest bin of 1 and 5 values that would be 2^5 = 32 entries.
    EXPECT_EQ(kVectorCodes[c].count, Pow(kMaxBin[c] + 1, kVectorDimension[c])) << "category " << c;
    EXPECT_EQ(kVectorDimension[c] * kVectorsPerRegion[c], kRegionSize) << "category " << c;
  }
  EXPECT_EQ(kVectorDimension[7] * kVectorsPerRegion[7], kRegionSize);
}

// Every encoder code, walked through the separately copied decoder tree, ends on a leaf whose own code
// is the same (some rare vectors share the code of another), and every leaf is reached this way.
TEST(G7221Tables, EveryVectorCodeDecodesThroughTheTree) {
  for (int c = 0; c < kCategories - 1; ++c) {
    const VectorCodeTable& t = kVectorCodes[c];
    std::set<int> leaves;
    for (int i = 0; i < t.count; ++i) {
      const int bits = t.bits[i];
      ASSERT_GE(bits, 1);
      ASSERT_LE(bits, 16);
      // The walk below reads just the low `bits` bits, so a code too wide for its length would
      // otherwise go unnoticed.
      ASSERT_LT(static_cast<int>(t.codes[i]), 1 << bits) << "category " << c << " index " << i;
      int node = 0;
      for (int b = bits - 1; b >= 0; --b) {
        // Each node owns two neighbouring entries, one for bit 0 and one for bit 1, and the code
        // is read from its highest bit. A positive entry is the next node; zero or a negative
        // entry is a leaf holding the negated vector index.
        node = t.tree[2 * node + ((t.codes[i] >> b) & 1)];
        if (b > 0) {
          // Has to be fatal, since a leaf value used as a node would index before the tree or
          // start again at the root.
          ASSERT_GT(node, 0) << "category " << c << " index " << i << " ends early";
        }
      }
      ASSERT_LE(node, 0) << "category " << c << " index " << i << " does not end on a leaf";
      const int leaf = -node;
      // Compares the codes and not the indices, because vectors sharing a code all end on the same
      // leaf.
      EXPECT_EQ(t.codes[leaf], t.codes[i]) << "category " << c << " index " << i;
      EXPECT_EQ(t.bits[leaf], t.bits[i]) << "category " << c << " index " << i;
      leaves.insert(leaf);
    }
    // A binary tree with `nodes` inner nodes has nodes + 1 leaves, so a smaller set means that
    // some leaf is never reached.
    EXPECT_EQ(static_cast<int>(leaves.size()), t.nodes + 1) << "category " << c;
  }
}

TEST(G7221Tables, RegionPowerCodesAreCompletePrefixCodes) {
  for (int r = 1; r < kRegions; ++r) {
    double kraft = 0.0;
    for (int i = 0; i < kDiffRegionPowerLevels; ++i) {
      // Each code uses up 2^-bits of the code space. Lengths 1, 2, 2 give 0.5 + 0.25 + 0.25 = 1,
      // which leaves no bit pattern undecodable; a sum below 1 would mean a gap.
      kraft += std::ldexp(1.0, -kDiffRegionPowerBits[r][i]);
      for (int j = 0; j < kDiffRegionPowerLevels; ++j) {
        // Codes of equal length are still compared, with a shift of 0, so duplicates are caught as
        // well as true prefixes.
        if (i == j || kDiffRegionPowerBits[r][j] < kDiffRegionPowerBits[r][i]) continue;
        const int shift = kDiffRegionPowerBits[r][j] - kDiffRegionPowerBits[r][i];
        EXPECT_NE(kDiffRegionPowerCodes[r][j] >> shift, kDiffRegionPowerCodes[r][i])
            << "region " << r << ": code " << i << " is a prefix of code " << j;
      }
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "region " << r;
  }
}

TEST(G7221Tables, DivisionConstantsAreExactOnEveryUsedValue) {
  const auto& t = Derived();
  // Each figure is 32768 / n rounded down, plus one, for a small n: 2341 for n = 14, 8193 for n =
  // 4. It thus lies just above the exact quotient.
  const int expected[kCategories] = {2341, 3277, 4682, 6554, 8193, 10923, 16385, 16385};
  for (int c = 0; c < kCategories; ++c) EXPECT_EQ(t.maxBinPlusOneInverse[c], expected[c]) << c;
  EXPECT_TRUE(CheckDivisionConstants().empty());
}

TEST(G7221Tables, PowerTablesAreHalfStepsOfTwo) {
  const auto& t = Derived();
  EXPECT_FLOAT_EQ(t.stdDev[kPowerTableNegatives], 1.0f);
  // Two entries further on the value doubles, so one entry is a factor of sqrt(2).
  EXPECT_FLOAT_EQ(t.stdDev[kPowerTableNegatives + 2], 2.0f);
  EXPECT_FLOAT_EQ(t.stdDevInverse[kPowerTableNegatives + 2], 0.5f);
  EXPECT_FLOAT_EQ(t.powerBoundary[0], 8.42936956e-08f);
  // The two ends lie 62 steps apart and their ratio is about 4.61e18, or 2^62, which fits a
  // doubling at each step.
  EXPECT_FLOAT_EQ(t.powerBoundary[62], 3.88736057e+11f);
  // Centroids rise within each category and never pass the category's largest bin.
  for (int c = 0; c < kCategories - 1; ++c)
    for (int k = 1; k <= kMaxBin[c]; ++k) EXPECT_GT(kCentroids[c][k], kCentroids[c][k - 1]) << c << " " << k;
  for (int c = 1; c < kCategories; ++c) EXPECT_LT(kExpectedBits[c], kExpectedBits[c - 1]);
}
