// A private temporary folder for fuzz targets that unpack files, made once per process.
#pragma once
#include <stdlib.h>

#include <string>

inline const std::string& FuzzTempFolder(const char* name) {
  static const std::string folder = [name] {
    std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
    return mkdtemp(pattern.data()) ? pattern + "/" : std::string("/tmp/");
  }();
  return folder;
}
