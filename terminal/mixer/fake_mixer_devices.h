// Fake mixer devices for the tests and the left panel's demo (library terminal_mixer_fake, which
// the program does not link): device N is cards[N]; the default recording device is
// cards[defaultRecording]. Installed with SetMixerDevices.
#pragma once

#include <memory>
#include <vector>

#include "mixer_devices.h"

class CFakeMixerDevices : public IMixerDevices {
 public:
  std::vector<CFakeMixer*> cards;
  int defaultRecording = 0;

  int Count() override { return static_cast<int>(cards.size()); }
  std::unique_ptr<IMixerBackend> Open(int device) override;
};
