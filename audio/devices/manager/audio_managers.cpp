/*
 * Implements the two device managers on top of the shared base, each holding one CDeviceDirection
 * for capture and one for playback. A start checks the access string, stops what was running,
 * installs the callbacks and only then opens the stream, since its periods call back into the
 * manager. A stop goes the other way, ending the stream before the callbacks are cleared.
 * CMMAudioManager creates a direction for each start and asks the system for devices on every
 * query, while CDSAudioManager keeps its directions and device lists for its whole life.
 */
#include "audio_managers.h"

#include "log_writer.h"

// The do/while makes the macro a single statement, usable in an unbraced if. Arguments are not
// evaluated when there is no log.
#define MGR_LOG(level, ...) \
  do {                      \
    if (m_log) m_log->Log(level, __VA_ARGS__); \
  } while (0)

// ---- mode 0

CMMAudioManager::CMMAudioManager(int rate, IPcmSystem* system, MixerFactory mixers, CLogWriter* log)
    : CAudioManagerBase(rate, system, std::move(mixers), log) {}

// The streams must end here, while the whole manager still exists, because their periods call into
// it. Inside a destructor these calls resolve to this class's own versions.
CMMAudioManager::~CMMAudioManager() {
  StopCapture();
  StopPlay();
}

// The list is fetched anew on each call, so a count and a later name lookup can see different
// lists if devices change in between.
int CMMAudioManager::GetCapDevicesCount() { return int(m_system->Devices(PcmDirection::Capture).size()); }
int CMMAudioManager::GetPlayDevicesCount() { return int(m_system->Devices(PcmDirection::Playback).size()); }
int CMMAudioManager::GetCapDeviceName(uint32_t index, char* buffer, uint32_t size) {
  return CopyName(m_system->Devices(PcmDirection::Capture), index, buffer, size);
}
int CMMAudioManager::GetPlayDeviceName(uint32_t index, char* buffer, uint32_t size) {
  return CopyName(m_system->Devices(PcmDirection::Playback), index, buffer, size);
}

int CMMAudioManager::StartCapture(int device, void* user, AudioDataCallback callback, const char* access) {
  // Checked before anything is touched: a wrong or null string leaves a running capture as it was.
  if (!AccessMatches(access, kSndioCaptureAccess)) {
    MGR_LOG(1, "<CMMAudioManager::StartCapture>,szID Error\n");
    return 0;
  }
  if (m_capture) StopCapture();
  InstallCapture(device, user, callback);
  m_capture = std::make_unique<CDeviceDirection>(this, m_system, m_log, PcmDirection::Capture);
  // Set on each start because the direction is new and knows nothing of the manager's timeout.
  m_capture->SetStopTimeout(m_stopTimeoutMs);
  std::string error;
  if (!m_capture->Start(device, kDeviceRate, kCapturePeriods, &error)) {
    MGR_LOG(1, "<CMMAudioManager::StartCapture>,Start Capture failed,DeviceID=%d (%s)\n", device, error.c_str());
    m_capture.reset();
    // The callbacks went in before the start, so a failed start has to take them out again.
    ClearCapture();
    return 0;
  }
  return 1;
}

void CMMAudioManager::StopCapture() {
  if (m_capture) {
    m_capture->Stop();
    m_capture.reset();
  }
  // Called even when no direction exists, so the callbacks are cleared in either case.
  CAudioManagerBase::StopCapture();
}

int CMMAudioManager::StartPlay(int device, void* user, AudioDataCallback callback, const char* access) {
  if (!AccessMatches(access, kSndioPlayAccess)) {
    MGR_LOG(1, "<CMMAudioManager::StartPlay>,szID Error\n");
    return 0;
  }
  if (m_play) StopPlay();
  InstallPlay(user, callback);
  m_play = std::make_unique<CDeviceDirection>(this, m_system, m_log, PcmDirection::Playback);
  m_play->SetStopTimeout(m_stopTimeoutMs);
  std::string error;
  if (!m_play->Start(device, kDeviceRate, kPlayPeriods, &error)) {
    MGR_LOG(1, "<CMMAudioManager::StartPlay>,Start player failed,nDeviceID = %d (%s)\n", device, error.c_str());
    m_play.reset();
    ClearPlay();
    return 0;
  }
  // The front end learns of the playback device only after it has opened, whereas InstallCapture
  // passes on the capture device before the start.
  m_proc.SetPlayDevice(device);
  return 1;
}

