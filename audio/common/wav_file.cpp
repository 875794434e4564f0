/*
 * Converts between WAV files and samples in memory, going through a byte vector that holds the
 * whole file. The reader walks the chunks in file order, needs the format chunk before the data
 * chunk and stops at the first data chunk. The writer emits a fixed 44-byte header followed by the
 * samples.
 */
#include "wav_file.h"

#include "byte_order.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

namespace {

uint32_t U32(const uint8_t* p) { return GetU32(p); }
uint16_t U16(const uint8_t* p) { return GetU16(p); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  // Shifting writes the lowest byte first whatever the byte order of the host.
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ReadWav(const std::string& path, WavData& out, std::string* error) {
  // Closes the file on every return path; the deleter is not called for a null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return Fail(error, "cannot open file");
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  // The length test comes first, so the comparisons stay inside the vector.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF WAVE file");
  size_t pos = 12;
  bool haveFormat = false;
  while (pos + 8 <= bytes.size()) {
    const uint32_t size = U32(&bytes[pos + 4]);
    const size_t body = pos + 8;
    // The loop condition guarantees body <= bytes.size(), so this subtraction cannot wrap.
    if (size > bytes.size() - body) {
      // A data chunk cut short keeps what is there; any other short chunk is an error.
      if (std::memcmp(&bytes[pos], "data", 4) != 0) return Fail(error, "chunk runs past the end of the file");
    }
    const size_t avail = std::min<size_t>(size, bytes.size() - body);
    if (std::memcmp(&bytes[pos], "fmt ", 4) == 0) {
      if (avail < 16) return Fail(error, "format chunk too short");
      const uint16_t tag = U16(&bytes[body]);
      // Stored before the format is checked, so a failed call may already have changed out.
      out.channels = U16(&bytes[body + 2]);
      out.rate = U32(&bytes[body + 4]);
      const uint16_t bits = U16(&bytes[body + 14]);
      // 0xFFFE is the extensible format tag; like plain PCM it is accepted only with 16 bits per
      // sample.
      if ((tag != 1 && tag != 0xFFFE) || bits != 16 || out.channels == 0) return Fail(error, "not 16-bit PCM");
      haveFormat = true;
    } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
      if (!haveFormat) return Fail(error, "data before format");
      // An odd last byte is dropped: 7 bytes give 3 samples.
      out.samples.resize(avail / 2);
      for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = static_cast<int16_t>(U16(&bytes[body + 2 * i]));
      return true;
    }
    // Chunks are padded to even length: a 5-byte body at 20 puts the next header at 26.
    pos = body + avail + (avail & 1);
  }
  return Fail(error, "no data chunk");
}

bool WriteWav(const std::string& path, const WavData& data) {
  std::vector<uint8_t> v;
  const uint32_t dataBytes = static_cast<uint32_t>(data.samples.size() * 2);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  // The 36 bytes are "WAVE" (4), the format chunk (8 + 16) and the data chunk's header (8); the
  // RIFF header's own 8 bytes do not count.
  Put32(v, 36 + dataBytes);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(v, 16);
  Put16(v, 1);
  Put16(v, data.channels);
  Put32(v, data.rate);
  // Bytes per second: 16000 Hz mono gives 32000.
  Put32(v, data.rate * data.channels * 2);
  Put16(v, static_cast<uint16_t>(data.channels * 2));
  Put16(v, 16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  Put32(v, dataBytes);
  for (int16_t s : data.samples) Put16(v, static_cast<uint16_t>(s));
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return false;
  return std::fwrite(v.data(), 1, v.size(), f.get()) == v.size();
}
