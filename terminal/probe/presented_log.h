// What the terminal's video layers presented, for the probe's "presented" request: each picture's
// moment (monotonic clock, microseconds, taken in the layer's present hook on the presenting
// thread), its window and target, and the grey values of one row a sixteenth down the picture,
// where the test pattern's barcode runs, so that the asker can read the pattern's frame number.
// Recording starts with the first request and keeps the last 4096 pictures; each request takes
// what was recorded since the one before.
#pragma once
#include <QJsonArray>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "afx_geometry.h"
#include "win32_types.h"

class CPresentedLog {
 public:
  ~CPresentedLog();
  // Installs the present hook on the first call; the records since the last call, oldest first:
  // {"us", "layer", "class" (the window's C++ class), "target" [l, t, r, b], "width", "row" (base64
  // of `width` grey bytes)}. Call on the UI thread.
  QJsonArray Take();

 private:
  struct Record {
    int64_t us = 0;
    uint32_t layer = 0;
    HWND hwnd = nullptr;
    RECT target = {0, 0, 0, 0};
    std::vector<uint8_t> row;
  };
  std::mutex m_lock;  // guards m_records
  std::deque<Record> m_records;
  bool m_hooked = false;
};
