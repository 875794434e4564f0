// CAudioChannel: the audio path between the sound-card library and the processing library. Owns
// one processer and one source group. The exports that create, destroy or change the handles and
// the source-id list hold the manager lock; the device threads' paths take the handle lock
// shared and treat a missing processer or group as no payload or silence. No lock of this class
// is held while the sound-card library starts, stops or joins its threads.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "audio_libs.h"
#include "critical_section.h"
#include "log_writer.h"
#include "wave_format.h"

// (user value, manager, payload or PCM, length)
typedef void (*AudioCaptureCallback)(void* user, void* manager, const unsigned char* data, int length);
typedef void (*AudioPlayCallback)(void* user, void* manager, const unsigned char* data, int length);

// Each channel's lines: standard error unless a sink is set (the tool, the tests).
inline constexpr LogTag kAudioChannelLog{"sndlink", LOG_TO_DEBUGGER, 0, nullptr, LogStyle::Plain, false};

class CAudioChannel {
 public:
  using LogSink = CLogWriter::LineSink;

  static constexpr int kSendBufferSize = 4096;
  static constexpr int kPayloadOffset = 64;  // the processer writes 64 bytes in; the head goes before

  CAudioChannel();
  CAudioChannel(const CAudioChannel&) = delete;
  CAudioChannel& operator=(const CAudioChannel&) = delete;

  // The channel's virtual functions, in table order: WriteSource, destructor, ReadData, SendFrame.
  virtual int WriteSource(uint32_t sourceId, uint32_t sequence, const uint8_t* payload, int length);
  virtual ~CAudioChannel();
  virtual int ReadData(uint8_t* buffer, int length);
  virtual int SendFrame(uint8_t* payload, int length);

  // The libraries' tables; null until bound (every call then fails softly).
  void SetLibraries(const SndioApi* sndio, const SndworksApi* sndworks);
  const SndioApi* Sndio() const { return m_sndio; }
  const SndworksApi* Sndworks() const { return m_sndworks; }

  int Init(int kind, int sampleRate);
  int Release();
  int StartCapture(int device, const char* access);
  int StartPlay(int device, const char* access);
  int AddSource(uint32_t id);
  int DelSource(uint32_t id);
  int SourceIsExist(uint32_t id);
  int SetSourceVolume(uint32_t id, int volume);
  int GetSourceVolume(uint32_t id);
  int GetSourceEnergy(uint32_t id);
  int GetPlayEnergy();
  void GetPlayFormat(WAVEFORMATEX& out);
  void SetPlayCallback(void* user, AudioPlayCallback callback);
  void SetCapCallback(void* user, AudioCaptureCallback callback);
  int SetPlayLocal(int on);
  int ProcesserGetParam(int id, void* out);
  int ProcesserSetParam(int id, void* value);
  std::vector<uint32_t> SourceIds();
  uint32_t FrameCounter() const { return m_frameCounter.load(); }

  // The capture path: one PCM frame in, the payload processed, reported and sent.
  int CapturePath(short* samples, int length);
  // Entries given to sndio (user value = the channel).
  static int CaptureEntry(void* user, void* source, short* samples, int length);
  static int PlayEntry(void* user, void* source, short* samples, int length);

  void SetLogSink(LogSink sink);
  void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  // Writes into the group under the shared handle lock; 0 without a group.
  int WriteToGroup(uint32_t sourceId, uint32_t sequence, const uint8_t* payload, int length);

  CRITICAL_SECTION m_managerLock;              // the manager lock
  std::vector<uint32_t> m_ids;           // source ids added through AddSource
  std::atomic<int> m_playLocal{0};
  std::shared_mutex m_handleLock;        // exclusive only while replacing or destroying the handles
  void* m_group = nullptr;
  void* m_processer = nullptr;
  WAVEFORMATEX m_format;
  std::atomic<uint32_t> m_frameCounter{0};
  uint8_t m_sendBuffer[kSendBufferSize] = {};

  std::mutex m_callbackLock;  // play and capture callbacks; held while one runs
  AudioPlayCallback m_playCallback = nullptr;
  void* m_playUser = nullptr;
  AudioCaptureCallback m_capCallback = nullptr;
  void* m_capUser = nullptr;

  const SndioApi* m_sndio = nullptr;
  const SndworksApi* m_sndworks = nullptr;

  CLogWriter m_log{kAudioChannelLog};
};
