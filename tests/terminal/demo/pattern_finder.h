// Finds the camera's test pattern in a screenshot: every picture of it (stretched to any size, as
// the video wall and the local video box show it) by its band of colour bars, and the frame number
// from the barcode above the bars.
#pragma once
#include <QImage>
#include <cstdint>
#include <vector>

struct PatternPicture {
  int left = 0, right = 0;        // the picture's columns [left, right)
  int barsTop = 0, barsBottom = 0;  // rows where its colour bars were found
  uint32_t frame = 0;              // the frame number of its barcode
};

// The pictures whose bars and barcode could both be read, left to right and top to bottom.
std::vector<PatternPicture> FindPatternPictures(const QImage& shot);
