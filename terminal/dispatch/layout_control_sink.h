// What the server event dispatcher needs of the room layout: who sends the layout, and applying a
// received one.
#pragma once
#include <span>

#include "win32_types.h"

class ILayoutControl {
 public:
  virtual ~ILayoutControl() = default;
  virtual void EnableLayoutMaster() = 0;
  virtual void DisableLayoutMaster() = 0;
  // The record bytes of CMD_LAYOUT as received (any count; the layout decides what it takes).
  virtual void ApplyLayout(std::span<const BYTE> record) = 0;
};
