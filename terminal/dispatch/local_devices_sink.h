// What the server event dispatcher needs of the audio and video settings for the chairman's
// device switch.
#pragma once
#include "win32_types.h"

class ILocalDevices {
 public:
  virtual ~ILocalDevices() = default;
  // Switches capture to the video device; FALSE when refused (index not below the device count,
  // or the device already in use), and then nothing changed.
  virtual BOOL SwitchCaptureDevice(int index) = 0;
  virtual BYTE HasVideo() = 0;
  virtual BYTE HasAudio() = 0;
  virtual BYTE VideoDeviceCount() = 0;
};
