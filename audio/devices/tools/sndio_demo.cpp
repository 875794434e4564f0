// Runs sndio the way the terminal does: plays a far-end WAV, captures, cancels the echo and writes
// the delivered stream. With the sim backend the microphone hears the far end through an impulse
// response on top of a near-end WAV; the demo prints the ERLE of the delivered stream.
//   sndio_demo --list
//   sndio_demo --backend sim --far far.wav --near near.wav --rir rir.wav --aec on --seconds 20 --out cleaned.wav
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "echo_path.h"
#include "sndio.h"
#include "wav_file.h"

namespace {

struct Demo {
  std::vector<int16_t> far;
  size_t farPos = 0;
  std::mutex lock;
  std::vector<int16_t> delivered;
  std::atomic<int> frames{0};
};

int OnPlay(void* user, void*, short* samples, int length) {
  auto* d = static_cast<Demo*>(user);
  for (int i = 0; i < length / 2; ++i) samples[i] = d->far.empty() ? 0 : d->far[(d->farPos + i) % d->far.size()];
  d->farPos += size_t(length / 2);
  return length;
}

int OnCapture(void* user, void*, short* samples, int length) {
  auto* d = static_cast<Demo*>(user);
  std::lock_guard<std::mutex> g(d->lock);
  d->delivered.insert(d->delivered.end(), samples, samples + length / 2);
  ++d->frames;
  return 0;
}

bool LoadMono(const std::string& path, std::vector<int16_t>* out) {
  WavData w;
  std::string error;
  if (!ReadWav(path, w, &error) || w.channels != 1) {
    std::fprintf(stderr, "sndio_demo: %s: %s\n", path.c_str(), error.empty() ? "not mono" : error.c_str());
    return false;
  }
  *out = std::move(w.samples);
  return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: sndio_demo --list\n"
    "       sndio_demo [--backend alsa|file|null|sim] [--far far.wav] [--near near.wav] [--rir rir.wav]\n"
    "                  [--aec on|off] [--seconds S] [--mode 0|1] [--out cleaned.wav]\n";

int main(int argc, char** argv) {
  std::string backend, farPath, nearPath, rirPath, outPath;
  bool list = false, aec = true;
  double seconds = 10;
  int mode = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--list") list = true;
    else if (a == "--backend") backend = next();
    else if (a == "--far") farPath = next();
    else if (a == "--near") nearPath = next();
    else if (a == "--rir") rirPath = next();
    else if (a == "--out") outPath = next();
    else if (a == "--aec") aec = next() != "off";
    else if (a == "--seconds") seconds = std::atof(next().c_str());
    else if (a == "--mode") mode = std::atoi(next().c_str());
    else if (a == "--help" || a == "-h") return PrintUsage(kUsage);
    else return UsageError(argv[0], "unknown argument " + a, kUsage);
  }
  if (!backend.empty()) setenv("SNDIO_BACKEND", backend.c_str(), 1);
  if (!nearPath.empty()) setenv("SNDIO_SIM_NEAR", nearPath.c_str(), 1);
  if (!rirPath.empty()) setenv("SNDIO_SIM_RIR", rirPath.c_str(), 1);

  if (!ZQAUDIO_Init(mode, 16000)) {
    std::fprintf(stderr, "sndio_demo: ZQAUDIO_Init failed (see the library's log)\n");
    return 1;
  }
  if (list) {
    char name[256];
    for (int i = 0; i < ZQAUDIO_GetCapDevicesCount(); ++i)
      if (ZQAUDIO_GetCapDeviceName(i, name, sizeof name)) std::printf("capture  %d: %s\n", i, name);
    for (int i = 0; i < ZQAUDIO_GetPlayDevicesCount(); ++i)
      if (ZQAUDIO_GetPlayDeviceName(i, name, sizeof name)) std::printf("playback %d: %s\n", i, name);
    if (ZQAUDIO_GetCapDevicesCount() + ZQAUDIO_GetPlayDevicesCount() == 0) std::printf("no sound devices\n");
    ZQAUDIO_Release();
    return 0;
  }
  Demo demo;
  if (!farPath.empty() && !LoadMono(farPath, &demo.far)) return 1;
  if (farPath.empty()) demo.far = WhiteNoise(16000 * 4, 3000, 1);
  ZQAUDIO_SetAEC(aec ? 1 : 0);
  if (!ZQAUDIO_StartPlay(-1, &demo, &OnPlay, SNDIO_PLAY_ACCESS) ||
      !ZQAUDIO_StartCapture(-1, &demo, &OnCapture, SNDIO_CAPTURE_ACCESS)) {
    std::fprintf(stderr, "sndio_demo: the devices did not start (see the library's log)\n");
    ZQAUDIO_Release();
    return 1;
  }
  const int wanted = int(seconds * 50);
  // The sim backend runs on a virtual clock, as fast as it can; real devices in real time.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * 2 + 5);
  while (demo.frames < wanted && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ZQAUDIO_StopCapture();
  ZQAUDIO_StopPlay();
  ZQAUDIO_Release();

  std::lock_guard<std::mutex> g(demo.lock);
  std::printf("delivered %zu frames\n", demo.delivered.size() / 320);
  if (backend == "sim" && demo.delivered.size() > 16000 * 4) {
    // ERLE against the same run with the canceller off is the fair figure; as a quick look, the
    // power of the last seconds against the first half second (before the canceller converged).
    const size_t n = demo.delivered.size();
    const double early = PowerOf(demo.delivered.data() + 3200, 8000);
    const double late = PowerOf(demo.delivered.data() + n - 32000, 32000);
    std::printf("delivered power: first 0.5 s %.1f dB, last 2 s %.1f dB: %.1f dB less\n", 10 * std::log10(early + 1e-9),
                10 * std::log10(late + 1e-9), 10 * std::log10((early + 1e-9) / (late + 1e-9)));
  }
  if (!outPath.empty()) {
    WavData w;
    w.samples = demo.delivered;
    if (!WriteWav(outPath, w)) {
      std::fprintf(stderr, "sndio_demo: cannot write %s\n", outPath.c_str());
      return 1;
    }
  }
  return 0;
}
