/*
 * Chooses the mixer element behind each recording line and switches the card's recording source.
 * The two volume lines close their mixer again when their element is missing, so a line that
 * failed holds no window or watch. Source numbers count through RecordingSources in
 * FindMicrophoneLine and CVolumeInXXX alike, which is why a number found by one fits the other.
 */
#include "mixer_devices.h"
#include "mixer_volume.h"

// One target per class, so a new line of one class leaves the notifications of the others alone.
CMixerVolume* CVolumeInXXX::s_target = nullptr;
CMixerVolume* CVolumeInAny::s_target = nullptr;
CMixerVolume* CWaveInputLineVolume::s_target = nullptr;

CVolumeInXXX::CVolumeInXXX(int device, uint32_t source)
    : CMixerVolume(&s_target, "VolumeInXXX Input Volume Msg Wnd Class", "Input Volume Msg Wnd") {
  if (!OpenMixer(device)) return;
  const std::vector<MixerElement> sources = RecordingSources(m_elements);
  if (source >= sources.size()) {
    CloseMixer();
    return;
  }
  const MixerElement& line = sources[source];
  m_lineFound = true;
  m_lineName = DescribeMixerElement(line.name).name;
  UseVolume(line, MixerDirection::Capture);
}

CVolumeInXXX::~CVolumeInXXX() = default;

CVolumeInAny::CVolumeInAny(uint32_t)
    : CMixerVolume(&s_target, "VolumeInAny Input Volume Msg Wnd Class", "Input Volume Msg Wnd") {
  if (!OpenMixer(IMixerDevices::kDefaultRecording)) return;
  for (const MixerElement& e : m_elements)
    if (e.name == kRecordingLineElement && e.hasCaptureVolume) {
      m_lineFound = true;
      UseVolume(e, MixerDirection::Capture);
      return;
    }
  CloseMixer();
}

CVolumeInAny::~CVolumeInAny() = default;

CWaveInputLineVolume::CWaveInputLineVolume(int device)
    : CMixerVolume(&s_target, "WaveInputLine Input Volume Msg Wnd Class", "Input Volume Msg Wnd") {
  if (OpenMixer(device)) m_lineFound = true;
}

CWaveInputLineVolume::~CWaveInputLineVolume() = default;

bool CWaveInputLineVolume::SelectSource(const std::string& name) {
  if (!m_mixer) return false;
  // A card that chooses its recording source from a list.
  for (const char* list : {"Capture Source", "Input Source"})
    for (const MixerElement& e : m_elements) {
      if (e.name != list || e.enumItems.empty()) continue;
      // Items are compared in the terminal's spelling: the item "Mic" answers to "Microphone" and
      // not to "Mic".
      for (size_t i = 0; i < e.enumItems.size(); ++i)
        if (DescribeMixerElement(e.enumItems[i]).name == name)
          return m_mixer->SetEnumItem(e.name, static_cast<int>(i));
      // A source list decides alone: when it lacks the name, the capture switches are not tried.
      return false;
    }
  // Otherwise each source element has its own capture switch.
  for (const MixerElement& e : RecordingSources(m_elements))
    if (e.hasCaptureSwitch && DescribeMixerElement(e.name).name == name)
      return m_mixer->SetSwitch(e.name, MixerDirection::Capture, 1);
  return false;
}

bool FindMicrophoneLine(int device, uint32_t* source) {
  // A mixer just for this lookup, given up on return; it needs neither window nor watch.
  auto mixer = MixerDevices().Open(device);
  if (!mixer) return false;
  if (source) *source = 0xFFFFFFFF;
  const std::vector<MixerElement> sources = RecordingSources(mixer->Elements());
  for (size_t i = 0; i < sources.size(); ++i)
    if (DescribeMixerElement(sources[i].name).microphone) {
      if (source) *source = static_cast<uint32_t>(i);
      return true;
    }
  return false;
}
