// Mixer lines on the Windows volume scale 0..65535: the microphone's recording line (CVolumeIn),
// the speakers line (CVolumeOut) and the controller that opens them for the device in use.
// Each line maps the scale onto its element's raw range and remembers its own last value: a read
// that finds the raw value it set returns the value it was given, so small steps accumulate even on
// a coarse control. Every line operation takes the line's lock (the automatic volume on a device
// thread and a device restart on the caller's thread meet here).
// An open line watches its card's mixer: a change made by another program (`amixer set ...`) reaches
// OnControlChange once, on the watch's thread; the line's own writes are not reported back to it.
// Close stops the watch (outside the line's lock, since a report may be waiting for it); a change
// callback must not close or reopen its own line.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mixer_backend.h"

class CLogWriter;

using MixerFactory = std::function<std::unique_ptr<IMixerBackend>()>;

// The 0..65535 scale over a raw range.
class CVirtualScale {
 public:
  void SetRange(long min, long max);
  long ToRaw(uint32_t value) const;
  int ToVirtual(long raw) const;
  // Reads: our own value when the element still holds the raw value we set.
  int Read(long raw) const { return raw == m_lastRaw ? m_lastValue : ToVirtual(raw); }
  void Remember(uint32_t value, long raw) {
    m_lastValue = int(value);
    m_lastRaw = raw;
  }
  long Steps() const { return m_max - m_min + 1; }

 private:
  long m_min = 0, m_max = 0;
  long m_lastRaw = -1;
  int m_lastValue = -1;
};

class CVolumeIn {
 public:
  using VolumeCallback = std::function<void(int)>;
  CVolumeIn(MixerFactory factory, CLogWriter* log) : m_factory(std::move(factory)), m_log(log) {}
  virtual ~CVolumeIn() { Close(); }

  virtual int IsAvailable();
  virtual int GetSteps();
  virtual int GetMinimum();
  virtual int GetMaximum();
  virtual int GetCurrentVolume();
  virtual void SetCurrentVolume(uint32_t value);
  virtual void SetVolumeCallback(VolumeCallback cb);
  virtual int Open(uint32_t deviceId);
  virtual void Close();
  virtual void SetSourceCallback(VolumeCallback cb);
  // A control of the line changed outside: the source selection (kSelectorControl) or a volume.
  virtual void OnControlChange(uint32_t controlId);
  int GetSelectedSource();

  static constexpr uint32_t kSelectorControl = 0x10000;

 private:
  struct Source {
    std::string name;
    bool hasSwitch = false;
    CVirtualScale scale;
    long seenRaw = -1;  // the raw value last reported, written or found at open
  };
  int SelectSource();        // with the lock held
  int FindSelectedSource();  // with the lock held: the source the switches select now
  void OnMixerChange(const std::string& element);

  MixerFactory m_factory;
  CLogWriter* m_log;
  std::recursive_mutex m_lock;
  std::unique_ptr<IMixerBackend> m_mixer;
  bool m_open = false;
  uint32_t m_deviceId = 0;
  std::vector<Source> m_sources;
  int m_selected = -1;
  VolumeCallback m_volumeCallback, m_sourceCallback;
  std::unique_ptr<IMixerWatch> m_watch;
};

class CVolumeOut {
 public:
  using ValueCallback = std::function<void(int)>;
  CVolumeOut(MixerFactory factory, CLogWriter* log) : m_factory(std::move(factory)), m_log(log) {}
  virtual ~CVolumeOut() { Close(); }

  virtual int IsAvailable();
  virtual int GetSteps();
  virtual int GetMinimum();
  virtual int GetMaximum();
  virtual int GetCurrentVolume();
  virtual void SetCurrentVolume(uint32_t value);
  virtual void SetVolumeCallback(ValueCallback cb);
  virtual int Open(uint32_t deviceId, uint32_t componentType);
  virtual void Close();
  virtual void SetMuteCallback(ValueCallback cb);
  virtual int SetMute(int mute);
  virtual int GetMute();
  virtual int Init(uint32_t componentType);
  virtual void OnControlChange(uint32_t controlId);
  std::string ElementName();

  static constexpr uint32_t kVolumeControl = 1, kMuteControl = 2;
  static constexpr uint32_t kSpeakers = 4;  // the speakers destination

 private:
  MixerFactory m_factory;
  CLogWriter* m_log;
  std::recursive_mutex m_lock;
  std::unique_ptr<IMixerBackend> m_mixer;
  bool m_open = false, m_available = false, m_hasMute = false;
  uint32_t m_deviceId = 0, m_componentType = 0;
  void OnMixerChange(const std::string& element);

  std::string m_element;
  CVirtualScale m_scale;
  long m_seenRaw = -1;    // the raw volume last reported, written or found at open
  int m_seenSwitch = -1;  // the playback switch likewise
  ValueCallback m_volumeCallback, m_muteCallback;
  std::unique_ptr<IMixerWatch> m_watch;
};

class CVolumeControl {
 public:
  // Without a factory the lines open ALSA's simple mixer.
  explicit CVolumeControl(MixerFactory factory = {}, CLogWriter* log = nullptr);
  ~CVolumeControl();

  int SetCaptureDevice(int device);
  int SetPlayDevice(int device);
  CVolumeIn& In() { return m_in; }
  CVolumeOut& Out() { return m_out; }

 private:
  CVolumeIn m_in;
  CVolumeOut m_out;
  int m_captureDevice = -1, m_playDevice = -1;
  std::mutex m_cacheLock;
  int m_inSource = -1, m_inMax = -1, m_inMin = -1, m_inVolume = -1, m_inSteps = -1;
  int m_outMax = -1, m_outMin = -1, m_outVolume = -1, m_outSteps = -1, m_outMute = 0;
};
