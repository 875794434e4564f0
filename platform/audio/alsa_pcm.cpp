/*
 * Opens ALSA PCMs as 16-bit mono streams behind the IPcmSystem and IPcmBackend interfaces.
 * CAlsaPcm does the transfers for both systems here: CAlsaSystem turns a device index into a PCM
 * name when a stream opens, while CAlsaPluginSystem passes two fixed names that its private
 * configuration defines. A backend expects Open first, then Wait before a Read or Write once
 * playback is primed. Errors travel as negative ALSA codes, which the caller hands to Recover.
 */
#include <alsa/asoundlib.h>

#include <cstring>

#include "mixer_backend.h"
#include "pcm_device.h"

namespace {

// A private configuration, parsed from text, so the file and null devices never depend on the
// user's or the system's ALSA configuration.
struct ConfigDeleter {
  void operator()(snd_config_t* c) const { snd_config_delete(c); }
};
using ConfigPtr = std::shared_ptr<snd_config_t>;

// Returns null when a step fails, after deleting the half-built tree. On success the shared
// pointer owns the tree, so a system and its backends can hold it together.
ConfigPtr ParseConfig(const std::string& text) {
  snd_config_t* top = nullptr;
  if (snd_config_top(&top) < 0) return nullptr;
  snd_input_t* in = nullptr;
  if (snd_input_buffer_open(&in, text.data(), ssize_t(text.size())) < 0) {
    snd_config_delete(top);
    return nullptr;
  }
  int err = snd_config_load(top, in);
  snd_input_close(in);
  if (err < 0) {
    snd_config_delete(top);
    return nullptr;
  }
  return ConfigPtr(top, ConfigDeleter());
}

// Escapes quotes and backslashes so that a path stays one string in the configuration text: a"b
// becomes "a\"b".
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class CAlsaPcm final : public IPcmBackend {
 public:
  // name: the PCM to open; config: a private configuration, or null for the system's.
  CAlsaPcm(std::string captureName, std::string playbackName, ConfigPtr config)
      : m_captureName(std::move(captureName)), m_playbackName(std::move(playbackName)), m_config(std::move(config)) {}
  ~CAlsaPcm() override { Close(); }

  bool Open(const PcmParams& p, std::string* error) override {
    Close();
    m_params = p;
    const bool capture = p.direction == PcmDirection::Capture;
    m_name = capture ? m_captureName : m_playbackName;
    const snd_pcm_stream_t stream = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int err = m_config ? snd_pcm_open_lconf(&m_pcm, m_name.c_str(), stream, 0, m_config.get())
                       : snd_pcm_open(&m_pcm, m_name.c_str(), stream, 0);
    if (err < 0) {
      m_pcm = nullptr;
      if (error) *error = "cannot open " + m_name + ": " + snd_strerror(err);
      return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = p.rate;
    snd_pcm_uframes_t period = p.periodFrames;
    snd_pcm_uframes_t buffer = snd_pcm_uframes_t(p.periodFrames) * p.periods;
    // The chain stops at the first failing step and leaves its code in err for the message. The
    // "near" setters write the values they chose back into rate, period and buffer.
    if ((err = snd_pcm_hw_params_any(m_pcm, hw)) < 0 ||
        (err = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(m_pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(m_pcm, hw, 1)) < 0 ||
        (err = snd_pcm_hw_params_set_rate_near(m_pcm, hw, &rate, nullptr)) < 0 ||
        (err = snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, nullptr)) < 0 ||
        (err = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &buffer)) < 0 ||
        (err = snd_pcm_hw_params(m_pcm, hw)) < 0) {
      if (error) *error = "cannot set 16-bit mono " + std::to_string(p.rate) + " Hz on " + m_name + ": " + snd_strerror(err);
      Close();
      return false;
    }
    // The granted size, which may differ from the request; LatencyFrames derives the queued frames
    // from it.
    m_bufferFrames = long(buffer);
    // The near setter accepts a neighbouring rate, for example 44100 for 16000, which would change
    // pitch and timing, so only the exact rate is kept.
    if (rate != p.rate) {
      if (error) *error = m_name + " does not run at " + std::to_string(p.rate) + " Hz";
      Close();
      return false;
    }
    // Capture needs an explicit start because the device thread waits before its first read;
    // playback starts through its writes.
    if (capture && (err = snd_pcm_start(m_pcm)) < 0) {
      if (error) *error = "cannot start " + m_name + ": " + snd_strerror(err);
      Close();
      return false;
    }
    return true;
  }
  // Passes on snd_pcm_wait's result: 1 when ready, 0 on time-out, negative on an error. The
  // exchange consumes an interruption, so it ends one Wait. The flag is tested before the poll, so
  // a poll already under way lasts until the device or the time-out ends it.
  int Wait(int timeoutMs) override {
    if (!m_pcm) return -EBADF;
    if (m_interrupted.exchange(false)) return 0;
    int r = snd_pcm_wait(m_pcm, timeoutMs);
    return r;
  }
  int Read(short* samples, unsigned frames) override {
    snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, samples, frames);
    return int(n);
  }
  int Write(const short* samples, unsigned frames) override {
    snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, samples, frames);
    return int(n);
  }
  // snd_pcm_recover handles EINTR, EPIPE and ESTRPIPE and returns other errors as they came. After
  // an overrun or underrun it leaves the stream prepared, not running, so capture is started again
  // here, while playback resumes with its next write.
  bool Recover(int error) override {
    if (!m_pcm) return false;
    if (snd_pcm_recover(m_pcm, error, 1) < 0) return false;
    if (m_params.direction == PcmDirection::Capture) snd_pcm_start(m_pcm);
    return true;
  }
  void Interrupt() override { m_interrupted = true; }
  // Stops the PCM and drops its pending frames but keeps the handle, since the device thread may
  // still be inside a call on it; CPcmStream calls Close after joining that thread.
  void ForceClose() override {
    if (m_pcm) snd_pcm_drop(m_pcm);
  }
  void Close() override {
    if (m_pcm) snd_pcm_close(m_pcm);
    m_pcm = nullptr;
  }
  std::string Describe() const override { return "ALSA device \"" + m_name + "\""; }
  // snd_pcm_delay counts every frame between the application and the speaker (or microphone);
  // playback subtracts what still waits in our own periods of the buffer.
  long LatencyFrames() override {
    if (!m_pcm) return -1;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(m_pcm, &delay) < 0) return -1;
    if (m_params.direction == PcmDirection::Capture) return delay > 0 ? long(delay) : 0;
    snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);
    if (avail < 0) return -1;
    // For example, a 1280-frame buffer with 320 frames free holds 960 of our own; a delay of 1500
    // then leaves 540 beyond them.
    const long queued = m_bufferFrames - long(avail);
    return delay > queued ? long(delay - queued) : 0;
  }

 private:
  std::string m_captureName, m_playbackName, m_name;
  ConfigPtr m_config;
  PcmParams m_params;
  snd_pcm_t* m_pcm = nullptr;
  long m_bufferFrames = 0;
  std::atomic<bool> m_interrupted{false};
};

