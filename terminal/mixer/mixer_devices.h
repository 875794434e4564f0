// The machine's mixer devices as the terminal's mixer lines see them: device N is the N-th sound
// card, and the default recording device has a mixer of its own ("default"). Tests put fake cards
// in place of ALSA's.
#pragma once

#include <memory>
#include <vector>

#include "mixer_backend.h"

class IMixerDevices {
 public:
  virtual ~IMixerDevices() = default;
  virtual int Count() = 0;
  // An open mixer of device N (kDefaultRecording: the default recording device's); null when there
  // is no such device or it cannot be opened.
  virtual std::unique_ptr<IMixerBackend> Open(int device) = 0;

  static constexpr int kDefaultRecording = -1;
};

// The devices the mixer lines use: ALSA's cards unless a test installed others.
IMixerDevices& MixerDevices();
// Installs devices for the mixer lines made from now on (null: ALSA's again). The caller keeps them.
void SetMixerDevices(IMixerDevices* devices);
