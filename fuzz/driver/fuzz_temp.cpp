// The per-process temporary folder of fuzz entries.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fuzz_entry.h"

namespace {

struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "confdesk-fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern + "/";
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& FuzzTempFolder() {
  static const TempFolder folder;
  return folder.path;
}
