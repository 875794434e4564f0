/*
 * Exposes a sound card's recording and playback levels on a fixed scale of 0 to 65535 and reports
 * changes made elsewhere. CVolumeIn and CVolumeOut each open a mixer backend, choose a control,
 * note its current state and then start a watch. A watch report is compared with the last seen
 * state, and only a difference reaches the callbacks. Each line guards its state with a recursive
 * lock, which must not be held while its watch is being stopped. CVolumeControl owns one line of
 * each kind and caches their values.
 */
#include "volume_lines.h"

#include <cmath>

#include "log_writer.h"

namespace {
constexpr uint32_t kScaleMax = 65535;
// The result codes of the Windows mixer that the log lines carry.
constexpr int kMixerError = 1, kBadDevice = 2;
}  // namespace

// Resets the last raw and virtual values, which belong to the old range. An inverted range
// collapses to the single value min, so m_max - m_min is not negative.
void CVirtualScale::SetRange(long min, long max) {
  m_min = min;
  m_max = max < min ? min : max;
  m_lastRaw = -1;
  m_lastValue = -1;
}

// On a device range of 0 to 31, 32768 gives 32768 * 31 / 65535, just over 15.5, and rounds to 16.
// ToVirtual(16) is 33825, so a trip through a coarse control does not return the same value.
long CVirtualScale::ToRaw(uint32_t value) const {
  if (value > kScaleMax) value = kScaleMax;
  return m_min + std::lround(double(value) * double(m_max - m_min) / kScaleMax);
}

int CVirtualScale::ToVirtual(long raw) const {
  // A control with a single level would divide by zero below.
  if (m_max == m_min) return 0;
  if (raw < m_min) raw = m_min;
  if (raw > m_max) raw = m_max;
  return int(std::lround(double(raw - m_min) * kScaleMax / double(m_max - m_min)));
}

// ---- recording line

int CVolumeIn::Open(uint32_t deviceId) {
  Close();  // before taking the lock: it joins the watch thread
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_deviceId = deviceId;
  m_mixer = m_factory ? m_factory() : CreateAlsaMixerBackend();
  if (!m_mixer || !m_mixer->Open(int(deviceId) == -1 ? -1 : int(deviceId))) {
    if (m_log) m_log->Log(2, "<CVolumeIn::Open>,Could not open Mixer. mmResult=%d\n", kBadDevice);
    m_mixer.reset();
    return 0;
  }
  for (const MixerElement& e : m_mixer->Elements()) {
    if (!e.hasCaptureVolume) continue;
    Source s;
    s.name = e.name;
    s.hasSwitch = e.hasCaptureSwitch;
    s.scale.SetRange(e.captureMin, e.captureMax);
    m_sources.push_back(std::move(s));
  }
  if (m_sources.empty()) {
    if (m_log) m_log->Log(2, "<CVolumeIn::Open>,Could not get component. mmResult=%d\n", kMixerError);
    // m_watch is still empty here, so Close has no thread to join while this lock is held.
    Close();
    return 0;
  }
  if (m_log) {
    m_log->Log(2, "\n\n input MixerLine.cConnections= %d\n", int(m_sources.size()));
    for (size_t i = 0; i < m_sources.size(); ++i)
      m_log->Log(2, "\n[%2d]  Volume=[%d:%ld:%d]  Name='%s' ", int(i), 0, m_sources[i].scale.Steps(), int(kScaleMax),
                 m_sources[i].name.c_str());
  }
  m_open = true;
  SelectSource();
  // Notes the starting levels before the watch begins, so that only later changes are reported. -1
  // marks a level that could not be read.
  for (Source& s : m_sources)
    if (!m_mixer->GetVolume(s.name, MixerDirection::Capture, &s.seenRaw)) s.seenRaw = -1;
  // A report arriving before Open returns waits for the lock in OnMixerChange. The callback holds
  // a bare `this`, so the watch must end before the line is destroyed.
  m_watch = m_mixer->Watch([this](const std::string& element) { OnMixerChange(element); });
  return 1;
}

int CVolumeIn::SelectSource() {
  m_selected = FindSelectedSource();
  return m_selected;
}

