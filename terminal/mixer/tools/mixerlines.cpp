// mixerlines: shows the terminal's mixer lines on this machine as the left panel finds them (the
// speakers line, the microphone line or its fallback, the recording-source selector) and, with
// --watch, prints every change another program makes to them until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "program_usage.h"
#include "command_line.h"
#include "mixer_devices.h"
#include "mixer_volume.h"
#include "stop_signal.h"
#include "ui_app.h"

namespace {

// The result of GetValue chooses the form, not the value: -1 may be a real raw value, so a failed
// read is printed in words.
void PrintLine(const char* what, CMixerVolume& line) {
  long value = 0;
  if (!line.GetValue(&value)) {
    std::printf("%-10s available %d, range %d..%d (%d steps), no value\n", what, line.IsAvailable(), line.GetMin(),
                line.GetMax(), line.GetSteps());
    return;
  }
  std::printf("%-10s available %d, range %d..%d (%d steps), value %ld\n", what, line.IsAvailable(), line.GetMin(),
              line.GetMax(), line.GetSteps(), value);
}

// `user` is the label's address as given at registration. The labels are string literals, which
// live as long as the program, so the cast back holds.
void OnVolume(long value, uintptr_t user) {
  std::printf("%s volume %ld\n", reinterpret_cast<const char*>(user), value);
  // Flushed at once, so that a reader at the other end of a pipe sees each change when it happens.
  std::fflush(stdout);
}

void OnMute(long state, uintptr_t) {
  std::printf("speakers mute %ld\n", state);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: mixerlines [--watch]\n"
      "Shows the speakers line (card 0's Master, else PCM), the first card with a microphone source,\n"
      "the microphone line (else the default recording device's Capture line) and the recording\n"
      "source selector. --watch prints the changes other programs make until SIGINT or SIGTERM.\n";
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = WrongArgument(argc, argv, {}, {"--watch"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  CStopSignal stop;  // before any thread starts (the mixer watches run threads)
  // Without a display Qt's desktop platforms cannot start and the program would end. The offscreen
  // one needs none and still runs the event loop that the notification windows depend on; a
  // platform named by the user is kept.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  UiInitialize();

  const int devices = MixerDevices().Count();
  std::printf("mixer devices: %d\n", devices);
  CMasterOutputVolume speakers(0);
  PrintLine("speakers", speakers);
  std::printf("%-10s mute %d\n", "", speakers.GetMute());

  int micDevice = -1;
  uint32_t source = 0xFFFFFFFF;
  // Ends at the first card that has a microphone source; `source` then holds that source's number
  // on card micDevice.
  for (int d = 0; d < devices && micDevice < 0; ++d)
    if (FindMicrophoneLine(d, &source)) micDevice = d;
  std::unique_ptr<CMixerVolume> mic;
  std::string lineName;
  if (micDevice < 0) {
    std::printf("no microphone source on any card\n");
  } else {
    auto xxx = std::make_unique<CVolumeInXXX>(micDevice, source);
    // Copied now, because xxx is moved or destroyed below while the selector still needs the name.
    lineName = xxx->GetLineName();
    std::printf("microphone: device %d source %u \"%s\"\n", micDevice, source, lineName.c_str());
    if (xxx->IsAvailable()) {
      mic = std::move(xxx);
    } else {
      // The unusable line gives up its mixer and window before the fallback opens its own.
      xxx.reset();
      mic = std::make_unique<CVolumeInAny>();
      if (!mic->IsAvailable()) mic.reset();
    }
    if (mic) PrintLine("microphone", *mic);
    else std::printf("microphone line: none usable\n");
    CWaveInputLineVolume selector(micDevice);
    bool selected = false;
    // Tried in this order until one is accepted: the found line's own name, then the other
    // microphone names. lineName is empty when the line could not be opened, and is skipped.
    for (const std::string& name : {lineName, std::string("Microphone"), std::string("Mic Volume"), std::string("麦克风")})
      if (!name.empty() && (selected = selector.SelectSource(name))) {
        std::printf("recording source: \"%s\" selected\n", name.c_str());
        break;
      }
    if (!selected) std::printf("recording source: unchanged\n");
  }

  if (!HasFlag(argc, argv, "--watch")) return 0;
  // Set only now, so changes made before this point, the source selection above among them, print
  // nothing.
  speakers.SetChangeCallbacks(&OnVolume, &OnMute, reinterpret_cast<uintptr_t>("speakers"));
  if (mic) mic->SetChangeCallback(&OnVolume, reinterpret_cast<uintptr_t>("microphone"));
  // Change messages reach the callbacks only when UiPump runs, so the loop below has to keep
  // turning; the callbacks print from this same thread.
  std::printf("watching; Ctrl+C ends\n");
  std::fflush(stdout);
  while (!stop.Wait(20)) UiPump();
  return 0;
}
