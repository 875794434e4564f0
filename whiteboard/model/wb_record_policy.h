// What the terminal accepts of received page records: the checks the headless page set and the
// whiteboard frame share. A record that fails one is skipped with one log line.
#pragma once
#include <cstdint>

#include "wb_records.h"

// Page sides 1..32767 in both directions and 1..255 sub-pages.
inline constexpr int kMaxReceivedPageSide = 32767;
bool WBAcceptNewPage(const WBNewPageInfo& info);

// A zoom of 0 (fit the page width) or numerator / denominator within 25 % .. 400 %; never a
// denominator of 0.
bool WBAcceptZoom(uint16_t numerator, uint16_t denominator);
