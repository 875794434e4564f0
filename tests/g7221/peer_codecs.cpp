/*
 * Runs 16 kHz speech through two other codecs, frame by frame, and measures how close a decoded
 * signal is to its reference. Both round trips keep one encoder and one decoder for the whole
 * signal, because the codecs carry state between frames, and drop a trailing part shorter than 320
 * samples. Their output keeps the codec's delay, which SegmentalSnr finds by search before it
 * compares segments. RmsOf gives the level over a range of samples.
 */
#include "peer_codecs.h"

#include <speex/speex.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>
}

std::vector<int16_t> SpeexWidebandRoundTrip(const std::vector<int16_t>& pcm) {
  void* enc = speex_encoder_init(&speex_wb_mode);
  void* dec = speex_decoder_init(&speex_wb_mode);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<int16_t> out;
  char buf[640];
  std::vector<int16_t> frame(320);
  for (size_t pos = 0; pos + 320 <= pcm.size(); pos += 320) {
    // The encoder takes a non-const pointer, so it gets a copy; the same buffer then receives the
    // decoded frame.
    std::copy(pcm.begin() + pos, pcm.begin() + pos + 320, frame.begin());
    // Without the reset each frame's bits would be appended to those of the frames before.
    speex_bits_reset(&bits);
    speex_encode_int(enc, frame.data(), &bits);
    const int n = speex_bits_write(&bits, buf, sizeof buf);
    speex_bits_read_from(&bits, buf, n);
    speex_decode_int(dec, &bits, frame.data());
    out.insert(out.end(), frame.begin(), frame.end());
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(enc);
  speex_decoder_destroy(dec);
  return out;
}

std::vector<int16_t> AmrWbMode8RoundTrip(const std::vector<int16_t>& pcm) {
  void* enc = E_IF_init();
  void* dec = D_IF_init();
  std::vector<int16_t> out;
  // Mode 8 gives 477 bits per 20 ms, which is 60 bytes when rounded up, plus one header byte: 61
  // in all.
  unsigned char buf[64];
  std::vector<int16_t> frame(320);
  for (size_t pos = 0; pos + 320 <= pcm.size(); pos += 320) {
    std::copy(pcm.begin() + pos, pcm.begin() + pos + 320, frame.begin());
    // The last argument keeps discontinuous transmission off, so pauses are coded at the full mode
    // too. The 0 passed to the decoder marks the frame as good.
    E_IF_encode(enc, 8, frame.data(), buf, 0);
    D_IF_decode(dec, buf, frame.data(), 0);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  E_IF_exit(enc);
  D_IF_exit(dec);
  return out;
}

double RmsOf(const std::vector<int16_t>& pcm, size_t begin, size_t end) {
  // Lets the default end of SIZE_MAX mean the whole signal. An empty range returns 0 before the
  // division.
  end = std::min(end, pcm.size());
  if (end <= begin) return 0.0;
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

double SegmentalSnr(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, double floorRms,
                    int* delayOut) {
  const size_t n = std::min(reference.size(), decoded.size());
  int bestDelay = 0;
  double bestError = -1.0;
  for (int d = 0; d <= 1000 && static_cast<size_t>(d) < n; ++d) {
    double e = 0.0;
    for (size_t i = 0; i + d < n; ++i) {
      const double diff = static_cast<double>(reference[i]) - decoded[i + d];
      e += diff * diff;
    }
    // The strict comparison keeps the smallest delay on a tie; -1 means no delay has been tried
    // yet.
    if (bestError < 0 || e < bestError) {
      bestError = e;
      bestDelay = d;
    }
  }
  if (delayOut) *delayOut = bestDelay;
  double total = 0.0;
  int segments = 0;
  // The shifted segment must fit as well: with n = 1000 and a delay of 320, segments start at 0
  // and 320, while 640 would need 1280 samples.
  for (size_t f = 0; f + 320 + bestDelay <= n; f += 320) {
    double s = 0.0;
    double e = 0.0;
    for (size_t i = f; i < f + 320; ++i) {
      s += static_cast<double>(reference[i]) * reference[i];
      const double diff = static_cast<double>(reference[i]) - decoded[i + bestDelay];
      e += diff * diff;
    }
    // `s` is a sum over 320 samples, so the floor is squared and scaled alike: 100 gives
    // 3,200,000. Pauses would otherwise pull the mean down.
    if (s < 320.0 * floorRms * floorRms) continue;
    // The lower limit of 1 on the error avoids dividing by zero. An exact copy at rms 1000 would
    // give about 85 dB and counts as 60, so single segments cannot dominate the mean.
    total += std::clamp(10.0 * std::log10(s / std::max(e, 1.0)), -10.0, 60.0);
    ++segments;
  }
  return segments ? total / segments : 0.0;
}
