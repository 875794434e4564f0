/*
 * Converts single samples to and from G.711 codes by arithmetic, keeping no state between calls.
 * The top set bit of the magnitude selects the segment, and four bits below it the step.
 */
#include "g711.h"

namespace {

// Index of the highest set bit (v > 0).
int TopBit(unsigned v) { return 31 - __builtin_clz(v); }

constexpr int kUlawBias = 0x84;

}  // namespace

uint8_t LinearToAlaw(int16_t sample) {
  int linear = sample;
  int mask;
  if (linear >= 0) {
    mask = 0x55 | 0x80;
  } else {
    mask = 0x55;
    // Maps -1 to 0 and -32768 to 32767, so the magnitude always fits 15 bits.
    linear = -linear - 1;
  }
  // OR with 0xFF keeps seg from going negative. Sample 1000 gives segment 2, step 15 and code
  // 0xFA, which decodes to 1008.
  const int seg = TopBit(static_cast<unsigned>(linear | 0xFF)) - 7;
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  const int shift = seg ? seg + 3 : 4;
  return static_cast<uint8_t>(((seg << 4) | ((linear >> shift) & 0x0F)) ^ mask);
}

int16_t AlawToLinear(uint8_t code) {
  const int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg) t = (t + 0x108) << (seg - 1);
  else t += 8;
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

uint8_t LinearToUlaw(int16_t sample) {
  int linear = sample;
  int mask;
  if (linear < 0) {
    linear = kUlawBias - linear;
    mask = 0x7F;
  } else {
    linear = kUlawBias + linear;
    mask = 0xFF;
  }
  const int seg = TopBit(static_cast<unsigned>(linear | 0xFF)) - 7;
  // Reached once the bias lifts the magnitude to 32768, so samples from 32636 up share code 0x80.
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  return static_cast<uint8_t>(((seg << 4) | ((linear >> (seg + 3)) & 0x0F)) ^ mask);
}

int16_t UlawToLinear(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  int t = (((u & 0x0F) << 3) + kUlawBias) << ((u & 0x70) >> 4);
  return static_cast<int16_t>((u & 0x80) ? (kUlawBias - t) : (t - kUlawBias));
}
