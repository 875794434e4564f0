// What a fuzz entry provides, and helpers entries share.
//
// An entry is one function over (data, size) that hands the bytes to one parser of outside input
// the way the program does: a received message, a file read back, a setting. It returns 0.
// Built with fuzz_main.cpp it is a seeded mutation driver; built with clang's -fsanitize=fuzzer it
// is a libFuzzer target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Optional: valid inputs made by this system's own writers. The driver mutates them with the
// corpus files, and `--write-seeds DIR` stores them as the entry's seed corpus.
std::vector<std::string> FuzzSeeds();

// A private folder for entries whose parser unpacks files, made on first use and removed with
// its contents when the process exits. Ends with '/'.
const std::string& FuzzTempFolder();

// Writes the bytes to a file (created 0600, or emptied first); false when it cannot.
bool FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size);

// Bytes as a std::string (seeds are kept as strings).
inline std::string FuzzBytes(const void* data, size_t size) {
  return std::string(static_cast<const char*>(data), size);
}
