// Fuzz entry over a downloaded upgrade archive: libzip opens it from memory, every entry is
// checked (names, kinds, sizes) and the accepted ones are unpacked into a staging folder of the
// entry's temporary folder, as selfupdate does before its commit.
#include <sys/stat.h>
#include <zip.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "upgrade_archive.h"
#include "upgrade_fs.h"

namespace {

// unixMode holds the file type bits as well as the permissions, so a seed can be a folder or a
// symbolic link; store false leaves the default compression.
struct SeedEntry {
  std::string name;
  std::string data;
  unsigned unixMode;
  bool store;
};

std::string MakeZip(const std::vector<SeedEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over the source and zip_close drops its reference; this extra one keeps the
  // written bytes readable afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const SeedEntry& e : entries) {
    // With the last argument 0 libzip neither copies nor frees the data, which it reads only in
    // zip_close, so entries must stay alive until then.
    zip_source_t* data = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // A failed add leaves the source with the caller.
      zip_source_free(data);
      continue;
    }
    // Unix keeps the mode in the upper 16 bits: S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
    if (e.store) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  zip_close(archive);
  std::string bytes;
  zip_stat_t st;
  // If either call fails, the seed is an empty string.
  if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
    bytes.resize(st.size);
    zip_source_read(buffer, bytes.data(), st.size);
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  return {MakeZip({{"confdesk", "terminal", S_IFREG | 0755, true}, {"skin/bg.bmp", std::string(300, 'B'), S_IFREG | 0644, false}}),
          MakeZip({{"sub/", "", S_IFDIR | 0755, true}, {"sub\\f.txt", "text", S_IFREG | 0644, true}}),
          MakeZip({{"\xc9\xfd\xbc\xb6.txt", "cp936", S_IFREG | 0644, false}, {"link", "target", S_IFLNK | 0777, true}})};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  CUpgradeArchive archive;
  std::string error;
  UnpackLimits limits;
  // Four entries at the 1 MiB limit already make up the 4 MiB total.
  limits.maxEntries = 64;
  limits.maxEntrySize = 1 << 20;
  limits.maxTotalSize = 4 << 20;
  if (!archive.OpenBuffer(bytes.data(), bytes.size(), error)) return 0;
  CUniqueFd program = OpenFolder(FuzzTempFolder());
  if (!program.IsOpen() || !archive.Check(program.Get(), limits, error)) return 0;
  // Clears what an earlier input may have left, so each run starts without a stage folder.
  RemoveTree(program.Get(), "stage");
  std::vector<std::string> stage{"stage"};
  CUniqueFd staging = OpenFolderChain(program.Get(), stage, true, nullptr, error);
  if (!staging.IsOpen()) return 0;
  std::atomic<bool> cancel{false};
  // The result is ignored, so the stage folder is removed after a failed extraction too.
  archive.Extract(staging.Get(), program.Get(), limits, cancel, error);
  RemoveTree(program.Get(), "stage");
  return 0;
}
