// The upgrade archive (ZIP, read with libzip): every entry is checked before anything is written,
// then extracted into a staging folder and verified (size and CRC). A refused entry is named in
// the error text.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct UnpackLimits {
  uint64_t maxEntries = 10000;
  uint64_t maxEntrySize = 1ull << 31;  // declared and actual uncompressed bytes of one entry
  uint64_t maxTotalSize = 4ull << 30;  // declared uncompressed bytes of all entries
};

struct PlannedEntry {
  uint64_t index = 0;                   // libzip's index
  std::string name;                     // as shown (UTF-8)
  std::vector<std::string> components;  // normalised path below the program folder
  std::string path;                     // components joined with '/'
  bool directory = false;
  uint64_t size = 0;   // declared uncompressed size
  uint32_t crc = 0;
  int unixMode = -1;   // (mode & 0755) from Unix attributes, -1 when the archive gives none
};

// Splits an entry name on '/' and '\' and checks it: refused are empty names, absolute ones, a
// drive prefix ("C:"), any ".." component and control characters. "." and empty components drop
// out; a trailing separator marks a folder. Names without the UTF-8 flag that are not UTF-8 are
// read as CP936. False with the reason in why.
bool NormaliseEntryName(std::string_view raw, bool utf8Flag, std::string& name, std::vector<std::string>& components,
                        bool& directory, std::string& why);

class CUpgradeArchive {
 public:
  CUpgradeArchive() = default;
  ~CUpgradeArchive();
  CUpgradeArchive(const CUpgradeArchive&) = delete;
  CUpgradeArchive& operator=(const CUpgradeArchive&) = delete;

  // Opens the archive from a descriptor (read from offset 0) or from bytes the caller keeps;
  // false with libzip's text in error.
  bool OpenFd(int fd, std::string& error);
  bool OpenBuffer(const void* data, size_t length, std::string& error);
  // Checks every entry (names, kinds, limits) and, with programFolder >= 0, what lies at their
  // places in the program folder; builds the plan. False names the refused entry.
  bool Check(int programFolder, const UnpackLimits& limits, std::string& error);
  // Extracts every planned entry into the staging folder with its mode; an entry that gives more
  // bytes than declared, fewer, or another CRC fails.
  bool Extract(int stagingFolder, int programFolder, const UnpackLimits& limits, const std::atomic<bool>& cancel,
               std::string& error);
  const std::vector<PlannedEntry>& Entries() const { return m_entries; }

 private:
  bool Opened(void* archive, int code, std::string& error);
  void* m_archive = nullptr;  // zip_t
  std::vector<PlannedEntry> m_entries;
};
