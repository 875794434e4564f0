// g7221 enc|dec --rate 24000|32000 in out
// enc: 16 kHz mono 16-bit PCM (WAV, or headerless) in, G.722.1 frames out (little-endian words).
// dec: frames in, PCM out (a WAV file when the output name ends in ".wav", else headerless).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program_usage.h"
#include "g7221_decoder.h"
#include "g7221_encoder.h"
#include "wav_file.h"

namespace {

// Chunks of 64 KiB are appended until fread returns 0, so the size need not be known beforehand.
// An empty file succeeds with an empty vector; after a read error, out keeps the bytes read so
// far.
bool ReadRawFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end and on an error, so the stream's error flag decides, and it
  // must be asked before fclose.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "cannot read " + path;
  return ok;
}

bool WriteRawFile(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // Empty data skips fwrite, as data() may then be null; the file is still created, with length 0.
  bool ok = f && (data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size());
  // Buffered bytes may reach the disk only at the close, so a failing fclose counts as a failed
  // write.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace

namespace {

int Usage(FILE* out = stderr) {
  std::fprintf(out, "usage: g7221 enc|dec --rate 24000|32000 in out\n");
  return 2;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  // The length test comes first because s.size() - n would wrap for a shorter string. Case counts,
  // so ".WAV" does not match ".wav".
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int Encode(int rate, const std::string& in, const std::string& out) {
  std::string error;
  std::vector<int16_t> pcm;
  std::vector<uint8_t> raw;
  if (!ReadRawFile(in, raw, error)) {
    std::fprintf(stderr, "g7221: %s\n", error.c_str());
    return 1;
  }
  // The content picks the format, not the file name; ReadWav is then given the path, not these
  // bytes.
  if (raw.size() >= 4 && std::memcmp(raw.data(), "RIFF", 4) == 0) {
    WavData wav;
    if (!ReadWav(in, wav, &error)) {
      std::fprintf(stderr, "g7221: %s\n", error.c_str());
      return 1;
    }
    if (wav.rate != 16000 || wav.channels != 1) {
      std::fprintf(stderr, "g7221: %s must be 16000 Hz mono (it is %d Hz, %d channels)\n", in.c_str(),
                   static_cast<int>(wav.rate), static_cast<int>(wav.channels));
      return 1;
    }
    pcm = std::move(wav.samples);
  } else {
    // Halving drops an odd last byte: 5 bytes give 2 samples.
    pcm.resize(raw.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
  }
  // Rounds up to whole frames: 700 samples give 1019 / 320 = 3 frames, so 960 samples, while 640
  // stay 640.
  pcm.resize((pcm.size() + 319) / 320 * 320, 0);  // the last partial frame is padded with silence
  G7221Encoder encoder(rate);
  std::vector<uint8_t> coded;
  short words[60];
  for (size_t pos = 0; pos < pcm.size(); pos += 320) {
    // Both counts are passed by reference and overwritten with the frame's real sizes. They must
    // be set again for each frame: Encode refuses a word capacity below 60, so the 30 or 40 left
    // by the previous call would fail.
    int samples = 320;
    int count = 60;
    if (!encoder.Encode(&pcm[pos], words, samples, count)) {
      std::fprintf(stderr, "g7221: encoding failed\n");
      return 1;
    }
    for (int i = 0; i < count; ++i) {
      coded.push_back(static_cast<uint8_t>(words[i] & 0xFF));
      coded.push_back(static_cast<uint8_t>((words[i] >> 8) & 0xFF));
    }
  }
  if (!WriteRawFile(out, coded, error)) {
    std::fprintf(stderr, "g7221: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu frames, %zu bytes\n", pcm.size() / 320, coded.size());
  return 0;
}

int Decode(int rate, const std::string& in, const std::string& out) {
  std::string error;
  std::vector<uint8_t> coded;
  if (!ReadRawFile(in, coded, error)) {
    std::fprintf(stderr, "g7221: %s\n", error.c_str());
    return 1;
  }
  G7221Decoder decoder(rate);
  // main admits only the two rates the decoder accepts; for another rate WordsPerFrame is 0 and
  // the modulo below would divide by zero.
  const size_t frameBytes = static_cast<size_t>(decoder.WordsPerFrame()) * 2;
  if (coded.size() % frameBytes != 0)
    std::fprintf(stderr, "g7221: %zu trailing bytes ignored\n", coded.size() % frameBytes);
  WavData wav;
  short words[40];
  short pcm[320];
  // Only whole frames are decoded: with 60-byte frames, 150 bytes give two, and the last 30 are
  // left.
  for (size_t pos = 0; pos + frameBytes <= coded.size(); pos += frameBytes) {
    for (size_t i = 0; i < frameBytes / 2; ++i)
      words[i] = static_cast<short>(coded[pos + 2 * i] | (coded[pos + 2 * i + 1] << 8));
    // Set anew for each call, as Decode overwrites both counts; the final 0 reports no frame
    // error.
    int count = static_cast<int>(frameBytes / 2);
    int samples = 320;
    if (!decoder.Decode(words, pcm, count, samples, 0)) {
      std::fprintf(stderr, "g7221: decoding failed\n");
      return 1;
    }
    wav.samples.insert(wav.samples.end(), pcm, pcm + samples);
  }
  bool ok;
  if (EndsWith(out, ".wav")) {
    ok = WriteWav(out, wav);
    if (!ok) error = "cannot write " + out;
  } else {
    std::vector<uint8_t> raw;
    for (int16_t s : wav.samples) {
      raw.push_back(static_cast<uint8_t>(s & 0xFF));
      raw.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    ok = WriteRawFile(out, raw, error);
  }
  if (!ok) {
    std::fprintf(stderr, "g7221: %s\n", error.c_str());
    return 1;
  }
  std::printf("%zu frames, %zu samples\n", wav.samples.size() / 320, wav.samples.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The comma discards Usage's 2, so requested help exits with 0.
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--help", "--rate"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (argc != 6 || std::strcmp(argv[2], "--rate") != 0) return Usage();
  const std::string mode = argv[1];
  const int rate = std::atoi(argv[3]);
  if (rate != 24000 && rate != 32000) {
    std::fprintf(stderr, "g7221: rate must be 24000 or 32000\n");
    return 2;
  }
  if (mode == "enc") return Encode(rate, argv[4], argv[5]);
  if (mode == "dec") return Decode(rate, argv[4], argv[5]);
  return Usage();
}