// Real cards, through the plug layer: -1 is "default", index i the i-th card with that direction.
// The lists come from each card's control interface; no PCM is opened, so a card another program
// is playing or recording on is still listed and that program is not disturbed.
class CAlsaSystem final : public IPcmSystem {
 public:
  // Rebuilds the list of one direction. Names and plughw strings are pushed together, so an index
  // into the returned list selects the matching entry of m_cards. Cards without the direction are
  // skipped, so index and card number can differ: if card 0 only plays and card 1 records on
  // device 0, capture index 0 is plughw:1,0.
  std::vector<std::string> Devices(PcmDirection direction) override {
    std::vector<std::string> names;
    m_cards[int(direction)].clear();
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
      std::string cardName;
      const int device = FirstPcmDevice(card, direction, &cardName);
      if (device < 0) continue;
      const std::string hw = "plughw:" + std::to_string(card) + "," + std::to_string(device);
      names.push_back(cardName.empty() ? hw : cardName);
      m_cards[int(direction)].push_back(hw);
    }
    return names;
  }
  // The backend keeps a plain pointer to this system, which must therefore outlive it.
  std::unique_ptr<IPcmBackend> CreateBackend() override {
    return std::make_unique<CAlsaDeviceBackend>(this);
  }
  std::string Name() const override { return "alsa"; }
  // Fills the list on first use, so a stream can open before Devices was called. An index past the
  // list is taken as a card number: 3 with two cards listed gives plughw:3,0.
  std::string DeviceName(PcmDirection d, int index) {
    if (index < 0) return "default";
    if (m_cards[int(d)].empty()) Devices(d);
    return size_t(index) < m_cards[int(d)].size() ? m_cards[int(d)][size_t(index)] : "plughw:" + std::to_string(index) + ",0";
  }

 private:
  // Resolves the device index at open time.
  class CAlsaDeviceBackend final : public IPcmBackend {
   public:
    explicit CAlsaDeviceBackend(CAlsaSystem* system) : m_system(system) {}
    // Reopening replaces the CAlsaPcm, whose destructor closes the old handle. The forwarding
    // calls from Wait to ForceClose need an earlier Open; Close, Describe and LatencyFrames also
    // work without one.
    bool Open(const PcmParams& p, std::string* error) override {
      const std::string name = m_system->DeviceName(p.direction, p.device);
      m_pcm = std::make_unique<CAlsaPcm>(name, name, nullptr);
      return m_pcm->Open(p, error);
    }
    int Wait(int t) override { return m_pcm->Wait(t); }
    int Read(short* s, unsigned f) override { return m_pcm->Read(s, f); }
    int Write(const short* s, unsigned f) override { return m_pcm->Write(s, f); }
    bool Recover(int e) override { return m_pcm->Recover(e); }
    void Interrupt() override { m_pcm->Interrupt(); }
    void ForceClose() override { m_pcm->ForceClose(); }
    void Close() override {
      if (m_pcm) m_pcm->Close();
    }
    std::string Describe() const override { return m_pcm ? m_pcm->Describe() : "ALSA device"; }
    long LatencyFrames() override { return m_pcm ? m_pcm->LatencyFrames() : -1; }

   private:
    CAlsaSystem* m_system;
    std::unique_ptr<CAlsaPcm> m_pcm;
  };
  // The first PCM device of the card with a subdevice for the direction, asked through the card's
  // control device; -1 when it has none. cardName receives the card's name.
  static int FirstPcmDevice(int card, PcmDirection direction, std::string* cardName) {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0) return -1;
    snd_ctl_card_info_t* cardInfo;
    snd_ctl_card_info_alloca(&cardInfo);
    if (snd_ctl_card_info(ctl, cardInfo) >= 0) *cardName = snd_ctl_card_info_get_name(cardInfo);
    snd_pcm_info_t* info;
    snd_pcm_info_alloca(&info);
    const auto stream = direction == PcmDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int device = -1, found = -1;
    while (found < 0 && snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
      snd_pcm_info_set_device(info, unsigned(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, stream);
      if (snd_ctl_pcm_info(ctl, info) >= 0) found = device;
    }
    snd_ctl_close(ctl);
    return found;
  }

  std::vector<std::string> m_cards[2];
};

