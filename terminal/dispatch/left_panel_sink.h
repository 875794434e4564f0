// What the server event dispatcher needs of the left panel: the member rows and the button pairs
// that mirror the states the server reports.
#pragma once
#include "win32_types.h"

class ILeftPanel {
 public:
  virtual ~ILeftPanel() = default;
  virtual void AddMember(DWORD userId) = 0;
  virtual void RemoveMember(DWORD userId) = 0;
  virtual void RefreshMember(DWORD userId) = 0;
  // The own floor state: the floor buttons and the sending of captured audio (the panel holds the
  // microphone mute that decides it).
  virtual void SetFloorButtons(BYTE state) = 0;
  virtual void SetDataControlButtons(BYTE state) = 0;
  virtual void SetLockButtons(BOOL locked) = 0;
};
