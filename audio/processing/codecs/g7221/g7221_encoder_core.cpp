#include <algorithm>
#include <cmath>

#include "g7221_categorize.h"
#include "g7221_core.h"

namespace g7221 {

bool IsValidCoreRate(int bitRate) { return bitRate >= 8000 && bitRate <= 48000 && bitRate % 800 == 0; }

EncoderCore::EncoderCore(int bitRate) : m_bits(bitRate / 50) {}

namespace {

// A region's coded vectors: each the vector's code followed by the signs of its non-zero bins, as
// one right-justified value of `bits` bits.
struct RegionCode {
  uint32_t value[kRegionSize];
  uint8_t bits[kRegionSize];
  int vectors;
  int count;  // bits of the region
};

// Quantises one region in `category` and looks its vectors' codes up; returns the bit count.
int CodeRegion(int category, int tableIndex, const float* coefs, RegionCode& out) {
  const int dim = kVectorDimension[category];
  const int vectors = kVectorsPerRegion[category];
  const int maxBin = kMaxBin[category];
  const VectorCodeTable& table = kVectorCodes[category];
  const float scale = kStepSizeInverse[category] * Derived().stdDevInverse[tableIndex];
  const double deadZone = static_cast<double>(kDeadZone[category]);
  int count = 0;
  for (int v = 0; v < vectors; ++v) {
    int index = 0;
    uint32_t signs = 0;
    int nonZero = 0;
    for (int j = 0; j < dim; ++j) {
      const float c = *coefs++;
      int k = static_cast<int>(static_cast<double>(std::fabs(c)) * scale + deadZone);
      if (k != 0) {
        ++nonZero;
        signs = (signs << 1) | (c > 0 ? 1u : 0u);
        k = std::min(k, maxBin);
      }
      index = index * (maxBin + 1) + k;
    }
    const int codeBits = table.bits[index];
    out.value[v] = (static_cast<uint32_t>(table.codes[index]) << nonZero) | signs;
    out.bits[v] = static_cast<uint8_t>(codeBits + nonZero);
    count += codeBits + nonZero;
  }
  out.vectors = vectors;
  out.count = count;
  return count;
}

// The frame's bits, most significant first, gathered 64 at a time; bits past the frame's end are
// dropped and the bits not written are 1.
class FrameBits {
 public:
  explicit FrameBits(int totalBits) : m_total(totalBits) {}
  // Appends the low `count` bits of `value` (count 0..32).
  void Put(uint32_t value, int count) {
    if (count == 0 || m_pos >= m_total) return;
    const uint64_t v = static_cast<uint64_t>(value) & ((uint64_t(1) << count) - 1);
    const int word = m_pos >> 6;
    const int used = m_pos & 63;
    const int room = 64 - used;
    if (count <= room) {
      m_words[word] |= v << (room - count);
    } else {
      m_words[word] |= v >> (count - room);
      m_words[word + 1] |= v << (64 - (count - room));
    }
    m_pos += count;
  }
  int Position() const { return m_pos; }
  // Fills the rest of the frame with 1 bits and stores it as 16-bit words.
  void Store(int16_t* words) {
    for (int i = m_pos; i < m_total; ++i) m_words[i >> 6] |= uint64_t(1) << (63 - (i & 63));
    for (int w = 0; w < m_total / 16; ++w)
      words[w] = static_cast<int16_t>(static_cast<uint16_t>(m_words[w >> 2] >> (48 - 16 * (w & 3))));
  }

 private:
  static constexpr int kMaxFrameBits = 48000 / 50;
  int m_total;
  int m_pos = 0;
  uint64_t m_words[kMaxFrameBits / 64 + 2] = {};  // one spare word for a value that passes the end
};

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

  // Each region is coded at most once per category: the rate control may come back to one.
  RegionCode codes[kRegions][kCategories - 1];
  uint8_t coded[kRegions] = {};  // bit c: the region's code in category c is there
  int total = 0;
  auto count = [&](int r) {
    const int c = categories[r];
    if (c >= kCategories - 1) return 0;
    if (coded[r] & (1u << c)) return codes[r][c].count;
    coded[r] |= static_cast<uint8_t>(1u << c);
    return CodeRegion(c, power[r] + kPowerTableNegatives, &coefs[r * kRegionSize], codes[r][c]);
  };
  int regionCount[kRegions];
  for (int r = 0; r < kRegions; ++r) total += regionCount[r] = count(r);
  while (total < available && control > 0) {
    const int r = cat.balances[--control];
    --categories[r];
    total -= regionCount[r];
    total += regionCount[r] = count(r);
  }
  while (total > available && control < kCategorizations - 1) {
    const int r = cat.balances[control];
    ++categories[r];
    total -= regionCount[r];
    total += regionCount[r] = count(r);
    ++control;
  }

  drpBits[kRegions] = kCategorizationBits;
  drpCode[kRegions] = static_cast<uint32_t>(control);
  FrameBits writer(m_bits);
  for (int r = 0; r <= kRegions; ++r) writer.Put(drpCode[r], drpBits[r]);
  for (int r = 0; r < kRegions && writer.Position() < m_bits; ++r) {
    if (categories[r] >= kCategories - 1) continue;
    const RegionCode& code = codes[r][categories[r]];
    for (int v = 0; v < code.vectors; ++v) writer.Put(code.value[v], code.bits[v]);
  }
  writer.Store(words);
}

}  // namespace g7221
