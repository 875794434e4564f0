/*
 * Converts between Windows bitmap files and QImage, and finds bitmap files whose names may differ
 * in case from the path asked for. Decoding checks the headers, then the palette, then the extent
 * of the pixel rows, and only then reads pixels, so each later step relies on the checks before
 * it. ReadBmpFile and WriteBmpFile add file access around DecodeBmp and EncodeBmp. ResolveSkinPath
 * cleans up a path and searches two folders with FindUnder.
 */
#include "ui_bmp.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "paths.h"
#include "ui_test_support.h"

namespace {

// Bitmap fields are little-endian and may lie at unaligned addresses, so they are put together
// byte by byte: 0x36 0x01 reads as 0x0136. The caller makes sure the bytes exist.
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Wr16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(x & 0xFF); v.push_back(x >> 8); }
void Wr32(std::vector<uint8_t>& v, uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF); }

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
// Keeps the size arithmetic small: the widest 32-bit row is 32768 * 4 = 131072 bytes.
constexpr uint32_t kMaxDimension = 32768;

// Fills whichever outputs the caller passed and returns the null image, so every failed check can
// be a single return.
QImage Fail(std::string* error, BmpFault* fault, BmpFault kind, const char* why) {
  if (error) *error = why;
  if (fault) *fault = kind;
  return QImage();
}

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// While empty, the application's own folder is used.
std::string g_programFolderForTest;

std::string ProgramFolder() {
  if (!g_programFolderForTest.empty()) return g_programFolderForTest;
  return GetAppDir();
}

// Finds rel (components separated by '/') under base, matching each missing component
// case-insensitively. "" when not found.
std::string FindUnder(const std::string& base, const std::string& rel) {
  std::string cur = base;
  size_t pos = 0;
  while (pos <= rel.size()) {
    size_t next = rel.find('/', pos);
    std::string comp = rel.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    // One past the end finishes the loop after the last component; stopping at rel.size() would
    // run one more round with an empty component.
    pos = next == std::string::npos ? rel.size() + 1 : next + 1;
    if (comp.empty() || comp == ".") continue;
    std::string prefix = cur.empty() ? "" : (cur.back() == '/' ? cur : cur + "/");
    std::string direct = prefix + comp;
    // An exact name wins over one that differs only in case, and saves reading the directory.
    if (comp != ".." && Exists(direct)) { cur = direct; continue; }
    // A parent step is taken as written and not looked up by name; a wrong one shows up in the
    // checks that follow.
    if (comp == "..") { cur = direct; continue; }
    // An empty cur means the current folder, which opendir needs spelled as ".".
    DIR* d = opendir(cur.empty() ? "." : cur.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
      // The first match in directory order is taken and the search never comes back to try
      // another, so with both "Skin" and "SKIN" present a request for "skin" may get either.
      if (strcasecmp(e->d_name, comp.c_str()) == 0) { found = e->d_name; break; }
    }
    closedir(d);
    if (found.empty()) return "";
    cur = prefix + found;
  }
  // Only something that is not a directory counts as found; a path that names a folder gives "".
  return Exists(cur) && !IsDir(cur) ? cur : "";
}

}  // namespace

QImage DecodeBmp(const uint8_t* data, size_t size, std::string* error, BmpFault* fault) {
  if (fault) *fault = BmpFault::None;
  if (!data || size < kFileHeaderSize + kInfoHeaderSize)
    return Fail(error, fault, BmpFault::TooShort, "file shorter than the bitmap headers");
  if (data[0] != 'B' || data[1] != 'M') return Fail(error, fault, BmpFault::NotBitmap, "not a bitmap file");
  uint32_t offBits = Rd32(data + 10);
  const uint8_t* ih = data + kFileHeaderSize;
  uint32_t headerSize = Rd32(ih);
  // Longer info headers are accepted and their extra fields ignored; the palette is looked for
  // after the full headerSize.
  if (headerSize < kInfoHeaderSize || kFileHeaderSize + headerSize > size)
    return Fail(error, fault, BmpFault::BadHeader, "bad info header size");
  int32_t width = static_cast<int32_t>(Rd32(ih + 4));
  int32_t height = static_cast<int32_t>(Rd32(ih + 8));
  uint16_t planes = Rd16(ih + 12);
  uint16_t bpp = Rd16(ih + 14);
  uint32_t compression = Rd32(ih + 16);
  uint32_t clrUsed = Rd32(ih + 32);
  if (planes != 1) return Fail(error, fault, BmpFault::Unsupported, "planes is not 1");
  if (compression != 0) return Fail(error, fault, BmpFault::Unsupported, "compressed bitmaps are not supported");
  if (bpp != 8 && bpp != 24 && bpp != 32) return Fail(error, fault, BmpFault::Unsupported, "unsupported bit depth");
  bool topDown = height < 0;
  uint32_t w = static_cast<uint32_t>(width);
  // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32 bits. A
  // negative height means the first row in the file is the top one.
  uint32_t h = topDown ? static_cast<uint32_t>(-static_cast<int64_t>(height)) : static_cast<uint32_t>(height);
  if (width <= 0 || h == 0 || w > kMaxDimension || h > kMaxDimension)
    return Fail(error, fault, BmpFault::BadDimensions, "bad dimensions");

  std::vector<uint32_t> palette;
  if (bpp == 8) {
    // Zero colours used stands for the full 256 of an 8-bit bitmap.
    uint32_t count = clrUsed ? clrUsed : 256;
    if (count > 256) return Fail(error, fault, BmpFault::Unsupported, "palette too large");
    size_t palOff = kFileHeaderSize + headerSize;
    if (palOff + static_cast<size_t>(count) * 4 > size)
      return Fail(error, fault, BmpFault::Truncated, "truncated palette");
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* q = data + palOff + i * 4;
      // Entries are stored as blue, green, red and an unused byte, which is replaced by full
      // opacity.
      palette.push_back(0xFF000000u | (static_cast<uint32_t>(q[2]) << 16) | (static_cast<uint32_t>(q[1]) << 8) | q[0]);
    }
  }
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes for 15 of data.
  size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  // The offset is compared first, so that size - offBits cannot wrap around to a huge number.
  if (offBits > size || stride * h > size - offBits)
    return Fail(error, fault, BmpFault::Truncated, "truncated pixel data");

  QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
  for (uint32_t row = 0; row < h; ++row) {
    // In a bottom-up file of 3 rows, file row 0 goes to image row 2 and file row 2 to image row 0.
    uint32_t y = topDown ? row : h - 1 - row;
    const uint8_t* src = data + offBits + stride * row;
    auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(static_cast<int>(y)));
    for (uint32_t x = 0; x < w; ++x) {
      if (bpp == 8) {
        uint8_t idx = src[x];
        // A pixel may index past a short palette; it becomes opaque black instead of reading
        // beyond the vector.
        dst[x] = idx < palette.size() ? palette[idx] : 0xFF000000u;
      } else {
        const uint8_t* p = src + x * (bpp / 8);
        // The fourth byte of a 32-bit pixel is ignored, so the image is always opaque.
        dst[x] = 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
      }
    }
  }
  return img;
}

