// Runs the echo-cancel front end on two simulated devices in virtual time: a playback device that
// plays white noise through an echo path into the microphone, and a capture device, with clock drift
// and timing jitter between them. Prints how often each pairing pattern occurred, the drops the
// canceller asked for, and the ERLE of the delivered frames per second.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "program_usage.h"
#include "aud_proc.h"
#include "echo_path.h"

namespace {

struct Delivery {
  std::vector<double> echoPower, outPower;  // per second
};

int OnCapture(void* user, void*, short* samples, int length) {
  auto* out = static_cast<std::vector<short>*>(user);
  out->insert(out->end(), samples, samples + length / 2);
  return 0;
}

// The signal at a fractional position: a Hann-windowed sinc over 32 neighbours (band-limited).
float FractionalSample(const std::vector<float>& x, double pos) {
  const long centre = long(std::floor(pos));
  double sum = 0.0;
  for (long n = centre - 15; n <= centre + 16; ++n) {
    if (n < 0 || size_t(n) >= x.size()) continue;
    const double t = pos - double(n);
    const double sinc = std::fabs(t) < 1e-9 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
    const double window = 0.5 + 0.5 * std::cos(M_PI * t / 16.5);
    sum += x[size_t(n)] * sinc * window;
  }
  return float(sum);
}

}  // namespace

constexpr const char* kUsage =
    "usage: aec_frontend_sim [--seconds S] [--drift-ppm P] [--jitter-ms J] [--delay-ms D] [--aec 0|1]\n";

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return PrintUsage(kUsage);
  if (const std::string wrong = UnknownOption(argc, argv, {"--aec", "--delay-ms", "--drift-ppm", "--help", "--jitter-ms", "--seconds"}); !wrong.empty())
    return UsageError(argv[0], wrong, kUsage);
  double seconds = 20, driftPpm = 0, jitterMs = 3, delayMs = 30;
  bool aec = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    double v = std::atof(argv[i + 1]);
    if (a == "--seconds") seconds = v;
    else if (a == "--drift-ppm") driftPpm = v;
    else if (a == "--jitter-ms") jitterMs = v;
    else if (a == "--delay-ms") delayMs = v;
    else if (a == "--aec") aec = v != 0;
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  CFakeMixer mixer;
  CAudProc proc([&] { return mixer.CreateBackend(); });
  proc.init(16000, 20);
  proc.SetAEC(aec ? 1 : 0);
  proc.SetVolumeControl(0);
  std::vector<short> delivered;
  proc.SetCallback(&delivered, &OnCapture);

  // The signals are continuous in sample time; jitter only moves the moments at which the devices
  // hand their periods over. The played stream is the noise after the front end's playback high-pass
  // (an identical filter here), the microphone hears it through the echo path, on its own clock.
  const size_t total = size_t(seconds * 16000) + 32000;
  std::vector<short> noise = WhiteNoise(total, 3000, 1);
  std::vector<short> played(noise);
  CDcBlockFilter playFilter;
  for (size_t i = 0; i + 320 <= total; i += 320) playFilter.FilterBlock(played.data() + i, 320);
  std::vector<float> echo(total);
  CEchoPath path(ExponentialRoomResponse(16000, 60, 2), int(delayMs * 16), 0.5, 1.0, 3);
  path.Process(played.data(), echo.data(), total);

  size_t playPos = 0, capturePos = 0;
  CAudioFrame* playFrame = new CAudioFrame(640);
  CAudioFrame* captureFrame = new CAudioFrame(640);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(0.0, jitterMs);
  double playClock = 0, captureClock = 0;
  const double ratio = 1.0 + driftPpm * 1e-6;
  int counts[16] = {}, sequences[2] = {};
  std::vector<float> echoOfCapture;
  while (captureClock < seconds * 1000.0) {
    const bool play = playClock + jitter(rng) <= captureClock + jitter(rng);
    const int before = proc.QueuedCount();
    const int beforePattern = proc.QueuedPattern();
    if (play) {
      std::memcpy(playFrame->data, noise.data() + playPos, 640);
      proc.PreparePlayback(playFrame->data, 640);
      playFrame->sequence = sequences[0]++;
      proc.PutFarEnd(&playFrame);
      playPos += 320;
      playClock += 20.0 * ratio;
    } else {
      for (int i = 0; i < 320; ++i) {
        // The microphone's clock against the loudspeaker's: a fractional position, interpolated.
        const double pos = double(capturePos + i) / ratio;
        const float e = FractionalSample(echo, pos);
        captureFrame->data[i] = Saturate16(e);
        echoOfCapture.push_back(e);
      }
      captureFrame->sequence = sequences[1]++;
      proc.PutNearEnd(&captureFrame);
      capturePos += 320;
      captureClock += 20.0;
    }
    // The arrival pattern that decided: the queued frames and this one.
    if (before > 0) ++counts[(before == 2 ? 8 : 0) + ((beforePattern << 1 | (play ? 0 : 1)) & 7)];
  }
  delete playFrame;
  delete captureFrame;
  // A pair is worked on as soon as both its frames are there, so at most two near frames wait.
  static const char* names[16] = {"xx", "xy", "yx", "yy", "", "", "", "", "", "", "", "", "", "", "yyx", "yyy"};
  std::printf("%.0f s, drift %.0f ppm, jitter %.1f ms, echo delay %.0f ms, canceller %s\n", seconds, driftPpm, jitterMs,
              delayMs, aec ? "on" : "off");
  for (int i = 0; i < 16; ++i)
    if (*names[i]) std::printf("  pattern %s: %d\n", names[i], counts[i]);
  std::printf("  frames played %d, captured %d, delivered %zu\n", sequences[0], sequences[1], delivered.size() / 320);
  // Delivered frame n carries near frame n, whatever drops happened around it.
  const size_t per = 16000;
  for (size_t s = 0; (s + 1) * per <= delivered.size() && (s + 1) * per <= echoOfCapture.size(); ++s) {
    double e = 1e-9, o = 1e-9;
    for (size_t i = s * per; i < (s + 1) * per; ++i) {
      e += double(echoOfCapture[i]) * echoOfCapture[i];
      o += double(delivered[i]) * delivered[i];
    }
    std::printf("  second %2zu  ERLE %6.1f dB\n", s, 10 * std::log10(e / o));
  }
  return 0;
}
