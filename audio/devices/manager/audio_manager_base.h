// Base of the two device managers: the PCM format and frame size for the library's rate, the
// caller's callbacks, the echo-cancel front end and the manager lock, and the two entries through
// which every device hands in a captured frame and asks for the next frame to play.
#pragma once
#include <memory>

#include "aud_proc.h"
#include "critical_section.h"
#include "pcm_device.h"
#include "wave_format.h"
#include "worker_thread.h"

class CLogWriter;

// The fixed access strings the starts compare with the caller's (24 and 30 characters).
extern const char kSndioCaptureAccess[];
extern const char kSndioPlayAccess[];

class CAudioManagerBase : public CWorkerThread {
 public:
  // `system` provides the devices (not owned); `mixers` the mixer lines (ALSA's when empty).
  CAudioManagerBase(int rate, IPcmSystem* system, MixerFactory mixers, CLogWriter* log);
  ~CAudioManagerBase() override;

  virtual int GetCapDevicesCount() = 0;
  virtual int GetCapDeviceName(uint32_t index, char* buffer, uint32_t size) = 0;
  virtual int GetPlayDevicesCount() = 0;
  virtual int GetPlayDeviceName(uint32_t index, char* buffer, uint32_t size) = 0;
  virtual int StartCapture(int device, void* user, AudioDataCallback callback, const char* access) = 0;
  virtual void StopCapture();
  virtual int StartPlay(int device, void* user, AudioDataCallback callback, const char* access) = 0;
  virtual void StopPlay();
  virtual void GetPlayFormat(WAVEFORMATEX* out);
  virtual void SetAEC(int on);
  virtual void HandleCapAudioData(CAudioFrame** frame);
  virtual int ReadData(CAudioFrame** frame);
  void SetVolumeControl(int on);

  static int AudioCapCallBack(void* manager, CAudioFrame** frame);
  static int AudioReadCallBack(void* manager, CAudioFrame** frame);

  bool IsReady() const { return m_ready; }
  int FrameBytes() const { return m_frameBytes; }
  CAudProc& Front() { return m_proc; }
  // Tests shorten the bound on a device stop.
  void SetStopTimeout(int ms) { m_stopTimeoutMs = ms; }

 protected:
  // The callbacks go in before any device thread starts.
  void InstallCapture(int device, void* user, AudioDataCallback callback);
  void InstallPlay(void* user, AudioDataCallback callback);
  // After the device thread of the direction has ended: no callback of it runs from now on.
  void ClearCapture();
  void ClearPlay();
  static bool AccessMatches(const char* given, const char* expected);
  int CopyName(const std::vector<std::string>& names, uint32_t index, char* buffer, uint32_t size);

  IPcmSystem* m_system;
  CLogWriter* m_log;
  WAVEFORMATEX m_format{};
  WAVEFORMATEX m_captureFormat{};
  int m_frameBytes = 640;
  void* m_captureUser = nullptr;
  AudioDataCallback m_captureCallback = nullptr;
  void* m_playUser = nullptr;
  AudioDataCallback m_playCallback = nullptr;
  CAudProc m_proc;
  CRITICAL_SECTION m_lock;
  bool m_ready = false;
  int m_stopTimeoutMs = 1000;
};

// One direction of a manager: a PCM stream and the frame record it exchanges with the manager.
// `deviceRate` is the card's rate; frames are converted to and from the manager's 16000 Hz.
class CDeviceDirection {
 public:
  CDeviceDirection(CAudioManagerBase* manager, IPcmSystem* system, CLogWriter* log, PcmDirection direction);
  ~CDeviceDirection();
  bool Start(int device, unsigned deviceRate, unsigned periods, std::string* error);
  void Stop();
  bool IsRunning() const { return m_stream.IsRunning(); }
  void SetStopTimeout(int ms) { m_stream.SetStopTimeout(ms); }

 private:
  void OnPeriod(short* period, unsigned frames);

  CAudioManagerBase* m_manager;
  CLogWriter* m_log;
  PcmDirection m_direction;
  CPcmStream m_stream;
  CAudioFrame* m_frame = nullptr;
  int m_sequence = 0;
  unsigned m_deviceRate = 16000;
  std::unique_ptr<class CResampler> m_down, m_up;
};
