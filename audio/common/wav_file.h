// Reading and writing 16-bit PCM WAV files (RIFF, little endian, field by field) for the audio
// tools and tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WavData {
  uint32_t rate = 16000;
  uint16_t channels = 1;
  std::vector<int16_t> samples;  // interleaved
};

// False with a message in error when the file cannot be read or is not 16-bit PCM.
bool ReadWav(const std::string& path, WavData& out, std::string* error = nullptr);
bool WriteWav(const std::string& path, const WavData& data);
