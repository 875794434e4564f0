// sndlink_bench: mouth-to-ear latency and CPU per 20 ms frame of the network audio channel on
// loopback, beside two named peers measured in the same run:
//   device alone  - the simulated sound card's captured frames handed straight to its playback;
//   codec alone   - the same sndworks processer and source group, the payload written back locally;
//   sndlink 0 %   - a sending and a receiving channel through the loopback media relay;
//   sndlink 10 %  - the same with 10 % of the relayed datagrams dropped;
//   bare speex    - what a user's own minimal stack would be: Speex wideband encoded on the capture
//                   thread, one UDP datagram per frame through a forwarding hop on loopback that
//                   drops the same share of datagrams, decoded on the playback thread (whatever has
//                   arrived, the decoder's concealment when nothing has). No jitter buffer, no
//                   mixing, no relay protocol.
// The microphone is the simulated sound card (platform/audio's sim device) hearing a click every
// second; latency is the time from a click's first sample on the capture clock to its arrival in
// the played stream on the playback clock (both on the card's virtual clock). Both device threads
// are held to real time so the network runs at its natural pace. The sndlink rows run twice to
// show how stable the per-thread CPU figures are.
//
//   sndlink_bench [--seconds N] [--format N] [--out-dir DIR]
#include <arpa/inet.h>
#include <speex/speex.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio_libs.h"
#include "fake_media_server_audio.h"
#include "loopback_udp.h"
#include "net_audio_channel.h"
#include "pcm_device.h"
#include "sim_sound_card.h"
#include "wav_file.h"

namespace {

constexpr unsigned kRate = 16000;
constexpr unsigned kFrame = 320;  // 20 ms
constexpr int kClickEveryMs = 1000;
constexpr int kClickFirstMs = 500;
constexpr int kClickLengthMs = 30;
constexpr int kClickAmplitude = 16000;
// The device buffers of the terminal's sound manager for a card at the library's rate (three
// periods of 20 ms each way).
constexpr unsigned kPlayPeriods = 3;

int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Silence with a 1 kHz burst every second.
std::vector<int16_t> MakeClicks(int seconds, std::vector<size_t>* onsets) {
  std::vector<int16_t> s(size_t(seconds) * kRate, 0);
  for (int ms = kClickFirstMs; ms + kClickLengthMs < seconds * 1000; ms += kClickEveryMs) {
    const size_t at = size_t(ms) * kRate / 1000;
    onsets->push_back(at);
    for (size_t i = 0; i < size_t(kClickLengthMs) * kRate / 1000; ++i)
      s[at + i] = int16_t(kClickAmplitude * std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate));
  }
  return s;
}

// The frame path under measurement: what the capture device hands in, what the playback device reads.
class IPath {
 public:
  virtual ~IPath() = default;
  virtual void Captured(short* frame) = 0;
  virtual void Play(short* frame) = 0;
};

// Device alone: captured frames queue up and are played in order.
class CDevicePath final : public IPath {
 public:
  void Captured(short* frame) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_frames.emplace_back(frame, frame + kFrame);
  }
  void Play(short* frame) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_frames.empty()) {
      std::fill(frame, frame + kFrame, 0);
      return;
    }
    std::copy(m_frames.front().begin(), m_frames.front().end(), frame);
    m_frames.pop_front();
  }

 private:
  std::mutex m_lock;
  std::deque<std::vector<short>> m_frames;
};

// Codec alone: the channel's processer encodes, the payload goes straight into its own source group.
class CCodecLoop final : public CAudioChannel {
 public:
  int SendFrame(uint8_t* payload, int length) override {
    WriteSource(kSource, m_sequence++, payload, length);
    return 0;
  }
  static constexpr uint32_t kSource = 7;

 private:
  uint32_t m_sequence = 0;
};

class CChannelPath final : public IPath {
 public:
  CChannelPath(CAudioChannel* sender, CAudioChannel* receiver) : m_sender(sender), m_receiver(receiver) {}
  void Captured(short* frame) override { m_sender->CapturePath(frame, int(kFrame * 2)); }
  void Play(short* frame) override { m_receiver->ReadData(reinterpret_cast<uint8_t*>(frame), int(kFrame * 2)); }

 private:
  CAudioChannel* m_sender;
  CAudioChannel* m_receiver;
};

