// resample_wav in.wav out.wav --to 16000|48000: converts a mono 16-bit WAV with CResampler.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "program_usage.h"
#include "resampler.h"
#include "wav_file.h"

// Reads the whole input, converts it in a single resampler call and writes the result. The filter
// is built from the ratio of output to input rate, and its p and q then decide how many samples go
// in and come out.
constexpr const char* kUsage =
    "usage: resample_wav in.wav out.wav --to 16000|48000\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {"--help", "--to"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  if (argc != 5 || std::strcmp(argv[3], "--to") != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const long to = std::strtol(argv[4], nullptr, 10);
  if (to != 16000 && to != 48000) {
    std::fprintf(stderr, "resample_wav: --to must be 16000 or 48000\n");
    return 2;
  }
  WavData in;
  std::string error;
  if (!ReadWav(argv[1], in, &error)) {
    std::fprintf(stderr, "resample_wav: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // A zero rate has to be refused here because the ratio below divides by it.
  if (in.channels != 1 || in.rate == 0) {
    std::fprintf(stderr, "resample_wav: only mono input is converted\n");
    return 1;
  }
  auto r = CResampler::Create(static_cast<double>(to) / in.rate, 1);
  if (!r) {
    std::fprintf(stderr, "resample_wav: cannot build a filter for %u -> %ld\n", in.rate, to);
    return 1;
  }
  // Whole groups of q inputs only; a tail shorter than a group is left out.
  const size_t groups = in.samples.size() / r->GetQ();
  // Each group of q inputs gives p outputs, so both buffer sizes follow from the group count. With
  // p/q = 1/3, 100 samples make 33 groups: 99 go in and 33 come out.
  const uint32_t inCount = static_cast<uint32_t>(groups * r->GetQ());
  WavData out;
  out.rate = static_cast<uint32_t>(to);
  out.samples.resize(groups * r->GetP());
  // Input shorter than one group skips the call and still produces a WAV without samples;
  // otherwise a return of 0 means failure.
  if (inCount > 0 && r->do_resample(in.samples.data(), inCount, out.samples.data(), static_cast<int>(out.samples.size())) == 0) {
    std::fprintf(stderr, "resample_wav: conversion failed\n");
    return 1;
  }
  if (!WriteWav(argv[2], out)) {
    std::fprintf(stderr, "resample_wav: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%u Hz -> %ld Hz (p/q = %d/%d, half-length %d): %zu -> %zu samples\n", in.rate, to, r->GetP(), r->GetQ(),
              r->GetHalfLength(), static_cast<size_t>(inCount), out.samples.size());
  return 0;
}
