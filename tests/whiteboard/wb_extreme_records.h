// Whiteboard records whose coordinates lie at the ends of the 32-bit range, for the tests and the
// fuzz seeds: the line, polyline, move and handle move members have sent, and every other kind's
// extremes, each case as page records on one page's sub-page 0.
#pragma once
#include <string>
#include <vector>

#include "wb_geometry.h"
#include "win32_types.h"

struct WBExtremeCase {
  const char* name;
  std::string records;  // page records on the page, back to back
  bool repaints;        // the shown sub-page changes where it can be seen
  WBPoint covered;      // a point of the page (page units) that the repaint covers, when it repaints
};

// The cases, in an order in which they can be applied one after the other to a page of at least
// 500 x 500 with one sub-page, shown at 100 % and scrolled to its top-left corner; the last two
// change the zoom (to 400 %, then 25 %). Each object has an id of its own.
std::vector<WBExtremeCase> WBExtremeRecordCases(DWORD pageId);