// Only looks and does not store, so OnMixerChange can compare the result with m_selected. If any
// source has a switch, those without one are passed over; when all switches are off or unreadable
// the answer is -1.
int CVolumeIn::FindSelectedSource() {
  // The selected source is the first whose capture switch is on; without switches the first source.
  int selected = -1;
  bool anySwitch = false;
  for (size_t i = 0; i < m_sources.size(); ++i) {
    if (!m_sources[i].hasSwitch) continue;
    anySwitch = true;
    int on = 0;
    if (m_mixer->GetSwitch(m_sources[i].name, MixerDirection::Capture, &on) && on) {
      selected = int(i);
      break;
    }
  }
  if (!anySwitch && !m_sources.empty()) selected = 0;
  return selected;
}

// Runs for each report of the watch. The callbacks it leads to run with the lock held; being
// recursive, it lets them call the getters, but they must not call Open or Close, which would wait
// for the thread they run on.
void CVolumeIn::OnMixerChange(const std::string& element) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_open) return;
  for (size_t i = 0; i < m_sources.size(); ++i) {
    if (m_sources[i].name != element) continue;
    // Another source chosen for recording in the card's mixer.
    if (m_sources[i].hasSwitch && FindSelectedSource() != m_selected) OnControlChange(kSelectorControl);
    // The call above may just have changed m_selected, so this tests against the new selection.
    if (int(i) != m_selected) continue;
    long raw = 0;
    Source& s = m_sources[i];
    if (m_mixer->GetVolume(s.name, MixerDirection::Capture, &raw) && raw != s.seenRaw) {
      s.seenRaw = raw;
      OnControlChange(uint32_t(i));
    }
  }
}

// The mixer stays open until the watch has gone, because a report in progress still reads from it.
// Closing a line that is not open does nothing harmful, and Open relies on that. The callbacks
// stay set.
void CVolumeIn::Close() {
  std::unique_ptr<IMixerWatch> watch;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    watch = std::move(m_watch);
  }
  watch.reset();  // joins the watch thread; a report it is making may be waiting for the lock
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_mixer) m_mixer->Close();
  m_mixer.reset();
  m_sources.clear();
  m_open = false;
}

int CVolumeIn::GetSelectedSource() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_open ? m_selected : -1;
}

int CVolumeIn::IsAvailable() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_open && m_selected >= 0 ? 1 : 0;
}
int CVolumeIn::GetSteps() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_open && m_selected >= 0 ? int(m_sources[m_selected].scale.Steps()) : -1;
}
int CVolumeIn::GetMinimum() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_open && m_selected >= 0 ? 0 : -1;
}
int CVolumeIn::GetMaximum() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_open && m_selected >= 0 ? int(kScaleMax) : -1;
}

int CVolumeIn::GetCurrentVolume() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  long raw = 0;
  // A closed line (no mixer for the device) answers -1 quietly: the level control asks every frame.
  if (!m_open || m_selected < 0) return -1;
  if (!m_mixer->GetVolume(m_sources[m_selected].name, MixerDirection::Capture, &raw)) {
    if (m_log) m_log->Log(2, "<CVolumeIn::GetCurrentVolume>,Could not get volume. mmResult=%d\n", kMixerError);
    return -1;
  }
  return m_sources[m_selected].scale.Read(raw);
}

void CVolumeIn::SetCurrentVolume(uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // A value above the scale is refused here, not clamped as in ToRaw.
  if (!m_open || m_selected < 0 || value > kScaleMax) return;
  Source& s = m_sources[m_selected];
  const long raw = s.scale.ToRaw(value);
  if (!m_mixer->SetVolume(s.name, MixerDirection::Capture, raw)) {
    if (m_log) m_log->Log(2, "<CVolumeIn::SetCurrentVolume> Could not set volume(%d) mmResult=%d\n", int(value), kMixerError);
    return;
  }
  // The scale gets both numbers because raw alone is coarser than the value asked for. seenRaw
  // makes the watch's report of this write look unchanged, so it calls no callback.
  s.scale.Remember(value, raw);
  s.seenRaw = raw;
}

void CVolumeIn::SetVolumeCallback(VolumeCallback cb) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_volumeCallback = std::move(cb);
}
void CVolumeIn::SetSourceCallback(VolumeCallback cb) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_sourceCallback = std::move(cb);
}

// controlId is either kSelectorControl or an index into m_sources; the index of an unselected
// source is ignored. The selection is stored before its callback runs. The volume callback
// receives -1 if the level cannot be read.
void CVolumeIn::OnControlChange(uint32_t controlId) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_open) return;
  if (controlId == kSelectorControl) {
    int selected = SelectSource();
    if (m_sourceCallback) m_sourceCallback(selected);
  } else if (int(controlId) == m_selected && m_volumeCallback) {
    m_volumeCallback(GetCurrentVolume());
  }
}

