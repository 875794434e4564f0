// The receive side's container: one AudioSource per remote sender and one mixed PCM output that
// the playback thread pulls frame by frame, with a level meter of the mix.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "audio_source.h"
#include "critical_section.h"
#include "energy_meter.h"

void AUDIO_MIX_16_Impl(short* dst, const short* src, int count);
void AUDIO_MIX_8_Impl(unsigned char* dst, const unsigned char* src, int count);

class AudioSourceGroup {
 public:
  explicit AudioSourceGroup(IClock* clock = nullptr);
  virtual ~AudioSourceGroup();
  AudioSourceGroup(const AudioSourceGroup&) = delete;
  AudioSourceGroup& operator=(const AudioSourceGroup&) = delete;

  // 8000, 16000 or 22050; false for any other rate.
  bool Create(int rate);
  int AddSource(uint32_t id);
  int RemoveSource(uint32_t id);
  int WriteSource(uint32_t id, uint32_t sequence, const uint8_t* payload, uint32_t length);
  uint32_t ReadData(uint8_t* buffer, uint32_t bytes);
  int SourceIsExist(uint32_t id);
  void SetSourceVolume(uint32_t id, int volume);
  int GetSourceVolume(uint32_t id);
  void EnableSourceEnergy(uint32_t id, int on);
  int GetSourceEnergy(uint32_t id);
  int GetNetState(uint32_t id, FEC_NET_STATE* out, char* text);
  void EnableEnergy(int on);
  int GetEnergy();
  void EnableLocal(int on) { m_local = on; }

  // For tools and tests: the sequence a source last took for playing; 0 without the source.
  uint32_t GetSourceCurrentSequence(uint32_t id);
  bool IsSourceReady(uint32_t id);
  void GetSourcePlayTotals(uint32_t id, uint64_t* played, uint64_t* lost);

 private:
  struct Entry {
    uint32_t id;
    std::unique_ptr<AudioSource> source;
  };
  AudioSource* Find(uint32_t id);  // with m_lock held

  IClock* m_clock;
  std::atomic<int> m_meterOn{0};
  std::unique_ptr<EnergyMeter> m_meter;
  std::atomic<int> m_local{0};
  std::vector<uint8_t> m_mix;
  bool m_formatValid = false;
  WAVEFORMATEX m_format{};
  CRITICAL_SECTION m_lock;
  std::list<Entry> m_entries;
};
