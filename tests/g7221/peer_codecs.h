// Round trips through the peer codecs the G.722.1 quality is reported beside (Speex wideband at its
// default 28 kbit/s, AMR-WB mode 8 at 23.85 kbit/s), and the segmental SNR used for all of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<int16_t> SpeexWidebandRoundTrip(const std::vector<int16_t>& pcm);
std::vector<int16_t> AmrWbMode8RoundTrip(const std::vector<int16_t>& pcm);

// Segmental SNR in dB over 20 ms segments whose reference level is above `floorRms`, after aligning
// `decoded` to `reference` by the delay (0..1000 samples) that gives the smallest error.
double SegmentalSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded,
                    double floorRms = 100.0, int* delayOut = nullptr);
double RmsOf(const std::vector<int16_t>& pcm, size_t begin = 0, size_t end = SIZE_MAX);
