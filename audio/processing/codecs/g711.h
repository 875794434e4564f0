// ITU-T G.711 A-law and u-law companding of 16-bit linear PCM (segment tables after the
// Recommendation: eight segments of sixteen steps, A-law with even-bit inversion 0x55, u-law
// with bias 0x84 and all bits inverted).
#pragma once
#include <cstdint>

uint8_t LinearToAlaw(int16_t linear);
int16_t AlawToLinear(uint8_t code);
uint8_t LinearToUlaw(int16_t linear);
int16_t UlawToLinear(uint8_t code);
