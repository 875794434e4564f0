// Constants and tables of the G.722.1 coder at 24 and 32 kbit/s (16 kHz, 20 ms frames, 14 regions).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace g7221 {

constexpr int kSampleRate = 16000;
constexpr int kFrameSamples = 320;            // samples per frame and transform length
constexpr int kRegions = 14;                  // coded regions (0..7 kHz)
constexpr int kRegionSize = 20;               // coefficients per region
constexpr int kCodedCoefs = kRegions * kRegionSize;
constexpr int kCategories = 8;                // category 7 carries no coefficient bits
constexpr int kMaxBins = 14;
constexpr int kDiffRegionPowerLevels = 24;
constexpr int kDrpDiffMin = -12;
constexpr int kDrpDiffMax = 11;
constexpr int kEsfAdjustment = 7;             // offset of the 5-bit region-0 code from the power index
constexpr int kPowerTableSize = 64;
constexpr int kPowerTableNegatives = 24;      // table entry i holds power 2^(i - 24)
constexpr int kMinPowerIndex = -8 - kEsfAdjustment;   // -15
constexpr int kMaxPowerIndex = 31 - kEsfAdjustment;   // 24
constexpr int kCategorizationBits = 4;
constexpr int kCategorizations = 16;
constexpr float kRmltScale = 22.0f;           // transform output is divided by this before coding
constexpr int kMaxVectorDimension = 5;

// Per-category constants of the scalar-quantised vector coding (ITU-T Rec. G.722.1 figures).
constexpr int kVectorDimension[kCategories] = {2, 2, 2, 4, 4, 5, 5, 1};
constexpr int kVectorsPerRegion[kCategories] = {10, 10, 10, 5, 5, 4, 4, 20};
constexpr int kMaxBin[kCategories] = {13, 9, 6, 4, 3, 2, 1, 1};
constexpr float kStepSizeInverse[kCategories] = {2.82805443f, 2.0f,        1.41422713f, 1.0f,
                                                 0.707113564f, 0.5f,       0.353556782f, 0.353556782f};
constexpr float kDeadZone[kCategories] = {0.3f, 0.33f, 0.36f, 0.39f, 0.42f, 0.45f, 0.5f, 0.5f};

// Tables of g7221_huffman_tables.cpp (figures of the Recommendation).
extern const int16_t kDiffRegionPowerBits[kRegions][kDiffRegionPowerLevels];
extern const uint16_t kDiffRegionPowerCodes[kRegions][kDiffRegionPowerLevels];
extern const float kCentroids[kCategories - 1][kMaxBins];
extern const int16_t kExpectedBits[kCategories];
extern const float kNoiseFillCat5[kRegionSize];
extern const float kNoiseFillCat6[kRegionSize];

struct VectorCodeTable {
  const int16_t* bits;     // code length per vector index
  const uint16_t* codes;   // right-justified code per vector index
  int count;               // (max bin + 1) ^ dimension
  const int16_t* tree;     // decoder tree, two entries per node
  int nodes;
};
extern const VectorCodeTable kVectorCodes[kCategories - 1];

// Tables computed once from their definitions.
struct DerivedTables {
  float powerBoundary[kPowerTableSize - 1];  // 2^(i - 24 + 0.5): decision thresholds between entries
  float stdDev[kPowerTableSize];             // 2^((i - 24) / 2)
  float stdDevInverse[kPowerTableSize];      // 2^(-(i - 24) / 2)
  int maxBinPlusOneInverse[kCategories];     // 32768 / (max bin + 1) + 1, for (p * c) >> 15 == p / (max bin + 1)
  double window[kFrameSamples];              // rising half of the 640-point sine window
};
const DerivedTables& Derived();

// Checks the integer-division constants on every value they are used on; one line per mismatch in the
// form "max_bin_plus_one_inverse ERROR!! <category>: <constant> <value>".
std::vector<std::string> CheckDivisionConstants();

}  // namespace g7221
