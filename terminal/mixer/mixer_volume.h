// The terminal's mixer lines: the speakers volume and mute (CMasterOutputVolume), the microphone's
// recording volume (CVolumeInXXX, with CVolumeInAny as the fallback), the recording-source selector
// (CWaveInputLineVolume) and FindMicrophoneLine, over the sound card's ALSA simple mixer.
//
// Each object opens its device's mixer and a hidden notification window of its own. The mixer is
// watched on the watch's thread; every change of an element's volume or switch, made by this
// program or another (`amixer`, a desktop's volume applet), is posted to that window, and the
// window hands the changed control to its class's notification target: the object of the class
// constructed last, whose callbacks therefore run on the UI thread. Destroying any object of a
// class clears the target, which stops that class's notifications.
//
// Values are the element's raw ALSA values, signed (a range may lie below 0); GetMin and GetMax
// give its range. A control whose range is empty (max <= min) is not usable. A read reports its
// success apart from the value, so every raw value, -1 included, reaches the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mixer_backend.h"
#include "win32_types.h"

// The message a line's notification window receives for a changed control (lParam: its id).
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

// A line's change callback: (raw value, or the mute state; user value); the left panel passes
// itself as the user value.
using MixerChangeCallback = void (*)(long value, uintptr_t user);

// How an ALSA element is named among the recording sources: ALSA's short names are spelled the way
// the terminal looks for them ("Mic" is "Microphone"), and whether that name is a microphone's.
struct MixerLineName {
  std::string name;
  bool microphone = false;
};
MixerLineName DescribeMixerElement(const std::string& alsaName);

// The recording side of a card: the element that is the recording line itself ("Capture") and
// the recording sources, the other elements with a capture volume or switch, in the card's order.
inline constexpr const char* kRecordingLineElement = "Capture";
std::vector<MixerElement> RecordingSources(const std::vector<MixerElement>& elements);

class CMixerNotifyWnd;

class CMixerVolume {
 public:
  virtual ~CMixerVolume();
  CMixerVolume(const CMixerVolume&) = delete;
  CMixerVolume& operator=(const CMixerVolume&) = delete;

  virtual BOOL IsAvailable();
  virtual void Enable();
  virtual void Disable();
  virtual int GetSteps();
  virtual int GetMin();
  virtual int GetMax();
  // The first channel's raw value; FALSE (value untouched) when not available or the read fails.
  virtual BOOL GetValue(long* value);
  // Ignored unless available and min <= value <= max.
  virtual void SetValue(long value);
  virtual void SetChangeCallback(MixerChangeCallback callback, uintptr_t user);

  // A control of the mixer changed (the notification window's delivery to its class's target).
  virtual void OnControlChange(uint32_t controlId);

  static constexpr uint32_t kNoControl = 0xFFFFFFFF;

 protected:
  // classTarget: the class's notification target variable; the window names as the class's.
  CMixerVolume(CMixerVolume** classTarget, const char* windowClass, const char* windowName);

  // Opens the device's mixer (IMixerDevices::kDefaultRecording: the default recording device's)
  // with the notification window; on success the object becomes its class's target.
  bool OpenMixer(int device);
  // The line lookup failed: mixer and window go, the class's target is cleared.
  void CloseMixer();
  // Takes the element's volume in the direction as the volume control (usable when its range is
  // not empty).
  void UseVolume(const MixerElement& element, MixerDirection dir);
  // The id of an element's volume or switch control; kNoControl for an unknown element.
  uint32_t ControlId(const std::string& element, bool isSwitch) const;

  std::unique_ptr<IMixerBackend> m_mixer;
  std::vector<MixerElement> m_elements;  // as found at open: their order makes the control ids
  bool m_opened = false, m_lineFound = false, m_available = false;
  std::string m_volumeElement;
  MixerDirection m_volumeDirection = MixerDirection::Playback;
  long m_min = 0, m_max = 0;
  uint32_t m_volumeControl = kNoControl;
  MixerChangeCallback m_callback = nullptr;
  uintptr_t m_user = 0;

 private:
  void PostChange(const std::string& element);

  CMixerVolume** m_classTarget;
  const char* m_windowClass;
  const char* m_windowName;
  std::unique_ptr<CMixerNotifyWnd> m_window;
  std::unique_ptr<IMixerWatch> m_watch;
};

class CMasterOutputVolume : public CMixerVolume {
 public:
  // The speakers line of the device: the card's "Master" element, else its "PCM".
  explicit CMasterOutputVolume(int device);
  ~CMasterOutputVolume() override;

  // Unmute (Enable) and mute (Disable) the speakers.
  void Enable() override;
  void Disable() override;
  // The mute state (1 muted); 0 without a mute control, a mixer or on a failed read.
  int GetMute();
  // 1 on success; 0 otherwise or without a mute control.
  int SetMute(int state);
  virtual void SetChangeCallbacks(MixerChangeCallback volume, MixerChangeCallback mute, uintptr_t user);
  void OnControlChange(uint32_t controlId) override;

 private:
  static CMixerVolume* s_target;
  std::string m_muteElement;
  uint32_t m_muteControl = kNoControl;
  MixerChangeCallback m_muteCallback = nullptr;
};

class CVolumeInXXX : public CMixerVolume {
 public:
  // Recording source `source` of the device.
  CVolumeInXXX(int device, uint32_t source);
  ~CVolumeInXXX() override;
  // The source's name ("" until the line was found).
  const std::string& GetLineName() const { return m_lineName; }

 private:
  static CMixerVolume* s_target;
  std::string m_lineName;
};

class CVolumeInAny : public CMixerVolume {
 public:
  // The recording line itself on the default recording device's mixer; the value is not used.
  explicit CVolumeInAny(uint32_t unused = 0);
  ~CVolumeInAny() override;

 private:
  static CMixerVolume* s_target;
};

class CWaveInputLineVolume : public CMixerVolume {
 public:
  explicit CWaveInputLineVolume(int device);
  ~CWaveInputLineVolume() override;
  // Makes the named source the recording source: the item of the card's "Capture Source" or
  // "Input Source" list, else the source element's capture switch. False when nothing matched
  // exactly or the mixer refused.
  bool SelectSource(const std::string& name);
  // No volume control here.
  BOOL IsAvailable() override { return FALSE; }

 private:
  static CMixerVolume* s_target;
};

// True when the device's recording side has a microphone source named "麦克风" or, in any letter
// case, "microphone" or "mic volume"; writes its source index (-1 when none).
bool FindMicrophoneLine(int device, uint32_t* source);
