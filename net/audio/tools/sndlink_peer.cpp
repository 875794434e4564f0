// sndlink_peer: one terminal's audio channel, run against a media server (for instance
// fake_media_server_audio). Captured PCM comes from a WAV file at 50 frames a second; what the
// source group mixes is written to another WAV file. Loss reports, summaries and FEC type changes
// are printed as they happen.
//
// With --device the frames come from and go to sndio instead: `sim` (the simulated card, whose
// microphone hears the --in WAV), `file` (alsa-lib's file device reading the --in samples) or
// `alsa` (the sound card). The sim and file devices run as fast as they are served, so both device
// callbacks are held to real time here.
//
// It runs until SIGINT or SIGTERM (or for --seconds N), then writes --out and exits with status 0.
//
//   fake_media_server_audio --floor 1 --loss 10 &
//   sndlink_peer --port P --user 1 --send --in speech.wav --out /tmp/1.wav --auto-fec &
//   sndlink_peer --port P --user 2 --in speech.wav --out /tmp/2.wav --device sim
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "program_usage.h"
#include "net_audio_channel.h"
#include "sndio.h"
#include "stop_signal.h"
#include "wav_file.h"

namespace {

// The channel between sndio's device threads and the network, each direction held to real time.
struct DevicePeer {
  CNetAudioChannel* channel = nullptr;
  std::chrono::steady_clock::time_point start;
  uint64_t capturedSamples = 0;  // capture thread only
  uint64_t playedSamples = 0;    // playback thread only
  std::mutex lock;
  std::vector<int16_t> played;
};

void HoldToRealTime(const DevicePeer& p, uint64_t samples) {
  std::this_thread::sleep_until(p.start + std::chrono::microseconds(samples * 1000000 / 16000));
}

int OnDeviceCapture(void* user, void*, short* samples, int length) {
  auto* p = static_cast<DevicePeer*>(user);
  if (samples == nullptr || length <= 0) return 0;
  p->capturedSamples += uint64_t(length / 2);
  HoldToRealTime(*p, p->capturedSamples);
  p->channel->CapturePath(samples, length);
  return length;
}

int OnDevicePlay(void* user, void*, short* samples, int length) {
  auto* p = static_cast<DevicePeer*>(user);
  if (samples == nullptr || length <= 0) return 0;
  HoldToRealTime(*p, p->playedSamples);
  p->playedSamples += uint64_t(length / 2);
  p->channel->ReadData(reinterpret_cast<uint8_t*>(samples), length);
  std::lock_guard<std::mutex> g(p->lock);
  p->played.insert(p->played.end(), samples, samples + length / 2);
  return length;
}

// Points sndio at the chosen device; the file device reads `input` from a raw file made here.
bool SelectDevice(const std::string& device, const std::string& in, const WavData& input, std::string* rawFile) {
  if (device != "sim" && device != "file" && device != "alsa") return false;
  setenv("SNDIO_BACKEND", device.c_str(), 1);
  if (device == "sim") {
    if (!in.empty()) setenv("SNDIO_SIM_NEAR", in.c_str(), 1);
    setenv("SNDIO_SIM_GAIN", "0", 0);  // no echo of its own speakers unless asked for
  } else if (device == "file") {
    char name[] = "/tmp/sndlink_peer_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return false;
    close(fd);
    std::ofstream raw(name, std::ios::binary);
    for (int16_t v : input.samples) {
      const char b[2] = {char(uint16_t(v) & 0xff), char(uint16_t(v) >> 8)};
      raw.write(b, 2);
    }
    *rawFile = name;
    setenv("SNDIO_FILE_IN", name, 1);
    setenv("SNDIO_FILE_OUT", "/dev/null", 0);
  }
  return true;
}

void Usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: sndlink_peer --port N [--server 127.0.0.1] [--conference N] --user N [--send]\n"
               "                    [--in in.wav] [--out out.wav] [--seconds N] [--auto-fec] [--fec N]\n"
               "                    [--format N] [--listen ID]... [--device sim|file|alsa]\n"
               "Runs until SIGINT or SIGTERM, or for --seconds N.\n");
}