// alsa-lib's own plugins from the private configuration: one device per direction.
class CAlsaPluginSystem final : public IPcmSystem {
 public:
  CAlsaPluginSystem(std::string name, ConfigPtr config) : m_name(std::move(name)), m_config(std::move(config)) {}
  std::vector<std::string> Devices(PcmDirection) override { return {m_name}; }
  // Each backend shares the configuration tree, which keeps it alive for a stream even after the
  // system is gone.
  std::unique_ptr<IPcmBackend> CreateBackend() override {
    return std::make_unique<CAlsaPcm>("sndio_capture", "sndio_playback", m_config);
  }
  std::string Name() const override { return m_name; }

 private:
  std::string m_name;
  ConfigPtr m_config;
};

}  // namespace

std::unique_ptr<IPcmSystem> CreateAlsaSystem() {
  SilenceAlsaErrors();
  return std::make_unique<CAlsaSystem>();
}

// Both PCMs sit on a null slave, so no card is involved: capture takes its samples from fileIn and
// playback writes its own to fileOut. Returns null if the configuration does not parse.
std::unique_ptr<IPcmSystem> CreateAlsaFileSystem(const std::string& fileIn, const std::string& fileOut) {
  SilenceAlsaErrors();
  std::string text =
      "pcm.sndio_capture { type file slave.pcm { type null } file \"/dev/null\" infile " + Quote(fileIn) +
      " format \"raw\" }\n"
      "pcm.sndio_playback { type file slave.pcm { type null } file " + Quote(fileOut) + " format \"raw\" }\n";
  ConfigPtr config = ParseConfig(text);
  if (!config) return nullptr;
  return std::make_unique<CAlsaPluginSystem>("file", config);
}

std::unique_ptr<IPcmSystem> CreateAlsaNullSystem() {
  SilenceAlsaErrors();
  ConfigPtr config = ParseConfig("pcm.sndio_capture { type null }\npcm.sndio_playback { type null }\n");
  if (!config) return nullptr;
  return std::make_unique<CAlsaPluginSystem>("null", config);
}
