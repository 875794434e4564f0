/*
 * Reads and sets a sound card's volumes, switches and enumerated items through ALSA's simple
 * mixer, and reports changes to them. A backend holds one mixer handle and looks elements up by
 * name on each call, so Open has to succeed before the reads and writes can. A watch opens a
 * second handle on the same device and gives it to a thread, where ALSA's callbacks collect the
 * names of changed elements and the loop then passes them to the listener.
 */
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "mixer_backend.h"
#include "thread_util.h"

namespace {

// Watches a card through a mixer handle of its own, so that the thread never shares the handle the
// lines read and write through. The thread waits on the mixer's poll descriptors and an eventfd
// that the destructor signals.
class CAlsaMixerWatch final : public IMixerWatch {
 public:
  // Returns null on any failure; the destructor then releases just what was set up, since m_wake,
  // m_mixer and m_thread each show whether they hold something.
  static std::unique_ptr<CAlsaMixerWatch> Start(const std::string& device, MixerChangeListener listener) {
    std::unique_ptr<CAlsaMixerWatch> w(new CAlsaMixerWatch(std::move(listener)));
    if (w->m_wake < 0 || snd_mixer_open(&w->m_mixer, 0) < 0) return nullptr;
    snd_mixer_set_callback(w->m_mixer, &OnMixerEvent);
    snd_mixer_set_callback_private(w->m_mixer, w.get());
    if (snd_mixer_attach(w->m_mixer, device.c_str()) < 0 || snd_mixer_selem_register(w->m_mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(w->m_mixer) < 0)
      return nullptr;
    // Goes over the loaded elements so that each has its callback before the thread starts;
    // setting it a second time only stores the same pointers again.
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(w->m_mixer); e; e = snd_mixer_elem_next(e))
      OnMixerEvent(w->m_mixer, SND_CTL_EVENT_MASK_ADD, e);
    const int count = snd_mixer_poll_descriptors_count(w->m_mixer);
    if (count <= 0) return nullptr;
    // The extra last slot is for the eventfd: with 2 mixer descriptors, slots 0 and 1 are the
    // mixer's and slot 2 is m_wake.
    w->m_fds.resize(size_t(count) + 1);
    if (snd_mixer_poll_descriptors(w->m_mixer, w->m_fds.data(), unsigned(count)) != count) return nullptr;
    w->m_fds[size_t(count)] = pollfd{w->m_wake, POLLIN, 0};
    // Started last, when everything Run reads is in place. The raw pointer stays good because the
    // destructor joins the thread before the members go.
    w->m_thread = std::thread([raw = w.get()] { raw->Run(); });
    return w;
  }

  // Wakes the thread, waits for it and only then closes the handles it polls. A listener must not
  // destroy its own watch, as the thread would then be joining itself.
  ~CAlsaMixerWatch() override {
    if (m_thread.joinable()) {
      const uint64_t one = 1;
      // Tried again when a signal interrupts it: Run polls without a timeout, so a lost wake-up
      // could leave the join waiting for good.
      while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
      }
      m_thread.join();
    }
    if (m_mixer) snd_mixer_close(m_mixer);
    if (m_wake >= 0) ::close(m_wake);
  }

 private:
  explicit CAlsaMixerWatch(MixerChangeListener listener)
      : m_listener(std::move(listener)), m_wake(::eventfd(0, EFD_CLOEXEC)) {}

  static int OnMixerEvent(snd_mixer_t* mixer, unsigned int mask, snd_mixer_elem_t* elem) {
    // Elements that appear later (a card's controls added by a driver) are watched too.
    if ((mask & SND_CTL_EVENT_MASK_ADD) && elem) {
      snd_mixer_elem_set_callback(elem, &OnElementEvent);
      snd_mixer_elem_set_callback_private(elem, snd_mixer_get_callback_private(mixer));
    }
    return 0;
  }

