/*
 * Mixes the PCM of several sources into one output buffer and routes calls to a single source by
 * its id. Create has to succeed before AddSource accepts anything, because a new source takes its
 * format from m_format. WriteSource then feeds one source, while ReadData asks every source for
 * the same number of bytes and sums the results. The list, the mix buffer and the meter are shared
 * under m_lock, so a read, a write and a removal never overlap.
 */
#include "audio_source_group.h"

#include <cstring>
#include <new>

#include "scoped_lock.h"

void AUDIO_MIX_16_Impl(short* dst, const short* src, int count) {
  for (int i = 0; i < count; ++i) {
    // The sum is formed in int, so it cannot wrap before the clamp. The limits are symmetric:
    // 30000 + 10000 gives 32767, and -30000 + -10000 gives -32767.
    const int s = dst[i] + src[i];
    dst[i] = static_cast<short>(s > 32767 ? 32767 : (s < -32767 ? -32767 : s));
  }
}

void AUDIO_MIX_8_Impl(unsigned char* dst, const unsigned char* src, int count) {
  for (int i = 0; i < count; ++i) {
    // Bytes count as signed samples, so silence is 0 and not 128; 100 + 50 clamps to 127.
    const int s = static_cast<signed char>(dst[i]) + static_cast<signed char>(src[i]);
    dst[i] = static_cast<unsigned char>(static_cast<signed char>(s > 127 ? 127 : (s < -127 ? -127 : s)));
  }
}

AudioSourceGroup::AudioSourceGroup(IClock* clock) : m_clock(clock ? clock : &CSystemClock::Instance()) {}

AudioSourceGroup::~AudioSourceGroup() {
  // EnableEnergy takes and releases m_lock itself, so it runs before the lock is taken here.
  EnableEnergy(0);
  CScopedLock lock(&m_lock);  // waits for a read or write in progress
  m_entries.clear();
}

bool AudioSourceGroup::Create(int rate) {
  if (rate != 8000 && rate != 16000 && rate != 22050) return false;
  m_format = MakePcmFormat(static_cast<uint32_t>(rate));
  m_formatValid = true;
  return true;
}

// The result may be used only while the lock is still held, since RemoveSource destroys the
// source.
AudioSource* AudioSourceGroup::Find(uint32_t id) {
  for (auto& e : m_entries)
    if (e.id == id) return e.source.get();
  return nullptr;
}

int AudioSourceGroup::AddSource(uint32_t id) {
  if (!m_formatValid) return 0;
  CScopedLock lock(&m_lock);
  if (Find(id)) return 0;
  auto source = std::make_unique<AudioSource>(m_clock);
  source->SetFormat(m_format);
  m_entries.push_back(Entry{id, std::move(source)});
  return 1;
}

int AudioSourceGroup::RemoveSource(uint32_t id) {
  CScopedLock lock(&m_lock);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->id != id) continue;
    // The source is stopped while it still exists; erase then destroys it through its unique_ptr.
    it->source->Stop();
    m_entries.erase(it);
    return 1;
  }
  return 0;
}

int AudioSourceGroup::WriteSource(uint32_t id, uint32_t sequence, const uint8_t* payload, uint32_t length) {
  CScopedLock lock(&m_lock);
  AudioSource* s = Find(id);
  if (!s) return 0;
  s->Write(sequence, payload, length);
  // 1 means only that the id was found; what Write did with the payload is not reported.
  return 1;
}

uint32_t AudioSourceGroup::ReadData(uint8_t* buffer, uint32_t bytes) {
  if (!buffer) return 0;
  CScopedLock lock(&m_lock);
  // The scratch buffer grows but never shrinks. If it cannot grow, the call returns 0 before
  // buffer is touched or a source is read.
  if (m_mix.size() < bytes) {
    m_mix.clear();
    try {
      m_mix.resize(bytes);
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  std::memset(buffer, 0, bytes);
  bool first = true;
  for (auto& e : m_entries) {
    e.source->Read(m_mix.data(), bytes);
    // The first source is copied, so a lone source keeps even a sample of -32768, which the mixer
    // would turn into -32767.
    if (first) {
      std::memcpy(buffer, m_mix.data(), bytes);
      first = false;
    } else {
      AUDIO_MIX_16_Impl(reinterpret_cast<short*>(buffer), reinterpret_cast<const short*>(m_mix.data()),
                        static_cast<int>(bytes / 2));
    }
  }
  if (m_meter) m_meter->Update(buffer, bytes);
  // Without sources the caller still gets a full buffer, of silence.
  return bytes;
}

int AudioSourceGroup::SourceIsExist(uint32_t id) {
  CScopedLock lock(&m_lock);
  return Find(id) ? 1 : 0;
}

void AudioSourceGroup::SetSourceVolume(uint32_t id, int volume) {
  CScopedLock lock(&m_lock);
  if (AudioSource* s = Find(id)) s->SetVolume(volume);
}

int AudioSourceGroup::GetSourceVolume(uint32_t id) {
  CScopedLock lock(&m_lock);
  AudioSource* s = Find(id);
  return s ? s->GetVolume() : 0;
}

void AudioSourceGroup::EnableSourceEnergy(uint32_t id, int on) {
  CScopedLock lock(&m_lock);
  if (AudioSource* s = Find(id)) s->EnableEnergy(on);
}

int AudioSourceGroup::GetSourceEnergy(uint32_t id) {
  CScopedLock lock(&m_lock);
  AudioSource* s = Find(id);
  return s ? s->GetEnergy() : 0;
}

int AudioSourceGroup::GetNetState(uint32_t id, FEC_NET_STATE* out, char* text) {
  CScopedLock lock(&m_lock);
  AudioSource* s = Find(id);
  return s ? s->GetNetState(out, text) : 0;
}

uint32_t AudioSourceGroup::GetSourceCurrentSequence(uint32_t id) {
  CScopedLock lock(&m_lock);
  AudioSource* s = Find(id);
  return s ? s->GetCurrentSequence() : 0;
}

bool AudioSourceGroup::IsSourceReady(uint32_t id) {
  CScopedLock lock(&m_lock);
  AudioSource* s = Find(id);
  return s && s->IsReady();
}

void AudioSourceGroup::GetSourcePlayTotals(uint32_t id, uint64_t* played, uint64_t* lost) {
  CScopedLock lock(&m_lock);
  // Cleared before the lookup, so an unknown id reports zero totals.
  if (played) *played = 0;
  if (lost) *lost = 0;
  if (AudioSource* s = Find(id)) s->GetPlayTotals(played, lost);
}

void AudioSourceGroup::EnableEnergy(int on) {
  CScopedLock lock(&m_lock);  // ReadData feeds the meter under this lock
  SwitchEnergyMeter(m_meter, on != 0, m_clock);
  m_meterOn = on ? 1 : 0;
}

int AudioSourceGroup::GetEnergy() {
  CScopedLock lock(&m_lock);
  m_meterOn = 1;
  return ReadEnergyMeter(m_meter, m_clock);
}
