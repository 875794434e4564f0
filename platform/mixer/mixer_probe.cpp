// Lists the capture and playback elements of a sound card's mixer (default card, or hw:N).
#include <cstdio>
#include <cstdlib>

#include "mixer_backend.h"

int main(int argc, char** argv) {
  const int card = argc > 1 ? std::atoi(argv[1]) : -1;
  std::unique_ptr<IMixerBackend> mixer = CreateAlsaMixerBackend();
  if (!mixer->Open(card)) {
    std::printf("no mixer on %s: this machine has no sound card (or no access to it)\n",
                card < 0 ? "the default card" : ("card " + std::to_string(card)).c_str());
    return 1;
  }
  std::printf("%s\n", mixer->Describe().c_str());
  auto show = [&](const MixerElement& e, MixerDirection dir) {
    const bool capture = dir == MixerDirection::Capture;
    long raw = 0;
    int sw = -1;
    mixer->GetVolume(e.name, dir, &raw);
    if (capture ? e.hasCaptureSwitch : e.hasPlaybackSwitch) mixer->GetSwitch(e.name, dir, &sw);
    const char* state = sw < 0 ? "" : capture ? (sw ? ", selected" : ", not selected") : (sw ? ", on" : ", muted");
    std::printf("%-8s %-24s raw %ld of %ld..%ld%s\n", capture ? "capture" : "playback", e.name.c_str(), raw,
                capture ? e.captureMin : e.playbackMin, capture ? e.captureMax : e.playbackMax, state);
  };
  for (const MixerElement& e : mixer->Elements()) {
    if (e.hasCaptureVolume) show(e, MixerDirection::Capture);
    if (e.hasPlaybackVolume) show(e, MixerDirection::Playback);
  }
  return 0;
}
