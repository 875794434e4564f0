/*
 * Answers the camera bar's questions from the session globals, holding no copy of them.
 */
#include "camera_bar_host.h"

#include "command_manager.h"
#include "login_info.h"
#include "terminal_config.h"

DWORD CSessionCameraBarHost::GetOwnUserId() { return g_LoginInfo.ownUserId; }

BOOL CSessionCameraBarHost::SendCameraControl(DWORD targetUserId, const BYTE* data, DWORD n) {
  return g_CommandManager.SendCameraControl(targetUserId, data, n);
}

// Built afresh on each call, so changed settings show up at the next one; libraryFolder stays
// empty, which selects the program's folder.
CameraBarSettings CSessionCameraBarHost::GetCameraSettings() {
  CameraBarSettings s;
  s.cameraType = g_Settings.CameraType;
  s.port = static_cast<DWORD>(g_Settings.VideoControlPort);
  s.baud = static_cast<DWORD>(g_Settings.VideoControlBaud);
  s.options.captureDevice = static_cast<DWORD>(g_Settings.VideoCaptureDev);
  s.options.devicePattern = g_Settings.VideoControlDevice;
  s.options.log = m_log;
  return s;
}
