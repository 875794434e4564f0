// The sound card's mixer as the mixer-line objects see it: named simple elements with a raw volume
// range and switches, per direction. ALSA's simple mixer is the real backend; tests use the fake.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class MixerDirection { Capture, Playback };

struct MixerElement {
  std::string name;
  bool hasCaptureVolume = false, hasPlaybackVolume = false;
  bool hasCaptureSwitch = false, hasPlaybackSwitch = false;
  long captureMin = 0, captureMax = 0, playbackMin = 0, playbackMax = 0;
  // An enumerated element (a card's "Input Source"): its item names; empty for every other element.
  std::vector<std::string> enumItems;
};

// A watch on an open card's mixer. While it lives, every change of an element's value or switch,
// whoever made it (this program or another, such as `amixer`), is reported with the element's name.
// Destroying the watch stops it; no report runs after the destructor returns.
class IMixerWatch {
 public:
  virtual ~IMixerWatch() = default;
};
using MixerChangeListener = std::function<void(const std::string& element)>;

class IMixerBackend {
 public:
  virtual ~IMixerBackend() = default;
  // Card index, -1 for the default card; false when the card has no mixer.
  virtual bool Open(int card) = 0;
  virtual void Close() = 0;
  virtual std::vector<MixerElement> Elements() = 0;
  virtual bool GetVolume(const std::string& name, MixerDirection dir, long* raw) = 0;
  virtual bool SetVolume(const std::string& name, MixerDirection dir, long raw) = 0;
  // Capture switch: the element is a selected recording source; playback switch: on = not muted.
  virtual bool GetSwitch(const std::string& name, MixerDirection dir, int* on) = 0;
  virtual bool SetSwitch(const std::string& name, MixerDirection dir, int on) = 0;
  // The selected item of an enumerated element (its first channel), and choosing one for all.
  virtual bool GetEnumItem(const std::string& /*name*/, int* /*index*/) { return false; }
  virtual bool SetEnumItem(const std::string& /*name*/, int /*index*/) { return false; }
  virtual std::string Describe() const = 0;
  // Starts watching the open card; null when the card cannot be watched. The ALSA backend reports
  // on a thread of the watch's own.
  virtual std::unique_ptr<IMixerWatch> Watch(MixerChangeListener listener) = 0;
};

using MixerBackendFactory = std::unique_ptr<IMixerBackend> (*)();

// The numbers of the machine's sound cards, in ALSA's order.
std::vector<int> ListAlsaCards();

// ALSA's simple mixer on "hw:<card>" or "default".
// Stops alsa-lib writing its own error lines to standard error (once per process).
void SilenceAlsaErrors();
std::unique_ptr<IMixerBackend> CreateAlsaMixerBackend();

// A mixer held in memory, shared by the lines that open it and by the test that inspects it.
class CFakeMixer {
 public:
  struct Element {
    MixerElement info;
    long captureRaw = 0, playbackRaw = 0;
    int captureSwitch = 0, playbackSwitch = 1;
    int enumSelected = 0;  // an enumerated element's item
  };
  void Add(const Element& e);
  std::unique_ptr<IMixerBackend> CreateBackend();
  long Raw(const std::string& name, MixerDirection dir);
  void SetRaw(const std::string& name, MixerDirection dir, long raw);
  int Switch(const std::string& name, MixerDirection dir);
  int EnumSelected(const std::string& name);
  int SetCount() const { return m_sets; }
  // Another program changes an element: the value changes, then every watch reports the change on
  // the caller's thread (before these return).
  void SimulateOutsideChange(const std::string& name, MixerDirection dir, long raw);
  void SimulateOutsideSwitch(const std::string& name, MixerDirection dir, int on);
  size_t WatchCount();
  bool present = true;  // false: Open fails as on a machine without a card

  struct WatchState;

 private:
  friend class CFakeMixerBackend;
  friend class CFakeMixerWatch;
  void Notify(const std::string& name);
  std::mutex m_lock;
  std::vector<Element> m_elements;
  int m_sets = 0;
  std::mutex m_watchLock;  // guards m_watches only; never held while a report runs
  std::vector<std::shared_ptr<WatchState>> m_watches;
};
