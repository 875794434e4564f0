/*
 * Carries sound both ways between the device callbacks and the processing library. A captured
 * frame enters through CaptureEntry, is turned into a payload by CapturePath and leaves through
 * the virtual SendFrame; received payloads go into the group through WriteSource, and PlayEntry
 * pulls the result out through ReadData. Where both are needed, the manager lock is taken before
 * the handle lock, and keeping that order avoids a deadlock. SetLibraries comes first, then Init
 * to create the handles, then StartCapture and StartPlay.
 */
#include "audio_channel.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "latency_trace.h"
#include "scoped_lock.h"

CAudioChannel::CAudioChannel() : m_format(MakePcmFormat(16000)) {}

CAudioChannel::~CAudioChannel() {
  // Exclusive, so a device thread still inside a library call with one of these handles finishes
  // before the handle is destroyed.
  std::unique_lock<std::shared_mutex> hl(m_handleLock);
  if (m_sndworks != nullptr) {
    if (m_processer != nullptr) m_sndworks->ProcesserDestroy(m_processer);
    if (m_group != nullptr) m_sndworks->GroupDestroy(m_group);
  }
  m_processer = nullptr;
  m_group = nullptr;
}

// Only the pointers are kept, so both tables must outlive the channel. Bind them before Init and
// before streams start: the start calls and the device paths read these pointers without the
// manager lock.
void CAudioChannel::SetLibraries(const SndioApi* sndio, const SndworksApi* sndworks) {
  CScopedLock l(&m_managerLock);
  m_sndio = sndio;
  m_sndworks = sndworks;
}

void CAudioChannel::SetLogSink(LogSink sink) { m_log.SetSink(std::move(sink)); }

void CAudioChannel::LogLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_log.WriteV(format, args);
  va_end(args);
}

int CAudioChannel::Init(int kind, int sampleRate) {
  {
    CScopedLock l(&m_managerLock);
    // Another rate leaves m_format as it was, which is 16000 Hz on a new channel.
    if (sampleRate == 8000 || sampleRate == 16000 || sampleRate == 22050) m_format = MakePcmFormat(sampleRate);
    if (m_sndworks != nullptr) {
      std::unique_lock<std::shared_mutex> hl(m_handleLock);
      // An existing group is kept with its sources and is not created again until Release has
      // cleared it; the processer below is replaced on each Init so that it takes up the current
      // format.
      if (m_group == nullptr) {
        m_group = m_sndworks->GroupCreate(static_cast<int>(m_format.nSamplesPerSec));
        if (m_group != nullptr) m_sndworks->GroupEnableCalEnergy(m_group, 1);
      }
      if (m_processer != nullptr) m_sndworks->ProcesserDestroy(m_processer);
      m_processer = m_sndworks->ProcesserCreate(m_format);
    }
  }
  // sndio's device threads call back into this class while sndio starts and joins them: no lock
  // of ours may be held here.
  return m_sndio != nullptr ? m_sndio->Init(kind, sampleRate) : 0;
}

int CAudioChannel::Release() {
  {
    // This scope ends before sndio is called, because its Release may join device threads that are
    // waiting for the handle lock in ReadData or CapturePath.
    CScopedLock l(&m_managerLock);
    std::unique_lock<std::shared_mutex> hl(m_handleLock);
    if (m_sndworks != nullptr && m_group != nullptr) m_sndworks->GroupDestroy(m_group);
    m_group = nullptr;
  }
  return m_sndio != nullptr ? m_sndio->Release() : 0;
}

int CAudioChannel::StartCapture(int device, const char* access) {
  return m_sndio != nullptr ? m_sndio->StartCapture(device, this, &CAudioChannel::CaptureEntry, access) : 0;
}

int CAudioChannel::StartPlay(int device, const char* access) {
  return m_sndio != nullptr ? m_sndio->StartPlay(device, this, &CAudioChannel::PlayEntry, access) : 0;
}

int CAudioChannel::AddSource(uint32_t id) {
  CScopedLock l(&m_managerLock);
  // Duplicates are not filtered: an id added twice is listed twice, and DelSource takes out one
  // entry per call.
  m_ids.push_back(id);
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  return (m_sndworks != nullptr && m_group != nullptr) ? m_sndworks->GroupAddSource(m_group, id) : 0;
}