  // Runs inside snd_mixer_handle_events on the watch thread. It only notes the name, once per
  // batch: two value events for "Master" give one report.
  static int OnElementEvent(snd_mixer_elem_t* elem, unsigned int mask) {
    // The remove mask has all bits set, so it has to be compared as a whole first; the VALUE bit
    // test alone would take a removal for a change.
    if (mask == SND_CTL_EVENT_MASK_REMOVE || !(mask & SND_CTL_EVENT_MASK_VALUE)) return 0;
    auto* self = static_cast<CAlsaMixerWatch*>(snd_mixer_elem_get_callback_private(elem));
    const std::string name = snd_mixer_selem_get_name(elem);
    if (self && std::find(self->m_changed.begin(), self->m_changed.end(), name) == self->m_changed.end())
      self->m_changed.push_back(name);
    return 0;
  }

  // Loops until the eventfd is signalled, poll fails or the card goes away. The eventfd is never
  // read, since a single signal ends the thread.
  void Run() {
    SetCurrentThreadName("mixer watch");
    const size_t count = m_fds.size() - 1;
    for (;;) {
      const int r = ::poll(m_fds.data(), nfds_t(m_fds.size()), -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || m_fds[count].revents) return;
      unsigned short revents = 0;
      // ALSA turns the raw results of its own descriptors into one set of events; the eventfd's
      // slot is left out of the count.
      snd_mixer_poll_descriptors_revents(m_mixer, m_fds.data(), unsigned(count), &revents);
      if (revents & (POLLERR | POLLNVAL | POLLHUP)) return;  // the card went away
      if (!(revents & POLLIN)) continue;
      m_changed.clear();
      snd_mixer_handle_events(m_mixer);
      // Reports only after handle_events has returned, so the listener does not run inside an ALSA
      // callback.
      for (const std::string& name : m_changed) m_listener(name);
    }
  }

  MixerChangeListener m_listener;
  int m_wake = -1;
  snd_mixer_t* m_mixer = nullptr;
  std::vector<pollfd> m_fds;
  std::vector<std::string> m_changed;  // filled by the element callbacks during handle_events
  std::thread m_thread;
};

