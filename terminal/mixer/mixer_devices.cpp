/*
 * Numbers ALSA's sound cards as devices and opens their mixers, with a process-wide pointer that
 * can put another set of devices in their place.
 */
#include "mixer_devices.h"

namespace {

class CAlsaMixerDevices final : public IMixerDevices {
 public:
  int Count() override { return static_cast<int>(ListAlsaCards().size()); }
  std::unique_ptr<IMixerBackend> Open(int device) override {
    int card = -1;  // "default"
    if (device != kDefaultRecording) {
      // A device is a position in this list, not ALSA's card number: with cards {0, 2}, device 1
      // opens card 2.
      const std::vector<int> cards = ListAlsaCards();
      if (device < 0 || static_cast<size_t>(device) >= cards.size()) return nullptr;
      card = cards[static_cast<size_t>(device)];
    }
    auto mixer = CreateAlsaMixerBackend();
    if (!mixer->Open(card)) return nullptr;
    return mixer;
  }
};

IMixerDevices* g_installed = nullptr;

}  // namespace

IMixerDevices& MixerDevices() {
  static CAlsaMixerDevices alsa;
  return g_installed ? *g_installed : alsa;
}

void SetMixerDevices(IMixerDevices* devices) { g_installed = devices; }