int CAudioChannel::DelSource(uint32_t id) {
  CScopedLock l(&m_managerLock);
  for (auto it = m_ids.begin(); it != m_ids.end(); ++it) {
    if (*it == id) {
      m_ids.erase(it);
      break;
    }
  }
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  return (m_sndworks != nullptr && m_group != nullptr) ? m_sndworks->GroupRemoveSource(m_group, id) : 0;
}

int CAudioChannel::SourceIsExist(uint32_t id) {
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  return (m_sndworks != nullptr && m_group != nullptr) ? m_sndworks->GroupSourceIsExist(m_group, id) : 0;
}

int CAudioChannel::SetSourceVolume(uint32_t id, int volume) {
  CScopedLock l(&m_managerLock);
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  if (m_sndworks != nullptr && m_group != nullptr) m_sndworks->GroupSetSourceVolume(m_group, id, volume);
  return 1;
}

int CAudioChannel::GetSourceVolume(uint32_t id) {
  CScopedLock l(&m_managerLock);
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  return (m_sndworks != nullptr && m_group != nullptr) ? m_sndworks->GroupGetSourceVolume(m_group, id) : 0;
}

int CAudioChannel::GetSourceEnergy(uint32_t id) {
  CScopedLock l(&m_managerLock);
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  return (m_sndworks != nullptr && m_group != nullptr) ? m_sndworks->GroupGetSourceEnergy(m_group, id) : 0;
}

int CAudioChannel::GetPlayEnergy() {
  CScopedLock l(&m_managerLock);
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  return (m_sndworks != nullptr && m_group != nullptr) ? m_sndworks->GroupGetEnergy(m_group) : 0;
}

void CAudioChannel::GetPlayFormat(WAVEFORMATEX& out) {
  CScopedLock l(&m_managerLock);
  out = m_format;
}

void CAudioChannel::SetPlayCallback(void* user, AudioPlayCallback callback) {
  CScopedLock l(&m_managerLock);
  // Waits for a running callback to return, so after this call the old user value is no longer
  // used. A callback must not set callbacks on its own channel: the mutex is not recursive and the
  // thread would block on itself.
  std::lock_guard<std::mutex> c(m_callbackLock);
  m_playUser = user;
  m_playCallback = callback;
}

void CAudioChannel::SetCapCallback(void* user, AudioCaptureCallback callback) {
  CScopedLock l(&m_managerLock);
  std::lock_guard<std::mutex> c(m_callbackLock);
  m_capUser = user;
  m_capCallback = callback;
}

// Source id 0 stands for the terminal's own sound: CapturePath writes its payloads under that id
// while the flag is set. It is not put into m_ids, so SourceIds does not report it.
int CAudioChannel::SetPlayLocal(int on) {
  CScopedLock l(&m_managerLock);
  m_playLocal = on;
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  if (m_sndworks == nullptr || m_group == nullptr) return 0;
  return on ? m_sndworks->GroupAddSource(m_group, 0) : m_sndworks->GroupRemoveSource(m_group, 0);
}

int CAudioChannel::ProcesserGetParam(int id, void* out) {
  CScopedLock l(&m_managerLock);
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  return (m_sndworks != nullptr && m_processer != nullptr) ? m_sndworks->ProcesserGetParam(m_processer, id, out)
                                                           : 0;
}

int CAudioChannel::ProcesserSetParam(int id, void* value) {
  CScopedLock l(&m_managerLock);
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  return (m_sndworks != nullptr && m_processer != nullptr) ? m_sndworks->ProcesserSetParam(m_processer, id, value)
                                                           : 0;
}

std::vector<uint32_t> CAudioChannel::SourceIds() {
  CScopedLock l(&m_managerLock);
  return m_ids;
}

// Leaves the manager lock to the caller. WriteSource holds it, while CapturePath comes here
// without it, so a long manager operation does not hold up the capture thread at this point.
int CAudioChannel::WriteToGroup(uint32_t sourceId, uint32_t sequence, const uint8_t* payload, int length) {
  if (payload == nullptr || length <= 0) return 0;
  std::shared_lock<std::shared_mutex> hl(m_handleLock);
  if (m_sndworks == nullptr || m_group == nullptr) return 0;
  return m_sndworks->GroupWriteSource(m_group, sourceId, sequence, const_cast<uint8_t*>(payload),
                                      static_cast<unsigned int>(length));
}

