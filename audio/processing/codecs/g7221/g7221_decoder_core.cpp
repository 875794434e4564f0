#include <algorithm>
#include <cmath>

#include "g7221_bits.h"
#include "g7221_categorize.h"
#include "g7221_core.h"

namespace g7221 {

DecoderCore::DecoderCore(int bitRate) : m_bits(bitRate / 50) {}

// The Recommendation's generator for the noise fill: a lagged sum of the last four words, kept to
// 16 bits, with one added when the result's top bit is set.
int DecoderCore::NextRandom() {
  uint16_t word = static_cast<uint16_t>(m_seed[0] + m_seed[3]);
  if (word & 0x8000u) word = static_cast<uint16_t>(word + 1);
  m_seed[3] = m_seed[2];
  m_seed[2] = m_seed[1];
  m_seed[1] = m_seed[0];
  m_seed[0] = word;
  return word;
}

namespace {

// Bits are counted as the Recommendation counts them: the count may go below zero.
struct CountingReader {
  FrameBitReader reader;
  int left;
  int Bit() {
    --left;
    return reader.GetBit();
  }
  uint32_t Get(int n) {
    left -= n;
    return reader.Get(n);
  }
};

int DecodeDiffRegionPower(CountingReader& in, int region) {
  uint32_t value = 0;
  for (int length = 1; length <= 16; ++length) {
    value = (value << 1) | static_cast<uint32_t>(in.Bit());
    for (int i = 0; i < kDiffRegionPowerLevels; ++i)
      if (kDiffRegionPowerBits[region][i] == length && kDiffRegionPowerCodes[region][i] == value) return i;
  }
  return 0;  // not reached: every row is a complete prefix code of at most 16 bits
}

// Splits a vector index into its bins with the integer-division constant; returns the non-zero count.
int IndexToBins(int index, int category, int* bins) {
  const int base = kMaxBin[category] + 1;
  const int inverse = Derived().maxBinPlusOneInverse[category];
  int nonZero = 0;
  int p = index;
  for (int j = kVectorDimension[category] - 1; j >= 0; --j) {
    const int q = (p * inverse) >> 15;
    bins[j] = p - q * base;
    p = q;
    if (bins[j] != 0) ++nonZero;
  }
  return nonZero;
}

}  // namespace

void ParseEnvelope(const int16_t* words, int bits, int* power) {
  CountingReader in{FrameBitReader(words, bits), bits};
  power[0] = static_cast<int>(in.Get(5)) - kEsfAdjustment;
  for (int r = 1; r < kRegions; ++r) power[r] = power[r - 1] + DecodeDiffRegionPower(in, r) + kDrpDiffMin;
}

bool DecoderCore::DecodeCoefs(const int16_t* words, float* coefs, bool frameError) {
  const DerivedTables& t = Derived();
  bool corrupt = frameError;
  float decoded[kCodedCoefs] = {};
  if (!frameError) {
    CountingReader in{FrameBitReader(words, m_bits), m_bits};

    int power[kRegions];
    power[0] = static_cast<int>(in.Get(5)) - kEsfAdjustment;
    for (int r = 1; r < kRegions; ++r) power[r] = power[r - 1] + DecodeDiffRegionPower(in, r) + kDrpDiffMin;
    float stdDev[kRegions];
    for (int r = 0; r < kRegions; ++r) {
      // An index outside the table marks the frame corrupt below; the lookup stays inside.
      stdDev[r] = t.stdDev[std::clamp(power[r] + kPowerTableNegatives, 0, kPowerTableSize - 1)];
    }

    const int control = static_cast<int>(in.Get(kCategorizationBits));
    Categorization cat;
    Categorize(in.left, power, cat);
    int categories[kRegions];
    std::copy(cat.categories, cat.categories + kRegions, categories);
    for (int i = 0; i < control; ++i) ++categories[cat.balances[i]];

    bool ranOut = false;
    for (int r = 0; r < kRegions; ++r) {
      int category = categories[r];
      float* out = &decoded[r * kRegionSize];
      const float sd = stdDev[r];
      if (category < kCategories - 1) {
        const VectorCodeTable& table = kVectorCodes[category];
        const int dim = kVectorDimension[category];
        float* p = out;
        for (int v = 0; v < kVectorsPerRegion[category]; ++v) {
          int node = 0;
          do {
            if (in.left <= 0) {
              ranOut = true;
              break;
            }
            node = table.tree[2 * node + in.Bit()];
          } while (node > 0);
          if (ranOut) break;
          int bins[kMaxVectorDimension];
          const int signCount = IndexToBins(-node, category, bins);
          if (in.left < signCount) {
            ranOut = true;
            break;
          }
          uint32_t signs = signCount ? in.Get(signCount) : 0u;
          uint32_t mask = signCount ? 1u << (signCount - 1) : 0u;
          for (int j = 0; j < dim; ++j) {
            float value = sd * kCentroids[category][bins[j]] * kRmltScale;
            if (value != 0.0f) {
              if ((signs & mask) == 0) value = -value;
              mask >>= 1;
            }
            *p++ = value;
          }
        }
        if (ranOut) {
          // The rest of the frame is noise: this region (from its start) and every later one.
          for (int j = r + 1; j < kRegions; ++j) categories[j] = kCategories - 1;
          category = kCategories - 1;
        }
      }

      auto noiseFill = [&](float amplitude, bool onlyZeros) {
        const float pos = amplitude;
        for (int half = 0; half < 2; ++half) {
          int word = NextRandom();
          for (int j = 0; j < kRegionSize / 2; ++j) {
            float& c = out[half * (kRegionSize / 2) + j];
            if (onlyZeros && c != 0.0f) continue;
            c = ((word & 1) ? pos : -pos) * kRmltScale;
            word >>= 1;
          }
        }
      };
      if (category == kCategories - 3) {
        int n = 0;
        for (int j = 0; j < kRegionSize; ++j) {
          if (out[j] != 0.0f) {
            ++n;
            if (std::fabs(out[j]) > 2.0f * kRmltScale * sd) n += 3;
          }
        }
        noiseFill(sd * kNoiseFillCat5[std::min(n, kRegionSize - 1)], true);
      } else if (category == kCategories - 2) {
        int n = 0;
        for (int j = 0; j < kRegionSize; ++j)
          if (out[j] != 0.0f) ++n;
        noiseFill(sd * kNoiseFillCat6[std::min(n, kRegionSize - 1)], true);
      } else if (category == kCategories - 1) {
        noiseFill(sd * 0.70711f, false);
      }
    }
    if (ranOut) in.left = -1;

    // Frame checks: unused bits must all be 1; running out of bits is an error unless the
    // categorisation control is the coarsest; every power index must lie in its coded range.
    if (in.left > 0) {
      while (in.left > 0)
        if (in.Bit() == 0) corrupt = true;
    } else if (control < kCategorizations - 1 && in.left < 0) {
      corrupt = true;
    }
    for (int r = 0; r < kRegions; ++r)
      if (power[r] < kMinPowerIndex || power[r] > kMaxPowerIndex) corrupt = true;
  }

  if (corrupt) {
    // Repeat the last good frame once; a second corrupt frame in a row gives silence.
    std::copy(m_oldCoefs, m_oldCoefs + kCodedCoefs, coefs);
    std::fill(m_oldCoefs, m_oldCoefs + kCodedCoefs, 0.0f);
  } else {
    std::copy(decoded, decoded + kCodedCoefs, coefs);
    std::copy(decoded, decoded + kCodedCoefs, m_oldCoefs);
  }
  std::fill(coefs + kCodedCoefs, coefs + kFrameSamples, 0.0f);
  return !corrupt;
}

bool DecoderCore::DecodeFrame(const int16_t* words, int16_t* pcm, bool frameError) {
  float coefs[kFrameSamples];
  const bool good = DecodeCoefs(words, coefs, frameError);
  double samples[kFrameSamples];
  m_mlt.Transform(coefs, samples);
  for (int i = 0; i < kFrameSamples; ++i) {
    const double v = samples[i];
    int s;
    if (v >= 0.0)
      s = v < 32767.0 ? static_cast<int>(v + 0.5) : 32767;
    else
      s = v > -32768.0 ? static_cast<int>(v - 0.5) : -32768;
    // 14-bit output: the two lowest bits are cleared.
    pcm[i] = static_cast<int16_t>(s & ~3);
  }
  return good;
}

}  // namespace g7221
