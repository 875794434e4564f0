// Lists the capture and playback elements of a sound card's mixer (default card, or hw:N); with
// --watch it then prints every change another program makes (`amixer set ...`) until SIGINT or
// SIGTERM.
//   mixer_probe [CARD] [--watch]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "program_usage.h"
#include "mixer_backend.h"
#include "stop_signal.h"

constexpr const char* kUsage = "usage: mixer_probe [CARD] [--watch]\n";

int main(int argc, char** argv) {
  CStopSignal stop;  // before the watch thread starts
  int card = -1;
  bool watch = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--watch")) watch = true;
    else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return PrintUsage(kUsage);
    else if (argv[i][0] < '0' || argv[i][0] > '9')
      return UsageError(argv[0], std::string("unknown argument ") + argv[i], kUsage);
    else card = std::atoi(argv[i]);
  }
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
  if (!watch) return 0;
  std::mutex lock;  // the watch thread reads through the listing's handle only under this lock
  std::unique_ptr<IMixerWatch> w = mixer->Watch([&](const std::string& name) {
    std::lock_guard<std::mutex> g(lock);
    for (const MixerElement& e : mixer->Elements()) {
      if (e.name != name) continue;
      if (e.hasCaptureVolume) show(e, MixerDirection::Capture);
      if (e.hasPlaybackVolume) show(e, MixerDirection::Playback);
    }
    std::fflush(stdout);
  });
  if (!w) {
    std::printf("this card's mixer cannot be watched\n");
    return 1;
  }
  std::printf("watching for changes (Ctrl-C ends)\n");
  std::fflush(stdout);
  stop.Wait(-1);
  w.reset();
  return 0;
}