int CAudioChannel::WriteSource(uint32_t sourceId, uint32_t sequence, const uint8_t* payload, int length) {
  CScopedLock l(&m_managerLock);
  return WriteToGroup(sourceId, sequence, payload, length);
}

int CAudioChannel::SendFrame(uint8_t*, int) { return 0; }

int CAudioChannel::ReadData(uint8_t* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  int result = 0;
  {
    std::shared_lock<std::shared_mutex> hl(m_handleLock);
    if (m_sndworks != nullptr && m_group != nullptr)
      result = static_cast<int>(m_sndworks->GroupReadData(m_group, buffer, static_cast<unsigned int>(length)));
  }
  // Covers both a missing group and a group with nothing to give. The whole buffer is cleared
  // because the device would otherwise play whatever it held before.
  if (result <= 0) {
    std::memset(buffer, 0, static_cast<size_t>(length));  // no group: silence
    return result;
  }
  std::lock_guard<std::mutex> c(m_callbackLock);
  // Runs on the play thread after the handle lock is released, and sees the mixed samples before
  // the device gets them. It is passed the requested length, not the result.
  if (m_playCallback != nullptr) m_playCallback(m_playUser, this, buffer, length);
  return result;
}

int CAudioChannel::CapturePath(short* samples, int length) {
  uint32_t payloadLength = 0;
  // The payload starts at byte 64 of the send buffer, which leaves 4096 - 64 = 4032 bytes for it
  // and lets SendFrame put a head in front without copying. The buffer has no lock, so only one
  // capture thread may run this at a time.
  uint8_t* payload = m_sendBuffer + kPayloadOffset;
  {
    std::shared_lock<std::shared_mutex> hl(m_handleLock);
    if (m_sndworks == nullptr || m_processer == nullptr) return 0;
    AUDIO_STREAM_HEAD head{};
    head.pPcmData = reinterpret_cast<uint8_t*>(samples);
    head.dwPcmLength = static_cast<uint32_t>(length);
    head.pOutBuffer = payload;
    head.dwOutCapacity = kSendBufferSize - kPayloadOffset;
    if (m_sndworks->ProcesserProcess(m_processer, head) <= 0) return 0;
    payloadLength = head.dwPayloadLength;
    // A length of 0 means the frame gave no payload. The upper check keeps a wrong length from
    // carrying later reads past the buffer.
    if (payloadLength == 0 || payloadLength > head.dwOutCapacity) return 0;
  }
  latency_trace::Mark(latency_trace::Media::Audio, latency_trace::Stage::Encode, 0, 0);
  // fetch_add returns the old value, so the first payload is number 1. Frames without a payload
  // returned earlier and use no number, so they leave no gap that a receiver could take for loss.
  const uint32_t counter = m_frameCounter.fetch_add(1) + 1;
  // WriteToGroup takes the handle lock itself. The scope above had to end first, because locking a
  // shared_mutex again on the same thread is undefined.
  if (m_playLocal.load()) WriteToGroup(0, counter, payload, static_cast<int>(payloadLength));
  {
    std::lock_guard<std::mutex> c(m_callbackLock);
    if (m_capCallback != nullptr) m_capCallback(m_capUser, this, payload, static_cast<int>(payloadLength));
  }
  return SendFrame(payload, static_cast<int>(payloadLength));
}

int CAudioChannel::CaptureEntry(void* user, void*, short* samples, int length) {
  if (user == nullptr || length <= 0 || samples == nullptr) return 0;
  static_cast<CAudioChannel*>(user)->CapturePath(samples, length);
  // The frame counts as consumed even when no payload came out of it, so the result of CapturePath
  // is not passed to the device.
  return length;
}

int CAudioChannel::PlayEntry(void* user, void*, short* samples, int length) {
  if (user == nullptr || samples == nullptr || length <= 0) return 0;
  return static_cast<CAudioChannel*>(user)->ReadData(reinterpret_cast<uint8_t*>(samples), length);
}
