/*
 * Forwards camera switches and device queries to the two settings dialogs; an index must fit a
 * BYTE, so 256 is refused, not wrapped to 0.
 */
#include "local_device_switch.h"

#include "audio_config_dlg.h"
#include "video_config_dlg.h"

BOOL CLocalDeviceSwitch::SwitchCaptureDevice(int index) {
  if (index < 0 || index > 0xFF) return FALSE;
  return m_video.SelectDevice(static_cast<BYTE>(index));
}

BYTE CLocalDeviceSwitch::HasVideo() { return m_video.m_bCaptureOk ? 1 : 0; }
BYTE CLocalDeviceSwitch::HasAudio() { return m_audio.m_bAudioOk ? 1 : 0; }
BYTE CLocalDeviceSwitch::VideoDeviceCount() { return static_cast<BYTE>(m_video.GetDeviceCount()); }
