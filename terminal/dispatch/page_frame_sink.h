// What the server event dispatcher needs of the two shared page frames: the document pages and
// the web browsing.
#pragma once
#include <cstddef>
#include <span>

#include "win32_types.h"

class ISharedPageFrame {
 public:
  virtual ~ISharedPageFrame() = default;
  // Applies the frame's records at the start of `records`; returns the bytes they took (0 when the
  // first one is not the frame's or is short).
  virtual size_t OnReceiveRecords(std::span<const BYTE> records) = 0;
  // This terminal may (TRUE) or may no longer (FALSE) steer the shared pages.
  virtual void EnableControl(BOOL enable) = 0;
};
