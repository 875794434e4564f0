#include <alsa/asoundlib.h>

#include "mixer_backend.h"

namespace {

class CAlsaMixerBackend final : public IMixerBackend {
 public:
  ~CAlsaMixerBackend() override { Close(); }
  bool Open(int card) override {
    Close();
    m_device = card < 0 ? "default" : "hw:" + std::to_string(card);
    if (snd_mixer_open(&m_mixer, 0) < 0) return false;
    if (snd_mixer_attach(m_mixer, m_device.c_str()) < 0 || snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(m_mixer) < 0) {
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
    snd_mixer_handle_events(m_mixer);
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_is_active(e)) continue;
      MixerElement m;
      m.name = snd_mixer_selem_get_name(e);
      m.hasCaptureVolume = snd_mixer_selem_has_capture_volume(e);
      m.hasPlaybackVolume = snd_mixer_selem_has_playback_volume(e);
      m.hasCaptureSwitch = snd_mixer_selem_has_capture_switch(e);
      m.hasPlaybackSwitch = snd_mixer_selem_has_playback_switch(e);
      if (m.hasCaptureVolume) snd_mixer_selem_get_capture_volume_range(e, &m.captureMin, &m.captureMax);
      if (m.hasPlaybackVolume) snd_mixer_selem_get_playback_volume_range(e, &m.playbackMin, &m.playbackMax);
      out.push_back(m);
    }
    return out;
  }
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
  std::string Describe() const override { return "ALSA mixer " + m_device; }

 private:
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

std::unique_ptr<IMixerBackend> CreateAlsaMixerBackend() {
  SilenceAlsaErrors();
  return std::make_unique<CAlsaMixerBackend>();
}

namespace {
// alsa-lib prints its own errors on standard error; ours go to the library's log instead.
void QuietHandler(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void SilenceAlsaErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&QuietHandler); });
}
