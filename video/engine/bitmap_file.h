// Still pictures: one picture saved as a Windows .bmp file (rows bottom first, padded to 4 bytes).
#pragma once
#include "video_types.h"

inline constexpr size_t kBitmapFileHeaderBytes = 14;
static_assert(2 + 4 + 2 + 2 + 4 == kBitmapFileHeaderBytes);

// topFirst: the picture's rows run top row first (they are then reversed into the file). The
// picture is contiguous in the layout `format` names; uncompressed RGB of 16, 24 and 32 bits is
// written as it is, anything else readable (planar or packed YUV, 5:6:5 RGB with masks) is
// converted to 24-bit RGB first. 1 when written, 0 when the file cannot be created or the format
// is not one it can write.
int WriteBitmapFile(int topFirst, const BYTE* pixels, const VIDEO_BITMAP_FORMAT& format, const char* path);