// The peer: Speex wideband over plain UDP through a hop that drops lossPercent of the datagrams.
class CBareSpeexPath final : public IPath {
 public:
  CBareSpeexPath(int lossPercent, uint32_t seed) : m_hop(lossPercent / 100.0, seed, m_receiver.Port()) {
    m_encoder = speex_encoder_init(&speex_wb_mode);
    m_decoder = speex_decoder_init(&speex_wb_mode);
    int quality = 8;
    speex_encoder_ctl(m_encoder, SPEEX_SET_QUALITY, &quality);
    speex_bits_init(&m_encodeBits);
    speex_bits_init(&m_decodeBits);
  }
  ~CBareSpeexPath() override {
    speex_bits_destroy(&m_encodeBits);
    speex_bits_destroy(&m_decodeBits);
    speex_encoder_destroy(m_encoder);
    speex_decoder_destroy(m_decoder);
  }
  void Captured(short* frame) override {
    speex_bits_reset(&m_encodeBits);
    speex_encode_int(m_encoder, frame, &m_encodeBits);
    char bytes[256];
    const int n = speex_bits_write(&m_encodeBits, bytes, sizeof bytes);
    m_sender.SendTo(bytes, static_cast<size_t>(n), m_hop.Port());
  }
  void Play(short* frame) override {
    char bytes[256];
    const long n = m_receiver.Receive(bytes, sizeof bytes, 0);
    if (n > 0) {
      speex_bits_read_from(&m_decodeBits, bytes, static_cast<int>(n));
      speex_decode_int(m_decoder, &m_decodeBits, frame);
    } else {
      speex_decode_int(m_decoder, nullptr, frame);  // concealment
    }
  }

 private:
  testkit::CLoopbackUdp m_sender, m_receiver;
  testkit::CLossyUdpHop m_hop;
  void* m_encoder = nullptr;
  void* m_decoder = nullptr;
  SpeexBits m_encodeBits{}, m_decodeBits{};
};

struct RunResult {
  std::vector<double> latencyMs;
  size_t clicks = 0;
  double captureCpuUs = 0;  // per frame, in the capture device thread's call into the path
  double playCpuUs = 0;     // per frame, in the playback device thread's call into the path
  double processCpuUs = 0;  // per frame, the whole process (network threads and relay included)
  std::vector<int16_t> captured, played;
};

// Runs the sim card for `seconds` with `path` between its microphone and its speakers.
RunResult RunSim(IPath* path, int seconds) {
  std::vector<size_t> onsets;
  SimConfig config;
  config.nearSignal = MakeClicks(seconds, &onsets);
  config.gain = 0.0;  // no echo: the microphone hears the clicks only
  CSimSoundCard card(config);

  struct State {
    std::mutex lock;
    int64_t captureStartUs = -1, playStartUs = -1;
    unsigned captureCount = 0, playCount = 0;
    int64_t captureCpu = 0, playCpu = 0;
    std::vector<int16_t> captured;
    std::chrono::steady_clock::time_point realStart;
  } st;
  st.realStart = std::chrono::steady_clock::now();
  const unsigned frames = unsigned(seconds) * 50;

  CPcmStream play(&card, nullptr), capture(&card, nullptr);
  PcmParams pp;
  pp.direction = PcmDirection::Playback;
  pp.rate = kRate;
  pp.periodFrames = kFrame;
  pp.periods = kPlayPeriods;
  PcmParams cp = pp;
  cp.direction = PcmDirection::Capture;
  std::string error;
  const int64_t cpu0 = ProcessCpuNs();
  bool ok = play.Start(pp, [&](short* period, unsigned n) {
    if (n != kFrame) return;
    ++st.playCount;
    if (st.playStartUs < 0) st.playStartUs = card.NowUs() - int64_t(st.playCount) * 20000;
    // Real time here too: a packet the capture side sent has the 20 ms of a real period to cross
    // the network before the next read, not the instant the virtual clock would give it.
    std::this_thread::sleep_until(st.realStart + std::chrono::milliseconds(20 * st.playCount));
    const int64_t c = ThreadCpuNs();
    path->Play(period);
    st.playCpu += ThreadCpuNs() - c;
  }, &error);
  ok = ok && capture.Start(cp, [&](short* period, unsigned n) {
    if (n != kFrame) return;
    ++st.captureCount;
    if (st.captureStartUs < 0) st.captureStartUs = card.NowUs() - int64_t(st.captureCount) * 20000;
    // Real time: the sim card would otherwise run as fast as it can.
    std::this_thread::sleep_until(st.realStart + std::chrono::milliseconds(20 * st.captureCount));
    st.captured.insert(st.captured.end(), period, period + n);
    const int64_t c = ThreadCpuNs();
    path->Captured(period);
    st.captureCpu += ThreadCpuNs() - c;
  }, &error);
  RunResult r;
  if (!ok) {
    std::fprintf(stderr, "sim device: %s\n", error.c_str());
    return r;
  }
  while (card.CapturedSamples() < uint64_t(frames) * kFrame)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  capture.Stop();
  play.Stop();
  const double cpuAll = double(ProcessCpuNs() - cpu0);

  r.played = card.PlayedHead(size_t(-1));
  r.captured = std::move(st.captured);
  r.captureCpuUs = st.captureCount ? double(st.captureCpu) / 1000.0 / st.captureCount : 0;
  r.playCpuUs = st.playCount ? double(st.playCpu) / 1000.0 / st.playCount : 0;
  r.processCpuUs = st.captureCount ? cpuAll / 1000.0 / st.captureCount : 0;
  r.clicks = onsets.size();
  // A click arrives where the played stream first rises above a quarter of its amplitude, within
  // 500 ms after the time it was captured.
  const double offsetSamples = double(st.playStartUs - st.captureStartUs) * kRate / 1e6;
  for (size_t onset : onsets) {
    const double from = double(onset) - offsetSamples;  // the same instant as a played index
    if (from < 0) continue;
    const size_t begin = size_t(from), end = std::min(r.played.size(), begin + kRate / 2);
    for (size_t i = begin; i < end; ++i) {
      if (std::abs(int(r.played[i])) > kClickAmplitude / 4) {
        r.latencyMs.push_back((double(i) - from) * 1000.0 / kRate);
        break;
      }
    }
  }
  return r;
}

