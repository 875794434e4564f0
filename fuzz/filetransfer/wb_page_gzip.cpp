// Fuzz entry over the compressed whiteboard pages fetched from the file server's HTTP side: the
// downloaded bytes are written into the entry's temporary folder and unpacked through the gzip
// decompressor, as the page receiver does before it renames the page onto its local file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_entry.h"
#include "gzip_file.h"

namespace {

// The largest unpacked page of one input: a few KiB of input may not make a long unpack.
constexpr uint64_t kMaxUnpacked = 1 << 20;


std::string ReadFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

// A page packed by the sender's compressor, read back from the temporary folder.
std::string PackedPage(const std::string& content) {
  const std::string page = FuzzTempFolder() + "page.bmp";
  const std::string packed = FuzzTempFolder() + "page.zip";
  std::string bytes;
  if (FuzzWriteFile(page, reinterpret_cast<const uint8_t*>(content.data()), content.size())) {
    try {
      CGzipCompressor(page.c_str()).Convert(packed.c_str());
      bytes = ReadFile(packed);
    } catch (const CZipException&) {
    }
  }
  ::unlink(page.c_str());
  ::unlink(packed.c_str());
  return bytes;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  std::string picture = "BM";
  for (int i = 0; i < 600; ++i) picture.push_back(static_cast<char>(i % 7 == 0 ? i : 0));
  // Two members in a row, as gzip -dc also accepts.
  return {PackedPage(picture), PackedPage(""), PackedPage("page") + PackedPage(std::string(3000, 'w'))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string download = FuzzTempFolder() + "download.zip";
  const std::string unpacked = FuzzTempFolder() + "page.bmp";
  if (FuzzWriteFile(download, data, size)) {
    try {
      CGzipDecompressor(download.c_str(), kMaxUnpacked).Convert(unpacked.c_str());
    } catch (const CZipException&) {
    }
  }
  ::unlink(download.c_str());
  ::unlink(unpacked.c_str());
  return 0;
}
