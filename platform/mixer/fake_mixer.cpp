#include "mixer_backend.h"

class CFakeMixerBackend final : public IMixerBackend {
 public:
  explicit CFakeMixerBackend(CFakeMixer* mixer) : m_mixer(mixer) {}
  bool Open(int) override { return m_open = m_mixer->present; }
  void Close() override { m_open = false; }
  std::vector<MixerElement> Elements() override {
    std::lock_guard<std::mutex> g(m_mixer->m_lock);
    std::vector<MixerElement> out;
    if (m_open)
      for (auto& e : m_mixer->m_elements) out.push_back(e.info);
    return out;
  }
  bool GetVolume(const std::string& name, MixerDirection dir, long* raw) override {
    std::lock_guard<std::mutex> g(m_mixer->m_lock);
    auto* e = Find(name);
    if (!e) return false;
    *raw = dir == MixerDirection::Capture ? e->captureRaw : e->playbackRaw;
    return true;
  }
  bool SetVolume(const std::string& name, MixerDirection dir, long raw) override {
    std::lock_guard<std::mutex> g(m_mixer->m_lock);
    auto* e = Find(name);
    if (!e) return false;
    (dir == MixerDirection::Capture ? e->captureRaw : e->playbackRaw) = raw;
    ++m_mixer->m_sets;
    return true;
  }
  bool GetSwitch(const std::string& name, MixerDirection dir, int* on) override {
    std::lock_guard<std::mutex> g(m_mixer->m_lock);
    auto* e = Find(name);
    if (!e) return false;
    *on = dir == MixerDirection::Capture ? e->captureSwitch : e->playbackSwitch;
    return true;
  }
  bool SetSwitch(const std::string& name, MixerDirection dir, int on) override {
    std::lock_guard<std::mutex> g(m_mixer->m_lock);
    auto* e = Find(name);
    if (!e) return false;
    (dir == MixerDirection::Capture ? e->captureSwitch : e->playbackSwitch) = on;
    return true;
  }
  std::string Describe() const override { return "fake mixer"; }

 private:
  CFakeMixer::Element* Find(const std::string& name) {
    if (!m_open) return nullptr;
    for (auto& e : m_mixer->m_elements)
      if (e.info.name == name) return &e;
    return nullptr;
  }
  CFakeMixer* m_mixer;
  bool m_open = false;
};

void CFakeMixer::Add(const Element& e) {
  std::lock_guard<std::mutex> g(m_lock);
  m_elements.push_back(e);
}

std::unique_ptr<IMixerBackend> CFakeMixer::CreateBackend() { return std::make_unique<CFakeMixerBackend>(this); }

long CFakeMixer::Raw(const std::string& name, MixerDirection dir) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& e : m_elements)
    if (e.info.name == name) return dir == MixerDirection::Capture ? e.captureRaw : e.playbackRaw;
  return -1;
}

void CFakeMixer::SetRaw(const std::string& name, MixerDirection dir, long raw) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& e : m_elements)
    if (e.info.name == name) (dir == MixerDirection::Capture ? e.captureRaw : e.playbackRaw) = raw;
}
