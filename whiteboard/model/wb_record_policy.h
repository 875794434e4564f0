// What the terminal accepts of received page records: the checks the headless page set and the
// whiteboard frame share. A record that fails one is skipped with one log line.
#pragma once
#include <cstdint>

#include "wb_records.h"

// Page sides 1..32767 in both directions and 1..255 sub-pages (a page record carries its
// sub-page count, and a view operation its sub-page index, in one byte).
inline constexpr int kMaxReceivedPageSide = 32767;
inline constexpr int kWBMaxSubPages = 255;
bool WBAcceptNewPage(const WBNewPageInfo& info);

// The pages the whiteboard holds at a time. A meeting shows a handful (the holder of data control
// replaces its pages as it opens new ones); a new page announced beyond this many is not made, so
// what a sender announces never costs more than this many pages, their windows and downloads.
inline constexpr int kWBMaxPages = 32;
// Logs, once for a run of records, how many new pages were not made for want of room.
void WBLogPagesRefused(int refused, int held);

// A zoom of 0 (fit the page width) or numerator / denominator within 25 % .. 400 %; never a
// denominator of 0.
bool WBAcceptZoom(uint16_t numerator, uint16_t denominator);
