// Small command-line helpers shared by the vidcore tools.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color_converter.h"

inline bool ParseSize(const char* text, int& w, int& h) { return text && std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0; }

inline PixelLayout ParseLayout(const std::string& name) {
  const PixelLayout all[] = {PixelLayout::I420,   PixelLayout::YV12,   PixelLayout::YUYV,  PixelLayout::UYVY, PixelLayout::YVYU,
                             PixelLayout::RGB555, PixelLayout::RGB565, PixelLayout::BGR24, PixelLayout::RGB32};
  for (PixelLayout l : all)
    if (strcasecmp(name.c_str(), PixelLayoutName(l)) == 0) return l;
  if (strcasecmp(name.c_str(), "YUY2") == 0) return PixelLayout::YUYV;
  return PixelLayout::Unknown;
}

// Value of "--name value" in argv, or null.
inline const char* FindOption(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}
inline bool HasFlag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}
