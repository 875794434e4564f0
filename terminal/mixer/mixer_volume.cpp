/*
 * Turns a card's mixer elements into lines with one volume control each and reports changes made
 * to them. OpenMixer opens the card, a hidden window and the watch; a derived class then picks its
 * element with UseVolume, and GetValue and SetValue work on that element. A change travels from
 * the watch's thread through PostChange as a window message to OnControlChange, which reads the
 * value again and calls the callback.
 */
#include "mixer_volume.h"

#include <cctype>

#include "mixer_devices.h"
#include "ui_wnd.h"

// ALSA's short name for a card's microphone input is "Mic"; the terminal looks for the names
// sound cards' mixers gave it elsewhere: "Microphone", "Mic Volume" or "麦克风", in any letter case.
MixerLineName DescribeMixerElement(const std::string& alsaName) {
  // Only the exact name "Mic" is respelled: it becomes "Microphone" and counts as one, while "Mic
  // Boost" keeps its name and does not.
  MixerLineName line{alsaName == "Mic" ? std::string("Microphone") : alsaName, false};
  std::string lower = line.name;
  // tolower needs the value of an unsigned char; the bytes of a Chinese name can be negative as
  // plain char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  line.microphone = line.name == "麦克风" || lower == "microphone" || lower == "mic volume";
  return line;
}

std::vector<MixerElement> RecordingSources(const std::vector<MixerElement>& elements) {
  std::vector<MixerElement> sources;
  for (const MixerElement& e : elements)
    if ((e.hasCaptureVolume || e.hasCaptureSwitch) && e.name != kRecordingLineElement) sources.push_back(e);
  return sources;
}

// The hidden window of a line: hands each changed control to its class's notification target.
class CMixerNotifyWnd : public CWnd {
 public:
  explicit CMixerNotifyWnd(CMixerVolume** classTarget) : m_classTarget(classTarget) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The target is looked up on delivery, since a message still queued may arrive after the
    // target was cleared.
    if (message == MM_MIXM_CONTROL_CHANGE && *m_classTarget)
      (*m_classTarget)->OnControlChange(static_cast<uint32_t>(lParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  CMixerVolume** m_classTarget;
};

CMixerVolume::CMixerVolume(CMixerVolume** classTarget, const char* windowClass, const char* windowName)
    : m_classTarget(classTarget), m_windowClass(windowClass), m_windowName(windowName) {}

CMixerVolume::~CMixerVolume() {
  *m_classTarget = nullptr;
  m_watch.reset();  // no report runs after this, so nothing is posted to a window going away
  if (m_window && m_window->GetSafeHwnd()) m_window->DestroyWindow();
}

bool CMixerVolume::OpenMixer(int device) {
  if (MixerDevices().Count() <= 0) return false;
  auto window = std::make_unique<CMixerNotifyWnd>(m_classTarget);
  if (!window->CreateEx(0, m_windowClass, m_windowName, WS_POPUP | WS_DISABLED, 0, 0, 0, 0, nullptr, 0)) return false;
  window->ShowWindow(SW_HIDE);
  m_mixer = MixerDevices().Open(device);
  if (!m_mixer) {
    window->DestroyWindow();
    return false;
  }
  m_window = std::move(window);
  // Filled before the watch starts, because PostChange reads the list and the window on the
  // watch's thread without a lock.
  m_elements = m_mixer->Elements();
  m_opened = true;
  *m_classTarget = this;
  // The watch posts from its own thread; the window's handle stays valid until the watch is gone.
  m_watch = m_mixer->Watch([this](const std::string& element) { PostChange(element); });
  return true;
}

void CMixerVolume::CloseMixer() {
  // The watch ends first, since its reports use the window and the handle must outlive them.
  m_watch.reset();
  m_mixer.reset();
  if (m_window && m_window->GetSafeHwnd()) m_window->DestroyWindow();
  m_window.reset();
  m_opened = false;
  *m_classTarget = nullptr;
}

void CMixerVolume::PostChange(const std::string& element) {
  const HWND hwnd = m_window ? m_window->GetSafeHwnd() : nullptr;
  if (!hwnd) return;
  // The watch does not say whether the volume or the switch changed: both are reported.
  for (bool isSwitch : {false, true}) {
    const uint32_t id = ControlId(element, isSwitch);
    if (id != kNoControl) ::PostMessage(hwnd, MM_MIXM_CONTROL_CHANGE, 0, static_cast<LPARAM>(id));
  }
}

// Two ids per element: the one at index 3 has 6 for its volume and 7 for its switch. Of equal
// names the first counts.
uint32_t CMixerVolume::ControlId(const std::string& element, bool isSwitch) const {
  for (size_t i = 0; i < m_elements.size(); ++i)
    if (m_elements[i].name == element) return static_cast<uint32_t>(i * 2 + (isSwitch ? 1 : 0));
  return kNoControl;
}

void CMixerVolume::UseVolume(const MixerElement& element, MixerDirection dir) {
  const bool has = dir == MixerDirection::Capture ? element.hasCaptureVolume : element.hasPlaybackVolume;
  m_volumeElement = element.name;
  m_volumeDirection = dir;
  m_min = dir == MixerDirection::Capture ? element.captureMin : element.playbackMin;
  m_max = dir == MixerDirection::Capture ? element.captureMax : element.playbackMax;
  m_volumeControl = has ? ControlId(element.name, false) : kNoControl;
  // A range such as 0..0 leaves nothing to set, so the line is unavailable although the element
  // has a volume.
  m_available = has && m_max > m_min;
}

BOOL CMixerVolume::IsAvailable() { return m_available ? TRUE : FALSE; }

void CMixerVolume::Enable() {}

void CMixerVolume::Disable() {}

// Both ends count: a range of 0..31 has 32 steps.
int CMixerVolume::GetSteps() { return m_available ? static_cast<int>(m_max - m_min + 1) : -1; }

int CMixerVolume::GetMin() { return m_available ? static_cast<int>(m_min) : -1; }

int CMixerVolume::GetMax() { return m_available ? static_cast<int>(m_max) : -1; }

BOOL CMixerVolume::GetValue(long* value) {
  long raw = 0;
  if (!value || !m_available || !m_mixer || !m_mixer->GetVolume(m_volumeElement, m_volumeDirection, &raw))
    return FALSE;
  *value = raw;
  return TRUE;
}

void CMixerVolume::SetValue(long value) {
  // Values outside the range are dropped, not clamped: with 0..31, a 32 changes nothing.
  if (!m_available || !m_mixer || value < m_min || value > m_max) return;
  m_mixer->SetVolume(m_volumeElement, m_volumeDirection, value);
}

void CMixerVolume::SetChangeCallback(MixerChangeCallback callback, uintptr_t user) {
  m_callback = callback;
  m_user = user;
}

void CMixerVolume::OnControlChange(uint32_t controlId) {
  // The second test matters for a line without a volume: its own id is kNoControl too, so the
  // first would let that id pass.
  if (controlId != m_volumeControl || controlId == kNoControl) return;
  long value = 0;
  if (GetValue(&value) && m_callback) m_callback(value, m_user);
}
