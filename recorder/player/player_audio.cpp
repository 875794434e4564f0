/*
 * Plays recorded sound by writing payloads into a source group, from which the playback callback
 * reads the mix. The source list is kept beside the group under a lock, so duplicates and sources
 * over the cap are turned away before the group sees them. Stop must come before the group is
 * destroyed.
 */
#include "player_audio.h"

#include <algorithm>

#include "log_writer.h"
#include "player_commands.h"

CPlayerAudio::CPlayerAudio(IPlayerMedia& media, CLogWriter* log) : m_media(media), m_log(log) {
  m_group = m_media.GroupCreate(kSampleRate);
}

CPlayerAudio::~CPlayerAudio() {
  Stop();  // the playback thread reads the group until StopPlay has returned
  if (m_group) m_media.GroupDestroy(m_group);
}

void CPlayerAudio::Start() {
  if (m_playing) return;
  // Stays set even when the device refuses to start, so a second Start does nothing and Stop still
  // calls AudioStopPlay.
  m_playing = true;
  if (!m_media.AudioStartPlay(-1, this, &CPlayerAudio::ReadCallback, SNDIO_PLAY_ACCESS) && m_log)
    m_log->Log(1, "audio playback did not start: playing without sound\n");
}

void CPlayerAudio::Stop() {
  if (!m_playing) return;
  m_media.AudioStopPlay();
  m_playing = false;
}

bool CPlayerAudio::AddSource(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (std::find(m_sources.begin(), m_sources.end(), id) != m_sources.end()) return false;
  if (m_sources.size() >= kMaxPlayerAudioSources) {
    if (m_log) m_log->Log(1, "audio source %u: already %zu sources, not added\n", id, m_sources.size());
    return false;
  }
  m_sources.push_back(id);
  if (m_group) m_media.GroupAddSource(m_group, id);
  return true;
}

void CPlayerAudio::RemoveSource(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = std::find(m_sources.begin(), m_sources.end(), id);
  if (it == m_sources.end()) return;
  m_sources.erase(it);
  if (m_group) m_media.GroupRemoveSource(m_group, id);
}

void CPlayerAudio::Write(uint8_t* payload, uint32_t length, uint32_t sourceId, uint32_t sequence) {
  // The source list is not consulted: a payload for a source that was never added is still handed
  // to the group.
  if (m_group) m_media.GroupWriteSource(m_group, sourceId, sequence, payload, length);
}

std::vector<uint32_t> CPlayerAudio::Sources() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sources;
}

int CPlayerAudio::ReadCallback(void* user, void*, short* samples, int length) {
  auto* self = static_cast<CPlayerAudio*>(user);
  if (!self || !samples || length <= 0 || !self->m_group) return 0;
  self->m_media.GroupReadData(self->m_group, reinterpret_cast<uint8_t*>(samples), static_cast<unsigned int>(length));
  return length;
}
