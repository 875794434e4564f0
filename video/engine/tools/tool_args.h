// Small command-line helpers shared by the vidcore tools.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color_converter.h"
#include "command_line.h"

// Both numbers must be read and be above zero. w and h may be changed even on false, so use them
// only after true.
inline bool ParseSize(const char* text, int& w, int& h) { return text && std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0; }

// Compares without regard to case and takes YUY2 as a second name for YUYV. No match gives
// Unknown.
inline PixelLayout ParseLayout(const std::string& name) {
  const PixelLayout all[] = {PixelLayout::I420,   PixelLayout::YV12,   PixelLayout::YUYV,  PixelLayout::UYVY, PixelLayout::YVYU,
                             PixelLayout::RGB555, PixelLayout::RGB565, PixelLayout::BGR24, PixelLayout::RGB32};
  for (PixelLayout l : all)
    if (strcasecmp(name.c_str(), PixelLayoutName(l)) == 0) return l;
  if (strcasecmp(name.c_str(), "YUY2") == 0) return PixelLayout::YUYV;
  return PixelLayout::Unknown;
}
