// Categorisation shared by the encoder and the decoder: from the region power indices and the bits
// left for the coefficients, a start category per region and the order in which 15 further steps
// move one region to the next coarser category.
#pragma once
#include "g7221_tables.h"

namespace g7221 {

struct Categorization {
  int categories[kRegions];            // category of each region at categorisation control 0
  int balances[kCategorizations - 1];  // region changed by each control step, in order
};

void Categorize(int availableBits, const int* powerIndex, Categorization& out);

}  // namespace g7221
