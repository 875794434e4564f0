// Systematic Reed-Solomon code over GF(2^8) (primitive polynomial x^8+x^4+x^3+x^2+1, generator
// alpha = 2) with r parity symbols: generator polynomial (x + alpha^1)...(x + alpha^r). Symbol c_0
// is the highest power of the codeword. Used column by column over the blocks of an FEC group.
#pragma once
#include <cstdint>
#include <vector>

namespace gf256 {
uint8_t Mul(uint8_t a, uint8_t b);
uint8_t Inv(uint8_t a);          // a != 0
uint8_t Exp(int i);              // alpha^i, any i >= 0
}  // namespace gf256

class ReedSolomonCodec {
 public:
  // r = 1..32; other values give a codec that refuses everything.
  explicit ReedSolomonCodec(int r);
  virtual ~ReedSolomonCodec() = default;

  bool IsValid() const { return m_r >= 1 && m_r <= 32; }
  int GetParityCount() const { return m_r; }
  // k data symbols -> r parity symbols (the coefficients of d(x) x^r mod g(x), highest first).
  // Refuses k < 1 or k + r > 255.
  bool Encode(const uint8_t* data, int k, uint8_t* parity) const;

  // Erasure decoding set up once per pattern and applied to many columns: for a codeword of
  // n symbols whose symbols at the missing positions are unknown, computes the weights that give
  // each wanted missing symbol from the present ones. False when the pattern cannot be solved
  // (more erasures than parity symbols, n above 255, positions out of range).
  class ErasureSolver {
   public:
    // Only missing positions below wantBelow are restored (the data positions, when k is given).
    bool Prepare(const ReedSolomonCodec& codec, int n, const std::vector<int>& missing, int wantBelow = 256);
    // column: n symbols (missing ones ignored); writes the wanted missing symbols into column.
    void Apply(uint8_t* column) const;
    const std::vector<int>& Missing() const { return m_missing; }

   private:
    int m_n = 0;
    std::vector<int> m_missing;
    std::vector<int> m_present;
    std::vector<int> m_wanted;  // indexes into m_missing
    std::vector<uint8_t> m_weights;  // missing x present
  };

  // Convenience for one column: restores the missing symbols of an n-symbol codeword in place.
  bool DecodeErasures(uint8_t* codeword, int n, const std::vector<int>& missing) const;

 private:
  int m_r;
  std::vector<uint8_t> m_generator;  // g_0 .. g_{r-1} (g_r = 1)
};