// Waits until `when` or a stop signal; true on the signal.
bool WaitUntil(CStopSignal& stop, std::chrono::steady_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
  return stop.Wait(ms > 0 ? int(ms) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--auto-fec", "--conference", "--device", "--fec", "--format", "--help", "--in", "--listen", "--out", "--port", "--seconds", "--send", "--server", "--user"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  CStopSignal stop;  // before any thread starts
  std::string server = "127.0.0.1", in, out, device;
  int port = 0, seconds = 0, fec = -1, format = -1;  // seconds 0: until a signal
  uint32_t conference = 9, user = 0;
  bool send = false, autoFec = false;
  std::vector<uint32_t> listen;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--send") send = true;
    else if (a == "--auto-fec") autoFec = true;
    else if (a == "--server" && hasValue) server = argv[++i];
    else if (a == "--port" && hasValue) port = std::atoi(argv[++i]);
    else if (a == "--conference" && hasValue) conference = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--user" && hasValue) user = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--in" && hasValue) in = argv[++i];
    else if (a == "--out" && hasValue) out = argv[++i];
    else if (a == "--seconds" && hasValue) seconds = std::atoi(argv[++i]);
    else if (a == "--fec" && hasValue) fec = std::atoi(argv[++i]);
    else if (a == "--format" && hasValue) format = std::atoi(argv[++i]);
    else if (a == "--device" && hasValue) device = argv[++i];
    else if (a == "--listen" && hasValue) listen.push_back(static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10)));
    else if (a == "--help") {
      Usage(stdout);
      return 0;
    } else {
      Usage();
      return 2;
    }
  }
  if (port <= 0 || user == 0) {
    Usage();
    return 2;
  }

  WavData input;
  if (!in.empty()) {
    std::string error;
    if (!ReadWav(in, input, &error)) {
      std::fprintf(stderr, "%s: %s\n", in.c_str(), error.c_str());
      return 1;
    }
    if (input.rate != 16000 || input.channels != 1) {
      std::fprintf(stderr, "%s: 16000 Hz mono wanted\n", in.c_str());
      return 1;
    }
  }

  static SndworksApi sndworks;
  static SndioApi sndio;
  std::string error, rawFile;
  if (!LoadSndworks(sndworks, std::string(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!device.empty()) {
    if (!SelectDevice(device, in, input, &rawFile)) {
      std::fprintf(stderr, "unknown device %s, or no room for its input file\n", device.c_str());
      return 2;
    }
    if (!LoadSndio(sndio, std::string(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  CNetAudioChannel channel;
  channel.SetLogSink([user](const std::string& line) { std::printf("[%u] %s", user, line.c_str()); });
  // Without a device this program plays the device threads itself.
  channel.SetLibraries(device.empty() ? nullptr : &sndio, &sndworks);
  if (!channel.Init(0, 16000) && !device.empty()) {
    std::fprintf(stderr, "the %s device did not start\n", device.c_str());
    return 1;
  }
  if (format < 0) {  // the first encode format of the processing library
    unsigned char id = 0;
    char name[64] = {};
    if (sndworks.GetEncodeFormatName(0, id, name, sizeof name, 1)) {
      format = id;
      std::printf("[%u] encode format %d (%s)\n", user, format, name);
    }
  }
  if (format >= 0) {
    int v = format;
    channel.ProcesserSetParam(10, &v);
  }
  if (fec >= 0) channel.ProcesserSetParam(7, &fec);
  channel.AutoSetFec(autoFec ? 1 : 0);
  for (uint32_t id : listen) channel.AddSource(id);
  if (server.rfind("127.", 0) == 0) channel.SetBindAddress(INADDR_LOOPBACK);
  if (!channel.Connect(conference, user, server.c_str(), port)) {
    std::fprintf(stderr, "connect failed\n");
    return 1;
  }
  std::printf("[%u] local port %u, server %s:%d, sending %s\n", user, channel.BoundPort(), server.c_str(), port,
              send ? "on" : "off");
  channel.SetSendAudio(send ? 1 : 0);

  WavData output;
  int lastType = -1;
  auto showFec = [&] {
    int type = 0;
    channel.ProcesserGetParam(7, &type);
    if (type != lastType) {
      std::printf("[%u] FEC type %d\n", user, type);
      lastType = type;
    }
  };
  if (!device.empty()) {
    static DevicePeer peer;
    peer.channel = &channel;
    peer.start = std::chrono::steady_clock::now();
    if (!sndio.StartPlay(-1, &peer, &OnDevicePlay, SNDIO_PLAY_ACCESS) ||
        !sndio.StartCapture(-1, &peer, &OnDeviceCapture, SNDIO_CAPTURE_ACCESS)) {
      std::fprintf(stderr, "the %s device did not start\n", device.c_str());
    } else {
      for (int n = 0; seconds <= 0 || n < seconds * 50; ++n) {
        if (WaitUntil(stop, peer.start + std::chrono::milliseconds(20 * (n + 1)))) break;
        showFec();
        if (n % 250 == 249)
          std::printf("[%u] %d s: %u frames captured, %zu sources\n", user, (n + 1) / 50, channel.FrameCounter(),
                      channel.SourceIds().size());
        std::fflush(stdout);
      }
    }
    sndio.StopCapture();
    sndio.StopPlay();
    channel.Disconnect();
    channel.Release();
    if (!rawFile.empty()) unlink(rawFile.c_str());
    std::lock_guard<std::mutex> g(peer.lock);
    output.samples = peer.played;
    if (!out.empty() && !WriteWav(out, output)) {
      std::fprintf(stderr, "cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  }
  short frame[320];
  size_t position = 0;
  const auto start = std::chrono::steady_clock::now();
  const int frames = seconds * 50;
  for (int n = 0; frames <= 0 || n < frames; ++n) {
    if (WaitUntil(stop, start + std::chrono::milliseconds(20 * (n + 1)))) break;
    for (short& s : frame) s = position < input.samples.size() ? input.samples[position++] : 0;
    channel.CapturePath(frame, sizeof frame);
    channel.ReadData(reinterpret_cast<uint8_t*>(frame), sizeof frame);
    output.samples.insert(output.samples.end(), frame, frame + 320);
    showFec();
    if (n % 250 == 249) {
      std::printf("[%u] %d s: %u frames captured, %zu sources\n", user, (n + 1) / 50, channel.FrameCounter(),
                  channel.SourceIds().size());
    }
    std::fflush(stdout);
  }
  channel.Disconnect();
  if (!out.empty() && !WriteWav(out, output)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
