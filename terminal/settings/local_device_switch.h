// The chairman's camera switch (CMD_SELECT_VIDEO_DEVICE) as the server event dispatcher asks for
// it (ILocalDevices), over the two settings dialogs: the switch is CDlgVideoConfig::SelectDevice,
// the flags are the dialogs' last start results.
#pragma once
#include "local_devices_sink.h"

class CDlgAudioConfig;
class CDlgVideoConfig;

class CLocalDeviceSwitch final : public ILocalDevices {
 public:
  CLocalDeviceSwitch(CDlgVideoConfig& video, CDlgAudioConfig& audio) : m_video(video), m_audio(audio) {}
  BOOL SwitchCaptureDevice(int index) override;
  BYTE HasVideo() override;
  BYTE HasAudio() override;
  BYTE VideoDeviceCount() override;

 private:
  CDlgVideoConfig& m_video;
  CDlgAudioConfig& m_audio;
};