void Print(const char* name, const RunResult& r) {
  std::vector<double> l = r.latencyMs;
  std::sort(l.begin(), l.end());
  if (l.empty()) {
    std::printf("%-14s %8s %8s %8s %6zu/%-3zu", name, "-", "-", "-", size_t(0), r.clicks);
  } else {
    std::printf("%-14s %8.1f %8.1f %8.1f %6zu/%-3zu", name, l.front(), l[l.size() / 2], l.back(), l.size(), r.clicks);
  }
  std::printf(" %10.1f %10.1f %12.1f\n", r.captureCpuUs, r.playCpuUs, r.processCpuUs);
  std::fflush(stdout);
}

void Save(const std::string& dir, const std::string& name, const RunResult& r) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  WavData w;
  w.rate = kRate;
  w.channels = 1;
  w.samples = r.captured;
  WriteWav(dir + "/" + name + "_captured.wav", w);
  w.samples = r.played;
  WriteWav(dir + "/" + name + "_played.wav", w);
}

// A sending and a receiving channel through the relay at `lossPercent`.
RunResult RunRelay(const SndworksApi& sndworks, int format, int lossPercent, int seconds, int* relayedOut,
                   int* lostOut) {
  CFakeMediaServer server;
  FakeMediaOptions options;
  options.lossPercent = lossPercent;
  options.seed = 25;
  if (!server.Start(options, true)) {
    std::fprintf(stderr, "relay could not start\n");
    return {};
  }
  server.SetFloor(1, true);
  CNetAudioChannel sender, receiver;
  for (CNetAudioChannel* c : {&sender, &receiver}) {
    c->SetLogSink([](const std::string&) {});
    c->SetLibraries(nullptr, &sndworks);
    c->Init(0, int(kRate));
    int v = format;
    c->ProcesserSetParam(10, &v);
    c->SetBindAddress(INADDR_LOOPBACK);
  }
  if (!sender.Connect(9, 1, "127.0.0.1", server.Port()) || !receiver.Connect(9, 2, "127.0.0.1", server.Port())) {
    std::fprintf(stderr, "connect failed\n");
    return {};
  }
  sender.SetSendAudio(1);
  // Both terminals are known to the relay before audio flows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  CChannelPath path(&sender, &receiver);
  RunResult r = RunSim(&path, seconds);
  sender.Disconnect();
  receiver.Disconnect();
  sender.Release();
  receiver.Release();
  FakeMediaCounters counters = server.Counters();
  server.Stop();
  *relayedOut = int(counters.audioRelayed);
  *lostOut = int(counters.audioLost);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10, format = -1;
  std::string outDir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::max(3, std::atoi(argv[++i]));
    else if (a == "--format" && i + 1 < argc) format = std::atoi(argv[++i]);
    else if (a == "--out-dir" && i + 1 < argc) outDir = argv[++i];
    else {
      std::fprintf(stderr, "usage: sndlink_bench [--seconds N] [--format N] [--out-dir DIR]\n");
      return 2;
    }
  }
  // The played stream the sim card keeps covers about 15 s at 16 kHz.
  seconds = std::min(seconds, 14);

  static SndworksApi sndworks;
  std::string error;
  if (!LoadSndworks(sndworks, std::string(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  char name[64] = "?";
  if (format < 0) {
    unsigned char id = 0;
    if (sndworks.GetEncodeFormatName(0, id, name, sizeof name, 1)) format = id;
  }
  std::printf("sndlink_bench: %d s per run, encode format %d (%s), sim card, 20 ms frames, click every %d ms\n",
              seconds, format, name, kClickEveryMs);
  std::printf("%-14s %8s %8s %8s %10s %10s %10s %12s\n", "path", "min ms", "med ms", "max ms", "clicks",
              "cap us/fr", "play us/fr", "process us/fr");

  {
    CDevicePath path;
    RunResult r = RunSim(&path, seconds);
    Print("device alone", r);
    Save(outDir, "device", r);
  }
  {
    CCodecLoop loop;
    loop.SetLibraries(nullptr, &sndworks);
    loop.Init(0, int(kRate));
    int v = format;
    loop.ProcesserSetParam(10, &v);
    loop.AddSource(CCodecLoop::kSource);
    CChannelPath path(&loop, &loop);
    RunResult r = RunSim(&path, seconds);
    loop.Release();
    Print("codec alone", r);
    Save(outDir, "codec", r);
  }
  double lossFreeMs = -1;
  for (int loss : {0, 10}) {
    std::vector<RunResult> runs;
    for (int run = 0; run < 2; ++run) {
      int relayed = 0, lost = 0;
      runs.push_back(RunRelay(sndworks, format, loss, seconds, &relayed, &lost));
      const std::string label = "sndlink " + std::to_string(loss) + " %";
      Print(label.c_str(), runs.back());
      std::printf("%-14s relay: %d datagrams relayed, %d dropped\n", "", relayed, lost);
      if (run == 0) Save(outDir, "sndlink" + std::to_string(loss), runs.back());
    }
    auto spread = [](double a, double b) { return std::max(a, b) > 0 ? 100.0 * std::fabs(a - b) / std::max(a, b) : 0.0; };
    std::printf("%-14s CPU spread between the two runs: capture %.0f %%, playback %.0f %%, process %.0f %%\n", "",
                spread(runs[0].captureCpuUs, runs[1].captureCpuUs), spread(runs[0].playCpuUs, runs[1].playCpuUs),
                spread(runs[0].processCpuUs, runs[1].processCpuUs));
    // The loss-free path sets how early a click can arrive; under loss none may come sooner.
    double fastest = 1e9;
    for (const RunResult& r : runs)
      for (double l : r.latencyMs) fastest = std::min(fastest, l);
    if (loss == 0) {
      lossFreeMs = fastest;
    } else if (lossFreeMs > 0) {
      size_t early = 0;
      for (const RunResult& r : runs)
        for (double l : r.latencyMs) early += l < lossFreeMs - 1.0;
      std::printf("%-14s clicks earlier than the loss-free path's %.1f ms: %zu\n", "", lossFreeMs, early);
    }
  }
  for (int loss : {0, 10}) {
    CBareSpeexPath path(loss, 25);
    RunResult r = RunSim(&path, seconds);
    const std::string label = "bare speex " + std::to_string(loss) + " %";
    Print(label.c_str(), r);
    Save(outDir, "bare_speex" + std::to_string(loss), r);
  }
  std::printf("cap/play us/fr: CPU in the capture / playback device thread's call per 20 ms frame (sender encode "
              "and send / receiver decode and mix); process us/fr: all threads of the process per frame (for the "
              "sndlink rows both peers, their network threads and the relay)\n");
  return 0;
}
