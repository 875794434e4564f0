// Sizes of whiteboard background pictures. The files have no extension: an EMF page is known by
// its header record, anything else goes to the raster image reader.
#pragma once
#include <cstddef>
#include <cstdint>

#include "wb_geometry.h"

// True when the bytes start with an EMF header record (type 1 with the " EMF" signature).
bool IsEmfHeader(const uint8_t* data, size_t size);

// The picture's size in pixels: EMF from the header's frame (HIMETRIC, at 96 pixels per inch),
// raster images from their pixel size. False when the file cannot be read or decoded.
bool ReadPictureSize(const char* path, WBSize& size);
