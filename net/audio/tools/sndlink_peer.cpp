// sndlink_peer: one terminal's audio channel, run against a media server (for instance
// fake_media_server_audio). Captured PCM comes from a WAV file at 50 frames a second; what the
// source group mixes is written to another WAV file. Loss reports, summaries and FEC type changes
// are printed as they happen.
//
//   fake_media_server_audio --floor 1 --loss 10 &
//   sndlink_peer --port P --user 1 --send --in speech.wav --out /tmp/1.wav --auto-fec &
//   sndlink_peer --port P --user 2 --in speech.wav --out /tmp/2.wav
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "net_audio_channel.h"
#include "wav_file.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: sndlink_peer --port N [--server 127.0.0.1] [--conference N] --user N [--send]\n"
               "                    [--in in.wav] [--out out.wav] [--seconds N] [--auto-fec] [--fec N]\n"
               "                    [--format N] [--listen ID]...\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string server = "127.0.0.1", in, out;
  int port = 0, seconds = 10, fec = -1, format = -1;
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
    else if (a == "--listen" && hasValue) listen.push_back(static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10)));
    else {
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
  std::string error;
  if (!LoadSndworks(sndworks, std::string(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  CNetAudioChannel channel;
  channel.SetLogSink([user](const std::string& line) { std::printf("[%u] %s", user, line.c_str()); });
  channel.SetLibraries(nullptr, &sndworks);
  channel.Init(0, 16000);  // no sound card: this program plays the device threads itself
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
  short frame[320];
  size_t position = 0;
  int lastType = -1;
  const auto start = std::chrono::steady_clock::now();
  const int frames = seconds * 50;
  for (int n = 0; n < frames; ++n) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (n + 1)));
    for (short& s : frame) s = position < input.samples.size() ? input.samples[position++] : 0;
    channel.CapturePath(frame, sizeof frame);
    channel.ReadData(reinterpret_cast<uint8_t*>(frame), sizeof frame);
    output.samples.insert(output.samples.end(), frame, frame + 320);
    int type = 0;
    channel.ProcesserGetParam(7, &type);
    if (type != lastType) {
      std::printf("[%u] FEC type %d\n", user, type);
      lastType = type;
    }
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
