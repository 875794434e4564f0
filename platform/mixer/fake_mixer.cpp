/*
 * Keeps a mixer's elements in memory behind the same interface as a real card. Backends and
 * watches point to one CFakeMixer, which must outlive them, so a value set through one backend is
 * seen by the others and by direct queries. m_lock guards the element values, m_watchLock the list
 * of watches, and each watch has a lock for its own reports. A simulated outside change stores the
 * value first and calls the listeners after m_lock is released.
 */
#include <algorithm>

#include "mixer_backend.h"

// One watch's listener; `lock` is held while it reports, so the watch's destructor waits for a
// report in progress and no report starts after it.
struct CFakeMixer::WatchState {
  std::mutex lock;
  // Cleared by the watch's destructor. Notify may still hold this state in its copy of the list,
  // and checks the flag before calling the listener.
  bool alive = true;
  MixerChangeListener listener;
};

class CFakeMixerWatch final : public IMixerWatch {
 public:
  CFakeMixerWatch(CFakeMixer* mixer, MixerChangeListener listener) : m_mixer(mixer) {
    m_state = std::make_shared<CFakeMixer::WatchState>();
    // Set before the state joins the list, so Notify cannot meet a half-filled one.
    m_state->listener = std::move(listener);
    std::lock_guard<std::mutex> g(m_mixer->m_watchLock);
    m_mixer->m_watches.push_back(m_state);
  }
  // Takes the two locks one after the other, never together. The first waits for a running report,
  // so a listener must not destroy its own watch: it would wait for a lock its own thread holds.
  ~CFakeMixerWatch() override {
    {
      std::lock_guard<std::mutex> g(m_state->lock);
      m_state->alive = false;
    }
    std::lock_guard<std::mutex> g(m_mixer->m_watchLock);
    auto& w = m_mixer->m_watches;
    w.erase(std::remove(w.begin(), w.end(), m_state), w.end());
  }

 private:
  CFakeMixer* m_mixer;
  std::shared_ptr<CFakeMixer::WatchState> m_state;
};

class CFakeMixerBackend final : public IMixerBackend {
 public:
  explicit CFakeMixerBackend(CFakeMixer* mixer) : m_mixer(mixer) {}
  // The card number is ignored; the result, also kept in m_open, is whatever `present` says at
  // this moment.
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
  // Stores raw as given, without holding it to the element's range, and counts the call for
  // SetCount.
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
  // Leaves m_sets alone, so SetCount covers volume and enumerated item changes only.
  bool SetSwitch(const std::string& name, MixerDirection dir, int on) override {
    std::lock_guard<std::mutex> g(m_mixer->m_lock);
    auto* e = Find(name);
    if (!e) return false;
    (dir == MixerDirection::Capture ? e->captureSwitch : e->playbackSwitch) = on;
    return true;
  }
  bool GetEnumItem(const std::string& name, int* index) override {
    std::lock_guard<std::mutex> g(m_mixer->m_lock);
    auto* e = Find(name);
    if (!e || e->info.enumItems.empty()) return false;
    *index = e->enumSelected;
    return true;
  }
  bool SetEnumItem(const std::string& name, int index) override {
    std::lock_guard<std::mutex> g(m_mixer->m_lock);
    auto* e = Find(name);
    // With 3 items, 0 to 2 are accepted. The negative test comes first, as the cast would turn -1
    // into a huge number.
    if (!e || index < 0 || size_t(index) >= e->info.enumItems.size()) return false;
    e->enumSelected = index;
    ++m_mixer->m_sets;
    return true;
  }
  std::string Describe() const override { return "fake mixer"; }
  std::unique_ptr<IMixerWatch> Watch(MixerChangeListener listener) override {
    if (!m_open) return nullptr;
    return std::make_unique<CFakeMixerWatch>(m_mixer, std::move(listener));
  }

 private:
  // Call with m_lock held and drop the pointer before releasing it: Add may move the vector's
  // elements. A closed backend finds nothing.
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

// Works whether or not a backend is open; -1 means that no element has this name.
long CFakeMixer::Raw(const std::string& name, MixerDirection dir) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& e : m_elements)
    if (e.info.name == name) return dir == MixerDirection::Capture ? e.captureRaw : e.playbackRaw;
  return -1;
}

// Changes every element of that name, tells no watch and is not counted in m_sets. An unknown name
// changes nothing.
void CFakeMixer::SetRaw(const std::string& name, MixerDirection dir, long raw) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& e : m_elements)
    if (e.info.name == name) (dir == MixerDirection::Capture ? e.captureRaw : e.playbackRaw) = raw;
}

int CFakeMixer::Switch(const std::string& name, MixerDirection dir) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& e : m_elements)
    if (e.info.name == name) return dir == MixerDirection::Capture ? e.captureSwitch : e.playbackSwitch;
  return -1;
}

int CFakeMixer::EnumSelected(const std::string& name) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& e : m_elements)
    if (e.info.name == name) return e.enumSelected;
  return -1;
}

void CFakeMixer::SimulateOutsideChange(const std::string& name, MixerDirection dir, long raw) {
  SetRaw(name, dir, raw);
  Notify(name);
}

void CFakeMixer::SimulateOutsideSwitch(const std::string& name, MixerDirection dir, int on) {
  {
    // The inner block releases m_lock before Notify; a listener that reads the value through a
    // backend would otherwise block on it.
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& e : m_elements)
      if (e.info.name == name) (dir == MixerDirection::Capture ? e.captureSwitch : e.playbackSwitch) = on;
  }
  Notify(name);
}

size_t CFakeMixer::WatchCount() {
  std::lock_guard<std::mutex> g(m_watchLock);
  return m_watches.size();
}

// Calls the listeners from a copy of the list, so that they can create or destroy other watches
// without blocking on m_watchLock. If the first listener destroys the second watch, the copy still
// holds that state, but alive is false and it is skipped.
void CFakeMixer::Notify(const std::string& name) {
  std::vector<std::shared_ptr<WatchState>> watches;
  {
    std::lock_guard<std::mutex> g(m_watchLock);
    watches = m_watches;
  }
  for (auto& w : watches) {
    std::lock_guard<std::mutex> g(w->lock);
    if (w->alive && w->listener) w->listener(name);
  }
}
