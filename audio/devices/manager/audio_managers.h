// The two device managers: mode 0 (the waveIn/waveOut design: a 48 kHz card, converted to and
// from 16 kHz frames) and the other modes (the DirectSound design: the card at the library's rate
// with device lists taken at construction). Both keep 20 ms periods and size the card's buffer
// for latency: a few periods each way, enough to play without underruns on a loaded machine. Each
// period queued for playback is 20 ms more before the far end is heard, so none is added beyond.
#pragma once
#include <string>
#include <vector>

#include "audio_manager_base.h"

class CMMAudioManager final : public CAudioManagerBase {
 public:
  CMMAudioManager(int rate, IPcmSystem* system, MixerFactory mixers, CLogWriter* log);
  ~CMMAudioManager() override;
  int GetCapDevicesCount() override;
  int GetCapDeviceName(uint32_t index, char* buffer, uint32_t size) override;
  int GetPlayDevicesCount() override;
  int GetPlayDeviceName(uint32_t index, char* buffer, uint32_t size) override;
  int StartCapture(int device, void* user, AudioDataCallback callback, const char* access) override;
  void StopCapture() override;
  int StartPlay(int device, void* user, AudioDataCallback callback, const char* access) override;
  void StopPlay() override;
  bool CaptureRunning() const { return m_capture && m_capture->IsRunning(); }
  bool PlayRunning() const { return m_play && m_play->IsRunning(); }

  static constexpr unsigned kDeviceRate = 48000;
  static constexpr unsigned kCapturePeriods = 3;
  static constexpr unsigned kPlayPeriods = 3;

 private:
  std::unique_ptr<CDeviceDirection> m_capture, m_play;
};

class CDSAudioManager final : public CAudioManagerBase {
 public:
  CDSAudioManager(int rate, IPcmSystem* system, MixerFactory mixers, CLogWriter* log);
  ~CDSAudioManager() override;
  int GetCapDevicesCount() override { return int(m_captureList.size()); }
  int GetCapDeviceName(uint32_t index, char* buffer, uint32_t size) override;
  int GetPlayDevicesCount() override { return int(m_playList.size()); }
  int GetPlayDeviceName(uint32_t index, char* buffer, uint32_t size) override;
  int StartCapture(int device, void* user, AudioDataCallback callback, const char* access) override;
  void StopCapture() override;
  int StartPlay(int device, void* user, AudioDataCallback callback, const char* access) override;
  void StopPlay() override;

  static constexpr size_t kMaxDevices = 10;
  static constexpr unsigned kPeriods = 3;

 private:
  std::vector<std::string> m_captureList, m_playList;
  CDeviceDirection m_capture, m_play;
};
