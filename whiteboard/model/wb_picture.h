// Sizes of whiteboard background pictures. The files have no extension: an EMF page is known by
// its header record, anything else goes to the raster image reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include "wb_geometry.h"

// True when the bytes start with an EMF header record (type 1 with the " EMF" signature).
bool IsEmfHeader(const uint8_t* data, size_t size);

// The picture's size in pixels: EMF from the header's frame (HIMETRIC, at 96 pixels per inch),
// raster images from their pixel size. False when the file cannot be read or decoded.
bool ReadPictureSize(const char* path, WBSize& size);

// ---- drawing background pictures ----
// Pictures come from peers and files: the bytes, the decoded size and the vector conversion are
// all bounded, and a picture that cannot be drawn gives white.

class CDC;

inline constexpr size_t kMaxPictureBytes = size_t{64} << 20;
inline constexpr int kMaxPictureSide = 16384;
// Largest SVG text a vector picture may convert into.
inline constexpr size_t kMaxPictureSvgBytes = size_t{128} << 20;
// Largest target a picture is rendered into (pixels).
inline constexpr int64_t kMaxPictureTargetPixels = int64_t{100} << 20;

// Renders the picture (the content decides: an EMF page through libemf2svg and Qt SVG, a WMF
// through libwmf into SVG, anything else through Qt's image reader) stretched over width x
// height into `out` (RGB32, white underneath). On failure `out` is all white (or null when the
// target itself is refused), `reason` says why and the result is false.
bool RenderPicture(const uint8_t* data, size_t size, int width, int height, QImage& out, std::string& reason);

// Reads a picture file of at most kMaxPictureBytes; false with a reason otherwise.
bool ReadPictureFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason);

// Draws the picture file (or bytes, named `name` in the log) stretched over the rectangle at
// (x, y) of width x height. A picture that cannot be loaded draws white and logs one line
// "cannot load picture <path>: <reason>". False in that case.
bool DrawPicture(CDC* dc, const char* path, int x, int y, int width, int height);
bool DrawPictureBytes(CDC* dc, const uint8_t* data, size_t size, const char* name, int x, int y, int width,
                      int height);
