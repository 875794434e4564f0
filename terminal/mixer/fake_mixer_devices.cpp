/*
 * Resolves a device number to a new backend from the matching fake card.
 */
#include "fake_mixer_devices.h"

std::unique_ptr<IMixerBackend> CFakeMixerDevices::Open(int device) {
  if (device == kDefaultRecording) device = defaultRecording;
  // With two cards, -1 and 2 give null, as does an empty slot.
  if (device < 0 || static_cast<size_t>(device) >= cards.size() || !cards[static_cast<size_t>(device)]) return nullptr;
  auto mixer = cards[static_cast<size_t>(device)]->CreateBackend();
  if (!mixer->Open(device)) return nullptr;
  return mixer;
}