void CMMAudioManager::StopPlay() {
  if (m_play) {
    m_play->Stop();
    m_play.reset();
  }
  CAudioManagerBase::StopPlay();
}

// ---- other modes

namespace {
// Names are cleared rather than removed so that the later entries keep their device index. Twelve
// devices give the first ten; a name of 255 characters stays and one of 256 becomes empty.
std::vector<std::string> DeviceList(IPcmSystem* system, PcmDirection d) {
  std::vector<std::string> names = system->Devices(d);
  if (names.size() > CDSAudioManager::kMaxDevices) names.resize(CDSAudioManager::kMaxDevices);
  for (std::string& n : names)
    if (n.size() > 255) n.clear();  // a description that does not fit leaves the entry unnamed
  return names;
}
}  // namespace

// The lists are declared before the directions and so are built first. The base is complete by
// then, so the directions can be given `this`.
CDSAudioManager::CDSAudioManager(int rate, IPcmSystem* system, MixerFactory mixers, CLogWriter* log)
    : CAudioManagerBase(rate, system, std::move(mixers), log),
      m_captureList(DeviceList(system, PcmDirection::Capture)),
      m_playList(DeviceList(system, PcmDirection::Playback)),
      m_capture(this, system, log, PcmDirection::Capture),
      m_play(this, system, log, PcmDirection::Playback) {}

CDSAudioManager::~CDSAudioManager() {
  StopPlay();
  StopCapture();
}

int CDSAudioManager::GetCapDeviceName(uint32_t index, char* buffer, uint32_t size) {
  return CopyName(m_captureList, index, buffer, size);
}
int CDSAudioManager::GetPlayDeviceName(uint32_t index, char* buffer, uint32_t size) {
  return CopyName(m_playList, index, buffer, size);
}

int CDSAudioManager::StartCapture(int device, void* user, AudioDataCallback callback, const char* access) {
  if (!AccessMatches(access, kSndioCaptureAccess)) {
    MGR_LOG(1, "<CDSAudioManager::StartCapture>,szID Error!\n");
    return 0;
  }
  // Needs no test for a running stream, as the direction is a member and always exists.
  StopCapture();
  InstallCapture(device, user, callback);
  m_capture.SetStopTimeout(m_stopTimeoutMs);
  std::string error;
  // An index outside the list opens the default device.
  const int index = device >= 0 && size_t(device) < m_captureList.size() ? device : -1;
  // The card runs at the library's rate. At 16000 Hz Start creates no converters and each
  // 320-frame period is copied straight into a frame.
  if (!m_capture.Start(index, m_format.nSamplesPerSec, kPeriods, &error)) {
    MGR_LOG(1, "<CDSAudioManager::StartCapture>,device did not open (%s)\n", error.c_str());
    ClearCapture();
    return 0;
  }
  return 1;
}

void CDSAudioManager::StopCapture() {
  m_capture.Stop();
  CAudioManagerBase::StopCapture();
}

int CDSAudioManager::StartPlay(int device, void* user, AudioDataCallback callback, const char* access) {
  if (!AccessMatches(access, kSndioPlayAccess)) {
    MGR_LOG(1, "<CDSAudioManager::StartPlay>,szID Error\n");
    return 0;
  }
  StopPlay();
  InstallPlay(user, callback);
  m_play.SetStopTimeout(m_stopTimeoutMs);
  std::string error;
  // With two devices listed, 0 and 1 are used as given, while 2 or -1 becomes -1.
  const int index = device >= 0 && size_t(device) < m_playList.size() ? device : -1;
  if (!m_play.Start(index, m_format.nSamplesPerSec, kPeriods, &error)) {
    MGR_LOG(1, "<CDSAudioManager::StartPlay>,device did not open (%s)\n", error.c_str());
    ClearPlay();
    return 0;
  }
  // The front end gets the caller's number, not the adjusted index, so it can be one outside the
  // list.
  m_proc.SetPlayDevice(device);
  return 1;
}

void CDSAudioManager::StopPlay() {
  m_play.Stop();
  CAudioManagerBase::StopPlay();
}