// m_mixer is null while no card is open, and the methods that need the handle test for that,
// directly or through Find.
class CAlsaMixerBackend final : public IMixerBackend {
 public:
  ~CAlsaMixerBackend() override { Close(); }
  bool Open(int card) override {
    Close();
    // -1 gives "default" and 0 gives "hw:0". The name outlives Close, and Watch opens its own
    // handle with it.
    m_device = card < 0 ? "default" : "hw:" + std::to_string(card);
    if (snd_mixer_open(&m_mixer, 0) < 0) return false;
    if (snd_mixer_attach(m_mixer, m_device.c_str()) < 0 || snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(m_mixer) < 0) {
      // The handle exists by now but has no usable card behind it; closing it sets m_mixer back to
      // null, so later calls fail cleanly.
      Close();
      return false;
    }
    return true;
  }
  void Close() override {
    if (m_mixer) snd_mixer_close(m_mixer);
    m_mixer = nullptr;
  }
  std::vector<MixerElement> Elements() override {
    std::vector<MixerElement> out;
    if (!m_mixer) return out;
    // Takes in pending changes first, so that the list shows the card's present elements.
    snd_mixer_handle_events(m_mixer);
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
      // Inactive elements are left out of the list only; Find does not make this test.
      if (!snd_mixer_selem_is_active(e)) continue;
      MixerElement m;
      m.name = snd_mixer_selem_get_name(e);
      m.hasCaptureVolume = snd_mixer_selem_has_capture_volume(e);
      m.hasPlaybackVolume = snd_mixer_selem_has_playback_volume(e);
      m.hasCaptureSwitch = snd_mixer_selem_has_capture_switch(e);
      m.hasPlaybackSwitch = snd_mixer_selem_has_playback_switch(e);
      if (m.hasCaptureVolume) snd_mixer_selem_get_capture_volume_range(e, &m.captureMin, &m.captureMax);
      if (m.hasPlaybackVolume) snd_mixer_selem_get_playback_volume_range(e, &m.playbackMin, &m.playbackMax);
      if (snd_mixer_selem_is_enumerated(e)) {
        const int items = snd_mixer_selem_get_enum_items(e);
        for (int i = 0; i < items; ++i) {
          char name[128] = {};
          // Stops rather than skips, because a name's position in enumItems is the index that
          // SetEnumItem takes.
          if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof name - 1, name) < 0) break;
          m.enumItems.emplace_back(name);
        }
      }
      out.push_back(m);
    }
    return out;
  }
  // The front left channel stands for the whole element here, while SetVolume writes all channels
  // alike. The switch methods follow the same pattern.
  bool GetVolume(const std::string& name, MixerDirection dir, long* raw) override {
    snd_mixer_elem_t* e = Find(name);
    if (!e) return false;
    return (dir == MixerDirection::Capture ? snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, raw)
                                           : snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, raw)) >= 0;
  }
  bool SetVolume(const std::string& name, MixerDirection dir, long raw) override {
    snd_mixer_elem_t* e = Find(name);
    if (!e) return false;
    return (dir == MixerDirection::Capture ? snd_mixer_selem_set_capture_volume_all(e, raw)
                                           : snd_mixer_selem_set_playback_volume_all(e, raw)) >= 0;
  }
  bool GetSwitch(const std::string& name, MixerDirection dir, int* on) override {
    snd_mixer_elem_t* e = Find(name);
    if (!e) return false;
    return (dir == MixerDirection::Capture ? snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, on)
                                           : snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, on)) >= 0;
  }
  bool SetSwitch(const std::string& name, MixerDirection dir, int on) override {
    snd_mixer_elem_t* e = Find(name);
    if (!e) return false;
    return (dir == MixerDirection::Capture ? snd_mixer_selem_set_capture_switch_all(e, on)
                                           : snd_mixer_selem_set_playback_switch_all(e, on)) >= 0;
  }
  bool GetEnumItem(const std::string& name, int* index) override {
    snd_mixer_elem_t* e = Find(name);
    if (!e || !snd_mixer_selem_is_enumerated(e)) return false;
    unsigned item = 0;
    if (snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_FRONT_LEFT, &item) < 0) return false;
    *index = static_cast<int>(item);
    return true;
  }
  bool SetEnumItem(const std::string& name, int index) override {
    snd_mixer_elem_t* e = Find(name);
    if (!e || !snd_mixer_selem_is_enumerated(e) || index < 0) return false;
    bool ok = true;
    // Tries every channel ALSA can name and lets a failed read mark the absent ones. A failed
    // write makes the result false, but the remaining channels are still set.
    for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
      const auto channel = static_cast<snd_mixer_selem_channel_id_t>(ch);
      unsigned current = 0;
      if (snd_mixer_selem_get_enum_item(e, channel, &current) < 0) continue;  // no such channel
      ok = snd_mixer_selem_set_enum_item(e, channel, static_cast<unsigned>(index)) >= 0 && ok;
    }
    return ok;
  }
  std::string Describe() const override { return "ALSA mixer " + m_device; }
  std::unique_ptr<IMixerWatch> Watch(MixerChangeListener listener) override {
    if (!m_mixer) return nullptr;
    // The watch shares nothing with this backend's handle, so it keeps reporting after Close until
    // it is destroyed itself.
    return CAlsaMixerWatch::Start(m_device, std::move(listener));
  }

 private:
  // Handles pending events before searching, so that values read through the result are current.
  // Handling events can also remove elements, so the pointer is for immediate use and not to be
  // kept. Of several elements with one name, the first is found.
  snd_mixer_elem_t* Find(const std::string& name) {
    if (!m_mixer) return nullptr;
    snd_mixer_handle_events(m_mixer);
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e))
      if (name == snd_mixer_selem_get_name(e)) return e;
    return nullptr;
  }
  snd_mixer_t* m_mixer = nullptr;
  std::string m_device;
};

}  // namespace

std::vector<int> ListAlsaCards() {
  SilenceAlsaErrors();
  std::vector<int> cards;
  // Starting from -1 asks for the first card, and ALSA sets card back to -1 after the last. Cards
  // 0 and 2 give {0, 2}.
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) cards.push_back(card);
  return cards;
}

std::unique_ptr<IMixerBackend> CreateAlsaMixerBackend() {
  SilenceAlsaErrors();
  return std::make_unique<CAlsaMixerBackend>();
}

namespace {
// alsa-lib prints its own errors on standard error; ours go to the library's log instead.
void QuietHandler(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void SilenceAlsaErrors() {
  // Several entry points call this, perhaps from different threads; the flag lets the handler be
  // installed just once.
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&QuietHandler); });
}
