/*
 * Converts between stored video values and rows of the fixed lists.
 */
#include "settings_lists.h"


int ListedFrameRate(int frameRate) {
  const int row = PrefixRow(kFrameRateEntries, frameRate);
  // Matching is by leading digits: 2 finds "20", 25 finds "25", 7 finds nothing and gives 12.
  return std::stoi(kFrameRateEntries[row < 0 ? kDefaultFrameRateRow : row]);
}

int QualityOfRow(int row) {
  switch (row) {
    case 0: return 28;
    case 1: return 29;
    case 3: return 31;
    case 4: return 32;
    default: return 30;
  }
}

int RowOfQuality(int quality) {
  switch (quality) {
    case 28: return 0;
    case 29: return 1;
    case 31: return 3;
    case 32: return 4;
    default: return 2;
  }
}

