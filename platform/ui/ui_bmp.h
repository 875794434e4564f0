// Our own Windows bitmap file reader and writer (BI_RGB only: 24- and 32-bit, 8-bit with palette,
// bottom-up and top-down), and the one resolver every skin and bitmap load goes through.
#pragma once
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "afx.h"

// Why a bitmap file gave no image, for callers that tell the user in their own words.
enum class BmpFault {
  None,
  CannotOpen,     // the file does not open (errno holds the reason when ReadBmpFile returns)
  TooShort,       // shorter than the two headers
  NotBitmap,      // no "BM" at its start
  BadHeader,      // an info header size that does not fit
  Unsupported,    // planes, compression or bit depth this reader does not take
  BadDimensions,  // width or height zero, negative or too large
  Truncated,      // the palette or the pixel rows run past the end
};

// Decodes a bitmap file held in memory. A truncated or malformed file, or one this reader does not
// support, gives a null image, a reason in *error (English, for logs) and the kind in *fault.
QImage DecodeBmp(const uint8_t* data, size_t size, std::string* error = nullptr, BmpFault* fault = nullptr);
QImage ReadBmpFile(const std::string& path, std::string* error = nullptr, BmpFault* fault = nullptr);
// Encodes 24-bit (bitsPerPixel 24) or 32-bit BI_RGB, bottom-up, rows padded to 4 bytes.
std::vector<uint8_t> EncodeBmp(const QImage& image, int bitsPerPixel = 24);
bool WriteBmpFile(const std::string& path, const QImage& image, int bitsPerPixel = 24);

// Resolves a relative bitmap path the way skins are looked up: '\' becomes '/', leading separators
// are dropped so the path stays relative; tried under the current folder, then the program's
// folder; in each, a component that does not exist is matched case-insensitively. Returns the
// path found, or "" when none exists.
std::string ResolveSkinPath(const char* path);