// ---- speakers line

int CVolumeOut::Open(uint32_t deviceId, uint32_t componentType) {
  Close();  // before taking the lock: it joins the watch thread
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_deviceId = deviceId;
  m_componentType = componentType;
  if (!Init(componentType)) {
    // Init can fail with the mixer already open, and Close releases it.
    Close();
    return 0;
  }
  return 1;
}

int CVolumeOut::Init(uint32_t componentType) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_mixer = m_factory ? m_factory() : CreateAlsaMixerBackend();
  if (!m_mixer || !m_mixer->Open(int(m_deviceId))) {
    if (m_log) m_log->Log(2, "<CVolumeOut::Init>,Could not open Mixer. mmResult=%d\n", kBadDevice);
    m_mixer.reset();
    return 0;
  }
  // The speakers destination: the card's master control, else its PCM control, else the first one.
  const MixerElement* chosen = nullptr;
  std::vector<MixerElement> elements = m_mixer->Elements();
  // Each name is tried over the whole list before the next, so Master wins even when PCM is listed
  // first. The empty name accepts the first element with a playback volume.
  for (const char* want : {"Master", "Speaker", "PCM", ""}) {
    for (const MixerElement& e : elements)
      if (e.hasPlaybackVolume && (!*want || e.name == want)) {
        chosen = &e;
        break;
      }
    if (chosen) break;
  }
  if (!chosen) {
    if (m_log) m_log->Log(2, "<CVolumeOut::Init>,Could not get component. mmResult=%d\n", kMixerError);
    return 0;
  }
  m_element = chosen->name;
  m_scale.SetRange(chosen->playbackMin, chosen->playbackMax);
  m_available = true;
  m_hasMute = chosen->hasPlaybackSwitch;
  if (m_log) {
    m_log->Log(2, "<CVolumeOut::Init>, \"%s\" Volume control for the Source Line adopted.\n", m_element.c_str());
    if (!m_hasMute) m_log->Log(2, "<CVolumeOut::Init>,Could not get the Mute Volume Control. mmResult=%d\n", kMixerError);
  }
  m_open = true;
  // As on the recording line, the state is noted before the watch starts. -1 differs from both
  // switch positions, so after a failed read the first state read counts as a change.
  if (!m_mixer->GetVolume(m_element, MixerDirection::Playback, &m_seenRaw)) m_seenRaw = -1;
  if (!m_hasMute || !m_mixer->GetSwitch(m_element, MixerDirection::Playback, &m_seenSwitch)) m_seenSwitch = -1;
  m_watch = m_mixer->Watch([this](const std::string& element) { OnMixerChange(element); });
  return 1;
}

// A report names only the element, so level and switch are compared separately: muting with the
// level unchanged calls only the mute callback.
void CVolumeOut::OnMixerChange(const std::string& element) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_open || element != m_element) return;
  long raw = 0;
  if (m_available && m_mixer->GetVolume(m_element, MixerDirection::Playback, &raw) && raw != m_seenRaw) {
    m_seenRaw = raw;
    OnControlChange(kVolumeControl);
  }
  int on = 0;
  if (m_hasMute && m_mixer->GetSwitch(m_element, MixerDirection::Playback, &on) && on != m_seenSwitch) {
    m_seenSwitch = on;
    OnControlChange(kMuteControl);
  }
}

void CVolumeOut::Close() {
  std::unique_ptr<IMixerWatch> watch;
  {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    watch = std::move(m_watch);
  }
  watch.reset();  // joins the watch thread; a report it is making may be waiting for the lock
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (m_mixer) m_mixer->Close();
  m_mixer.reset();
  m_open = m_available = m_hasMute = false;
}

std::string CVolumeOut::ElementName() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  // m_element keeps its old name after Close, hence the check.
  return m_open ? m_element : std::string();
}

int CVolumeOut::IsAvailable() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_open && m_available;
}
int CVolumeOut::GetSteps() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  return m_open ? int(m_scale.Steps()) : -1;
}
int CVolumeOut::GetMinimum() { return IsAvailable() ? 0 : -1; }
int CVolumeOut::GetMaximum() { return IsAvailable() ? int(kScaleMax) : -1; }

int CVolumeOut::GetCurrentVolume() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  long raw = 0;
  if (!m_open || !m_available || !m_mixer->GetVolume(m_element, MixerDirection::Playback, &raw)) {
    if (m_log) m_log->Log(2, "<CVolumeOut::GetCurrentVolume>,Could not get volume. mmResult=%d\n", kMixerError);
    return -1;
  }
  return m_scale.Read(raw);
}

