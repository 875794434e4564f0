#include <algorithm>
#include <cmath>

#include "g7221_bits.h"
#include "g7221_categorize.h"
#include "g7221_core.h"

namespace g7221 {

bool IsValidCoreRate(int bitRate) { return bitRate >= 8000 && bitRate <= 48000 && bitRate % 800 == 0; }

EncoderCore::EncoderCore(int bitRate) : m_bits(bitRate / 50) {}

namespace {

constexpr int kRegionBitCapacity = 256;  // enough for the longest region (10 vectors of 18 bits)

struct RegionBits {
  uint32_t words[kRegionBitCapacity / 32];
  int count;
  void Clear() {
    std::fill(std::begin(words), std::end(words), 0u);
    count = 0;
  }
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (count < kRegionBitCapacity && ((value >> i) & 1u)) words[count >> 5] |= 1u << (31 - (count & 31));
      ++count;
    }
  }
  uint32_t Bit(int i) const { return (words[i >> 5] >> (31 - (i & 31))) & 1u; }
};

// Quantises one region in `category` and codes its vectors; returns the bit count.
int CodeRegion(int category, int tableIndex, const float* coefs, RegionBits& out) {
  out.Clear();
  const int dim = kVectorDimension[category];
  const int vectors = kVectorsPerRegion[category];
  const int maxBin = kMaxBin[category];
  const VectorCodeTable& table = kVectorCodes[category];
  const float scale = kStepSizeInverse[category] * Derived().stdDevInverse[tableIndex];
  for (int v = 0; v < vectors; ++v) {
    int index = 0;
    uint32_t signs = 0;
    int nonZero = 0;
    for (int j = 0; j < dim; ++j) {
      const float c = *coefs++;
      int k = static_cast<int>(static_cast<double>(std::fabs(c)) * scale + static_cast<double>(kDeadZone[category]));
      if (k != 0) {
        ++nonZero;
        signs = (signs << 1) | (c > 0 ? 1u : 0u);
        k = std::min(k, maxBin);
      }
      index = index * (maxBin + 1) + k;
    }
    out.Put(table.codes[index], table.bits[index]);
    out.Put(signs, nonZero);
  }
  return out.count;
}

}  // namespace

void EncoderCore::EncodeFrame(const int16_t* pcm, int16_t* words) {
  float samples[kFrameSamples];
  for (int i = 0; i < kFrameSamples; ++i) samples[i] = pcm[i];
  float coefs[kFrameSamples];
  m_mlt.Transform(samples, coefs);
  const float inverseScale = 1.0f / kRmltScale;
  for (float& c : coefs) c *= inverseScale;
  EncodeCoefs(coefs, words);
}

void EncoderCore::EncodeCoefs(const float* coefs, int16_t* words) const {
  const DerivedTables& t = Derived();

  // Region powers: mean square of each region, quantised to a power index by binary search.
  int power[kRegions];
  for (int r = 0; r < kRegions; ++r) {
    float sum = 0.0f;
    for (int j = 0; j < kRegionSize; ++j) sum += coefs[r * kRegionSize + j] * coefs[r * kRegionSize + j];
    sum *= 0.05f;
    int lo = 0;
    int hi = kPowerTableSize;
    for (int it = 0; it < 6; ++it) {
      const int mid = (lo + hi) >> 1;
      if (sum < t.powerBoundary[mid - 1])
        hi = mid;
      else
        lo = mid;
    }
    power[r] = lo - kPowerTableNegatives;
  }
  // Raise valleys so each step up to the next region fits the largest coded difference.
  for (int r = kRegions - 2; r >= 0; --r) power[r] = std::max(power[r], power[r + 1] - kDrpDiffMax);
  power[0] = std::clamp(power[0], 1 - kEsfAdjustment, 31 - kEsfAdjustment);
  for (int r = 1; r < kRegions; ++r) power[r] = std::clamp(power[r], kMinPowerIndex, kMaxPowerIndex);

  int drpBits[kRegions + 1];
  uint32_t drpCode[kRegions + 1];
  drpBits[0] = 5;
  drpCode[0] = static_cast<uint32_t>(power[0] + kEsfAdjustment);
  int envelopeBits = 5;
  for (int r = 1; r < kRegions; ++r) {
    const int diff = std::clamp(power[r] - power[r - 1], kDrpDiffMin, kDrpDiffMax) - kDrpDiffMin;
    power[r] = power[r - 1] + diff + kDrpDiffMin;
    drpBits[r] = kDiffRegionPowerBits[r][diff];
    drpCode[r] = kDiffRegionPowerCodes[r][diff];
    envelopeBits += drpBits[r];
  }

  const int available = m_bits - envelopeBits - kCategorizationBits;
  Categorization cat;
  Categorize(available, power, cat);

  // Rate control: start in the middle of the 16 categorisations and move until the bits fit.
  int categories[kRegions];
  std::copy(cat.categories, cat.categories + kRegions, categories);
  int control = 0;
  for (; control < (kCategorizations >> 1) - 1; ++control) ++categories[cat.balances[control]];

  RegionBits regionBits[kRegions];
  int total = 0;
  auto code = [&](int r) {
    if (categories[r] < kCategories - 1) {
      CodeRegion(categories[r], power[r] + kPowerTableNegatives, &coefs[r * kRegionSize], regionBits[r]);
    } else {
      regionBits[r].Clear();
    }
    return regionBits[r].count;
  };
  for (int r = 0; r < kRegions; ++r) total += code(r);
  while (total < available && control > 0) {
    const int r = cat.balances[--control];
    --categories[r];
    total -= regionBits[r].count;
    total += code(r);
  }
  while (total > available && control < kCategorizations - 1) {
    const int r = cat.balances[control];
    ++categories[r];
    total -= regionBits[r].count;
    total += code(r);
    ++control;
  }

  drpBits[kRegions] = kCategorizationBits;
  drpCode[kRegions] = static_cast<uint32_t>(control);
  FrameBitWriter writer(words, m_bits);
  for (int r = 0; r <= kRegions; ++r) writer.Put(drpCode[r], drpBits[r]);
  for (int r = 0; r < kRegions && writer.Position() < m_bits; ++r) {
    const int n = std::min(regionBits[r].count, kRegionBitCapacity);
    for (int i = 0; i < n; ++i) writer.PutBit(regionBits[r].Bit(i));
  }
  writer.FillWithOnes();
}

}  // namespace g7221
