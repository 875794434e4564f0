// What the server event dispatcher needs of the whiteboard frame.
#pragma once
#include <cstddef>
#include <span>

#include "win32_types.h"

class IBoardFrame {
 public:
  virtual ~IBoardFrame() = default;
  // Applies the page records at the start of `records`, back to back; returns the bytes they took
  // (0 when the first one is short or unknown).
  virtual size_t OnReceiveRecords(std::span<const BYTE> records) = 0;
  virtual void EnableDrawing(BOOL enable) = 0;
  // Another member asked for the shown sub-page: send its page record to the room.
  virtual void SendCurrentSubPage() = 0;
};