void CVolumeOut::SetCurrentVolume(uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_open || !m_available || value > kScaleMax) return;
  const long raw = m_scale.ToRaw(value);
  if (!m_mixer->SetVolume(m_element, MixerDirection::Playback, raw)) {
    if (m_log) m_log->Log(2, "<CVolumeOut::SetCurrentVolume> Could not set volume(%d) mmResult=%d\n", int(value), kMixerError);
    return;
  }
  m_scale.Remember(value, raw);
  m_seenRaw = raw;
}

// The mixer's switch is on when sound passes, so mute is its inverse. A closed line, a missing
// switch and a failed read all answer 0, the same as not muted.
int CVolumeOut::GetMute() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  int on = 1;
  if (!m_open || !m_hasMute) return 0;
  if (!m_mixer->GetSwitch(m_element, MixerDirection::Playback, &on)) {
    if (m_log) m_log->Log(2, "<CVolumeOut::GetMute>,Get Mute failed,mmResult = %d\n", kMixerError);
    return 0;
  }
  return on ? 0 : 1;
}

int CVolumeOut::SetMute(int mute) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (!m_open || !m_hasMute) return 0;
  if (!m_mixer->SetSwitch(m_element, MixerDirection::Playback, mute ? 0 : 1)) {
    if (m_log) m_log->Log(2, "<CVolumeOut::SetMute>,Set Mute failed,mmResult = %d\n", kMixerError);
    return 0;
  }
  // Keeps the watch's report of this write from calling the mute callback.
  m_seenSwitch = mute ? 0 : 1;
  return 1;
}

void CVolumeOut::SetVolumeCallback(ValueCallback cb) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_volumeCallback = std::move(cb);
}
void CVolumeOut::SetMuteCallback(ValueCallback cb) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  m_muteCallback = std::move(cb);
}

void CVolumeOut::OnControlChange(uint32_t controlId) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  if (controlId == kVolumeControl && m_volumeCallback) m_volumeCallback(GetCurrentVolume());
  if (controlId == kMuteControl && m_muteCallback) m_muteCallback(GetMute());
}

// ---- controller

CVolumeControl::CVolumeControl(MixerFactory factory, CLogWriter* log) : m_in(factory, log), m_out(factory, log) {}

// Ends both watches while all members still exist, so no report can reach a line that is being
// destroyed.
CVolumeControl::~CVolumeControl() {
  m_in.Close();
  m_out.Close();
}

// Returns 0 if the line does not open, leaving the cached m_in values as they were. A device of -1
// survives the cast to uint32_t, because Open casts it back to int.
int CVolumeControl::SetCaptureDevice(int device) {
  m_in.Close();
  m_captureDevice = device;
  if (!m_in.Open(uint32_t(device))) return 0;
  // Close does not clear callbacks, so these empty ones replace those set earlier.
  m_in.SetVolumeCallback([](int) {});
  m_in.SetSourceCallback([](int) {});
  // m_cacheLock is taken first and the line's lock inside each getter. A line callback already
  // holds the line's lock, so it must not take m_cacheLock: the opposite order could deadlock.
  std::lock_guard<std::mutex> g(m_cacheLock);
  m_inSource = m_in.GetSelectedSource();
  m_inMax = m_in.GetMaximum();
  m_inMin = m_in.GetMinimum();
  m_inVolume = m_in.GetCurrentVolume();
  m_inSteps = m_in.GetSteps();
  return 1;
}

int CVolumeControl::SetPlayDevice(int device) {
  // The speakers line is always that of the preferred playback device (the stored id stays -1).
  (void)device;
  m_out.Close();
  if (!m_out.Open(uint32_t(m_playDevice), CVolumeOut::kSpeakers)) return 0;
  m_out.SetVolumeCallback([](int) {});
  m_out.SetMuteCallback([](int) {});
  std::lock_guard<std::mutex> g(m_cacheLock);
  // Read only after a successful Open, so a failure leaves the earlier values in the cache. An
  // element without a mute switch caches m_outMute as 0.
  m_outMax = m_out.GetMaximum();
  m_outMin = m_out.GetMinimum();
  m_outVolume = m_out.GetCurrentVolume();
  m_outSteps = m_out.GetSteps();
  m_outMute = m_out.GetMute();
  return 1;
}
