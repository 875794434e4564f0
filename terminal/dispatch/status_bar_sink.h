// What the server event dispatcher needs of the main window's status bar.
#pragma once
#include "win32_types.h"

class IStatusBar {
 public:
  virtual ~IStatusBar() = default;
  virtual void SetMemberCount(int count) = 0;
  virtual void SetMeetingMode(BYTE mode) = 0;
  virtual void SetRoomLocked(BOOL locked) = 0;
};
