// CPlayerAudio: the player's sound. Recorded audio payloads go into a 16 kHz source group of the
// audio processing library, which the audio device library's playback thread reads mixed through
// the read callback. The group is destroyed only after playback has stopped.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "player_media.h"

class CLogWriter;

class CPlayerAudio {
 public:
  static constexpr int kSampleRate = 16000;

  CPlayerAudio(IPlayerMedia& media, CLogWriter* log);
  ~CPlayerAudio();
  CPlayerAudio(const CPlayerAudio&) = delete;
  CPlayerAudio& operator=(const CPlayerAudio&) = delete;

  // False when the source group could not be made.
  bool IsValid() const { return m_group != nullptr; }
  // Plays through the default device; a refused start is logged and playing goes on silently.
  void Start();
  void Stop();
  bool AddSource(uint32_t id);
  void RemoveSource(uint32_t id);
  void Write(uint8_t* payload, uint32_t length, uint32_t sourceId, uint32_t sequence);
  std::vector<uint32_t> Sources();

  // The playback thread's read callback: fills the buffer with the mix; 0 without user or buffer.
  static int ReadCallback(void* user, void* source, short* samples, int length);

 private:
  IPlayerMedia& m_media;
  CLogWriter* m_log;
  void* m_group = nullptr;
  bool m_playing = false;
  std::mutex m_lock;  // the source list (the parser thread changes it, tools read it)
  std::vector<uint32_t> m_sources;
};
