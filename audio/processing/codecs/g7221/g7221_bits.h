// Bit packing of a G.722.1 frame: most significant bit first into 16-bit words.
#pragma once
#include <cstdint>

namespace g7221 {

class FrameBitWriter {
 public:
  FrameBitWriter(int16_t* words, int totalBits) : m_words(words), m_total(totalBits) {}
  // Appends the low `count` bits of `value` (count 0..32), dropping whatever passes the frame's end.
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1u);
  }
  void PutBit(uint32_t bit) {
    if (m_pos >= m_total) return;
    const int word = m_pos >> 4;
    const int shift = 15 - (m_pos & 15);
    uint16_t w = static_cast<uint16_t>(m_words[word]);
    w = static_cast<uint16_t>((w & ~(1u << shift)) | (bit << shift));
    m_words[word] = static_cast<int16_t>(w);
    ++m_pos;
  }
  // Sets every bit not yet written to 1.
  void FillWithOnes() {
    while (m_pos < m_total) PutBit(1);
  }
  int Position() const { return m_pos; }

 private:
  int16_t* m_words;
  int m_total;
  int m_pos = 0;
};

class FrameBitReader {
 public:
  FrameBitReader(const int16_t* words, int totalBits) : m_words(words), m_total(totalBits) {}
  // Reads past the frame's end give 1 bits (the fill value), never memory beyond the frame.
  int GetBit() {
    if (m_pos >= m_total) {
      ++m_pos;
      return 1;
    }
    const uint16_t w = static_cast<uint16_t>(m_words[m_pos >> 4]);
    const int bit = (w >> (15 - (m_pos & 15))) & 1;
    ++m_pos;
    return bit;
  }
  uint32_t Get(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 1) | static_cast<uint32_t>(GetBit());
    return v;
  }

 private:
  const int16_t* m_words;
  int m_total;
  int m_pos = 0;
};

}  // namespace g7221
