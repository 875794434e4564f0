// What the camera bar needs of the terminal around it: the own user id, the command channel's
// camera-control request, the camera settings and the log. The terminal implements it over its
// session and settings (CSessionCameraBarHost); tests give the bar a fake.
#pragma once
#include "camera_types.h"
#include "win32_types.h"

struct CameraBarSettings {
  int cameraType = 0;      // "CameraType"
  DWORD port = 1;          // "VideoControlPort"
  DWORD baud = 9600;       // "VideoControlBaud"
  CameraControlOptions options;  // "VideoCaptureDev", "VideoControlDevice", the log
};

class ICameraBarHost {
 public:
  virtual ~ICameraBarHost() = default;
  virtual DWORD GetOwnUserId() = 0;
  // CMD_CAMERA_CONTROL to the conference server: n command bytes for the target member.
  virtual BOOL SendCameraControl(DWORD targetUserId, const BYTE* data, DWORD n) = 0;
  virtual CameraBarSettings GetCameraSettings() = 0;
  virtual CLogWriter* GetLog() = 0;  // may be null
};

// The host over the session globals: g_LoginInfo, g_CommandManager and g_Settings.
class CSessionCameraBarHost final : public ICameraBarHost {
 public:
  explicit CSessionCameraBarHost(CLogWriter* log = nullptr) : m_log(log) {}
  DWORD GetOwnUserId() override;
  BOOL SendCameraControl(DWORD targetUserId, const BYTE* data, DWORD n) override;
  CameraBarSettings GetCameraSettings() override;
  CLogWriter* GetLog() override { return m_log; }

 private:
  CLogWriter* m_log;  // not owned
};