QImage ReadBmpFile(const std::string& path, std::string* error, BmpFault* fault) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Saved at once, since building the message may change errno, and put back for callers that
    // read it after the return.
    const int reason = errno;
    Fail(error, fault, BmpFault::CannotOpen, "cannot open file");
    if (error) *error += std::string(": ") + std::strerror(reason);
    errno = reason;
    return QImage();
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeBmp(bytes.data(), bytes.size(), error, fault);
}

std::vector<uint8_t> EncodeBmp(const QImage& source, int bitsPerPixel) {
  // Any value other than 32 writes 24 bits.
  int bpp = bitsPerPixel == 32 ? 32 : 24;
  // One known pixel layout lets the loop below take the colours out by shifting, whatever format
  // came in.
  QImage img = source.convertToFormat(QImage::Format_RGB32);
  uint32_t w = static_cast<uint32_t>(img.width()), h = static_cast<uint32_t>(img.height());
  uint32_t stride = ((w * static_cast<uint32_t>(bpp) + 31) / 32) * 4;
  uint32_t imageSize = stride * h;
  std::vector<uint8_t> v;
  v.reserve(kFileHeaderSize + kInfoHeaderSize + imageSize);
  v.push_back('B');
  v.push_back('M');
  // The whole file size: a 5 x 2 image at 24 bits has a stride of 16 and 32 bytes of pixels, so 54
  // + 32 = 86.
  Wr32(v, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize) + imageSize);
  Wr16(v, 0);
  Wr16(v, 0);
  Wr32(v, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize));
  Wr32(v, kInfoHeaderSize);
  Wr32(v, w);
  Wr32(v, h);  // positive: bottom-up
  Wr16(v, 1);
  Wr16(v, static_cast<uint16_t>(bpp));
  Wr32(v, 0);  // BI_RGB
  Wr32(v, imageSize);
  Wr32(v, 3780);  // 96 DPI in pixels per metre
  Wr32(v, 3780);
  Wr32(v, 0);
  Wr32(v, 0);
  for (uint32_t row = 0; row < h; ++row) {
    // The last image row is written first, to match the positive height in the header.
    const auto* src = reinterpret_cast<const uint32_t*>(img.constScanLine(static_cast<int>(h - 1 - row)));
    size_t start = v.size();
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t p = src[x];
      v.push_back(p & 0xFF);
      v.push_back((p >> 8) & 0xFF);
      v.push_back((p >> 16) & 0xFF);
      if (bpp == 32) v.push_back(0xFF);
    }
    while (v.size() - start < stride) v.push_back(0);
  }
  return v;
}

bool WriteBmpFile(const std::string& path, const QImage& image, int bitsPerPixel) {
  std::vector<uint8_t> bytes = EncodeBmp(image, bitsPerPixel);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void SetProgramFolderForTest(const std::string& folder) { g_programFolderForTest = folder; }

std::string ResolveSkinPath(const char* path) {
  if (!path || !*path) return "";
  std::string rel(path);
  for (char& c : rel) if (c == '\\') c = '/';
  size_t start = rel.find_first_not_of('/');
  // A path made only of separators names nothing.
  if (start == std::string::npos) return "";
  rel = rel.substr(start);
  // The empty base makes the search relative to the current folder, which therefore takes
  // precedence over the program's folder.
  std::string found = FindUnder("", rel);
  if (!found.empty()) return found;
  return FindUnder(ProgramFolder(), rel);
}
