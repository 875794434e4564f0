// Fuzz entry over the meeting record file reader: a file read back from disk (written into the
// entry's temporary folder) is opened, its index chains walked, every stream's chunks loaded and
// split into records, layout commands parsed and the embedded files read, as smrdump does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "smr_reader.h"
#include "smr_seeds.h"

namespace {

// Consumes the bytes read so the reads cannot be left out.
volatile uint32_t g_sum;

}  // namespace

std::vector<std::string> FuzzSeeds() { return smr_seeds::Files(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzTempFolder() + "input.smr";
  if (!FuzzWriteFile(path, data, size)) return 0;
  CSmrReader::GetTotalTime(path);
  CSmrReader reader;
  if (reader.Open(path, false) && reader.ReadChunkIndex()) {
    reader.MeetingName();
    reader.CreationText();
    for (uint32_t kind = smr::kAudio; kind <= smr::kChat; ++kind) {
      for (const auto& chunk : reader.StreamChunks(kind)) {
        std::vector<uint8_t> bytes;
        if (!reader.LoadChunk(chunk, bytes)) break;
        std::vector<SmrRecord> records;
        const bool whole = CSmrReader::ParseRecords(bytes.data(), bytes.size(), records);
        for (const auto& r : records) {
          // The player hands every body on whole: all of it must lie inside the chunk.
          uint32_t sum = 0;
          for (uint32_t i = 0; i < r.length; ++i) sum += r.body[i];
          g_sum = sum;
          if (kind == smr::kCommand) smr::ParseRecCommand(r.body, r.length);
        }
        if (!whole) break;
      }
    }
    for (const auto& e : reader.FileEntries()) {
      std::vector<uint8_t> bytes;
      reader.ReadEmbeddedFile(e.a, e.b, bytes);
    }
  }
  reader.Close();
  ::unlink(path.c_str());
  return 0;
}
