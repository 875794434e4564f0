/*
 * Drives playback volume and mute through one mixer element picked in the constructor. The volume
 * goes through the CMixerVolume base, while mute is the element's playback switch read upside
 * down. With no usable element the mixer is closed again, and the mute calls then do nothing or
 * return 0.
 */
#include "mixer_volume.h"

CMixerVolume* CMasterOutputVolume::s_target = nullptr;

CMasterOutputVolume::CMasterOutputVolume(int device)
    : CMixerVolume(&s_target, "Master Output Volume Msg Wnd Class", "Master Output Volume Msg Wnd") {
  if (!OpenMixer(device)) return;
  // The speakers: the card's master control, else its PCM control.
  const MixerElement* speakers = nullptr;
  // Names form the outer loop, so Master wins even when PCM comes earlier in the element list.
  for (const char* name : {"Master", "PCM"}) {
    for (const MixerElement& e : m_elements)
      if (e.name == name && (e.hasPlaybackVolume || e.hasPlaybackSwitch)) {
        speakers = &e;
        break;
      }
    if (speakers) break;
  }
  if (!speakers) {
    CloseMixer();
    return;
  }
  m_lineFound = true;
  UseVolume(*speakers, MixerDirection::Playback);
  // Without a switch the mute element stays empty, which the mute methods test before touching the
  // mixer.
  if (speakers->hasPlaybackSwitch) {
    m_muteElement = speakers->name;
    m_muteControl = ControlId(speakers->name, true);
  }
}

CMasterOutputVolume::~CMasterOutputVolume() = default;

// The speakers line's only switch is its playback switch: on is sound, off is mute.
void CMasterOutputVolume::Enable() {
  if (m_mixer && !m_muteElement.empty()) m_mixer->SetSwitch(m_muteElement, MixerDirection::Playback, 1);
}

void CMasterOutputVolume::Disable() {
  if (m_mixer && !m_muteElement.empty()) m_mixer->SetSwitch(m_muteElement, MixerDirection::Playback, 0);
}

int CMasterOutputVolume::GetMute() {
  int on = 1;
  // A switch that is absent or cannot be read counts as not muted.
  if (!m_mixer || m_muteElement.empty() || !m_mixer->GetSwitch(m_muteElement, MixerDirection::Playback, &on)) return 0;
  return on ? 0 : 1;
}

int CMasterOutputVolume::SetMute(int state) {
  if (!m_mixer || m_muteElement.empty()) return 0;
  // The result tells success, not the mute state: SetMute(1) writes 0 to the switch and returns 1
  // if that worked.
  return m_mixer->SetSwitch(m_muteElement, MixerDirection::Playback, state ? 0 : 1) ? 1 : 0;
}

void CMasterOutputVolume::SetChangeCallbacks(MixerChangeCallback volume, MixerChangeCallback mute, uintptr_t user) {
  m_callback = volume;
  m_muteCallback = mute;
  m_user = user;
}

void CMasterOutputVolume::OnControlChange(uint32_t controlId) {
  CMixerVolume::OnControlChange(controlId);
  // The kNoControl test keeps an event without a control from matching an unset mute control.
  if (controlId != kNoControl && controlId == m_muteControl && m_muteCallback)
    m_muteCallback(GetMute(), m_user);
}
