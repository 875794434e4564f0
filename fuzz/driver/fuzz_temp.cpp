// The per-process temporary folder of fuzz entries, and writing an input into a file there.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz_entry.h"

namespace {

// A function-local static builds the folder on the first request and its destructor deletes the
// tree at normal exit, so callers just append file names to the returned path.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "confdesk-fuzz.XXXXXX").string();
    // If creation fails, path stays empty and the destructor removes nothing.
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

bool FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0 && ok) {
    const ssize_t n = ::write(fd, data, size);
    // A short write loops for the remainder; zero or an error returns false and leaves a partial
    // file.
    ok = n > 0;
    if (ok) {
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}
