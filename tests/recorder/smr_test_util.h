// Shared pieces of the record file tests: the golden file, file helpers and a writer with fixed clocks.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "byte_order.h"
#include "rec_file_writer.h"
#include "test_fixtures.h"

inline std::vector<uint8_t> LoadGolden() {
  std::ifstream in(SMR_GOLDEN);
  std::string line;
  std::vector<uint8_t> out;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "length") {
      out.assign(std::stoul(value), 0);
      continue;
    }
    const size_t at = std::stoul(key);
    for (size_t i = 0; i + 1 < value.size(); i += 2) out.at(at + i / 2) = static_cast<uint8_t>(std::stoul(value.substr(i, 2), nullptr, 16));
  }
  return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string s = ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// The chunk of the golden file: one layout record "add video 7" at 40 ms.
inline std::vector<uint8_t> GoldenChunk() {
  std::vector<uint8_t> c(13);
  PutU32(c.data(), 40);
  PutU32(c.data() + 4, 5);
  c[8] = 1;
  PutU32(c.data() + 9, 7);
  return c;
}
