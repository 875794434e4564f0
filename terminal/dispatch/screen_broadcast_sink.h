// What the server event dispatcher needs of the screen-broadcast pane.
#pragma once
#include "win32_types.h"

class IScreenBroadcast {
 public:
  virtual ~IScreenBroadcast() = default;
  virtual void StartReceive() = 0;
  virtual void StopReceive() = 0;
  // This terminal broadcasts its own screen.
  virtual BOOL IsBroadcasting() = 0;
  virtual void StopBroadcast() = 0;
};
