// meeting_bench: two real terminals (confdesk processes on the simulated sound card and the
// pattern camera, as the end-to-end test runs them) in one meeting against the fake meeting server:
//   mouth-to-ear  - a click on alice's microphone to its arrival in bob's played stream;
//   glass-to-glass - each picture of alice's pattern camera from the moment it was drawn (the
//                   camera writes every frame number's capture time) to the moment bob's video
//                   wall presented it (his window layer's present hook, read through his probe).
// Beside it, in the same run and at the same time, the two named peers: sndlink_bench (the audio
// channel alone, and a bare Speex loop) and vidlink_bench (the video link alone, and a bare RTP +
// libavcodec loop); their reports follow ours. The difference is what the whole terminal adds:
// mixing, the sound manager, the dispatcher, the main window and its video wall.
//
// Mouth: alice's microphone is a FIFO of two pages written in 20 ms pieces (one card period each:
// a pipe takes a write only while it has a free page, and the card's read takes what the pipe
// holds, so smaller pieces would hand it half periods and run the microphone at half speed) of
// silence with a 30 ms 1 kHz click every second; a click's time is when its first sample leaves
// the FIFO (the bytes queued before it at the card's 96 bytes per millisecond after its piece was
// written). Ear: bob's playback file, polled every 2 ms; a click arrives where the stream first
// rises above 2000 after 300 ms of quiet, its time the poll that saw it less the new bytes after
// it (the card's file plugin holds the device's buffer back and writes each period out once it
// has been played). Clicks sent and found are counted while bob listens. The terminals' latency
// traces (common/latency_trace.h) give the time alice's sound frames spend in each stage.
// Video: both terminals' probes report every picture their video
// layers presented, with the present hook's monotonic time and the barcode row that carries the
// pattern's frame number; alice's camera writes each number's capture time on the same clock.
// Stages: capture to alice's own display of it (conversion and local preview) and capture to
// bob's (encoding, the server, decoding and his wall on top); the camera's and bob's wall's rates.
//
//   meeting_bench [--seconds N] [--loss PERCENT] [--out-dir DIR] [--no-peers]
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_mcu.h"
#include "fake_meeting.h"
#include "latency_trace.h"
#include "pattern_picture.h"
#include "scratch_folder.h"
#include "terminal_process.h"

extern char** environ;

namespace {

constexpr int kRate = 48000;
constexpr int kBytesPerMs = kRate * 2 / 1000;
constexpr int kPieceMs = 20;
constexpr int kClickEveryMs = 1000;
constexpr int kClickMs = 30;
constexpr int kClickAmplitude = 16000;
constexpr int kArrivalLevel = 2000;
constexpr int kQuietMs = 300;
constexpr int kFrameRate = 25;
constexpr int kRequestFloor = 583;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* OptionOr(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], name)) return argv[i + 1];
  return fallback;
}

bool HasFlag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], name)) return true;
  return false;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

struct Stats {
  double min = 0, median = 0, max = 0;
  size_t count = 0;
};

Stats Summarise(std::vector<double> v) {
  Stats s;
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.median = v[v.size() / 2];
  s.max = v.back();
  return s;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Alice's sound frames through the two terminals and the relay, from their latency traces: the
// time each stage took (from the stage before it that the frame marked, plus the delay its filters
// add to the sound), median and 95th percentile, and the whole way from capture to bob's speaker.
// What the trace does not see is the codec's own delay (the encoder's look-ahead and the decoder's
// filters): the total falls short of mouth-to-ear by that much.
void PrintAudioStages(const std::string& dir) {
  using namespace latency_trace;
  std::vector<Record> alice, server, bob;
  if (!ReadTrace(dir + "/alice.trace", &alice) || !ReadTrace(dir + "/bob.trace", &bob)) {
    std::printf("latency trace: not written\n");
    return;
  }
  ReadTrace(dir + "/server.trace", &server);
  std::vector<double> spent[size_t(Stage::Count)];
  std::vector<double> total;
  size_t sent = 0;
  for (const FrameWay& w : JoinWays(Media::Audio, alice, server, bob)) {
    ++sent;
    if (w.atUs[size_t(Stage::Play)] == 0) continue;
    int64_t before = w.originUs;
    for (size_t s = 0; s < size_t(Stage::Count); ++s) {
      if (w.atUs[s] == 0) continue;
      spent[s].push_back(double(w.atUs[s] - before + w.delayUs[s]) / 1000.0);
      before = w.atUs[s];
    }
    total.push_back(double(w.TotalUs()) / 1000.0);
  }
  std::printf("sound stages, alice -> bob (latency trace, %zu frames sent, %zu heard)\n", sent, total.size());
  std::printf("  %-10s %8s %8s %6s\n", "stage", "med ms", "p95 ms", "n");
  for (size_t s = 0; s < size_t(Stage::Count); ++s) {
    if (spent[s].empty()) continue;
    std::printf("  %-10s %8.1f %8.1f %6zu\n", StageName(Stage(s)), Percentile(spent[s], 0.5), Percentile(spent[s], 0.95),
                spent[s].size());
  }
  std::printf("  %-10s %8.1f %8.1f %6zu\n", "total", Percentile(total, 0.5), Percentile(total, 0.95), total.size());
}

void PrintRow(const char* name, const Stats& s, const char* unit) {
  if (s.count == 0) {
    std::printf("%-20s %8s %8s %8s %6zu  (%s)\n", name, "-", "-", "-", s.count, unit);
    return;
  }
  std::printf("%-20s %8.1f %8.1f %8.1f %6zu  (%s)\n", name, s.min, s.median, s.max, s.count, unit);
}

// The machine's one-minute load average, and the CPUs this process may run on ("0-1,4").
double LoadAverage() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

std::string AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return "?";
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    int last = c;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    out += (out.empty() ? "" : ",") + std::to_string(c) + (last > c ? "-" + std::to_string(last) : "");
    c = last;
  }
  return out;
}

// alice's microphone: silence with a click every second, written into her FIFO; the time each
// click's first sample leaves the FIFO.
class CClickFeeder {
 public:
  void Start(const std::string& fifo) {
    m_thread = std::thread([this, fifo] { Run(fifo); });
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<double> Clicks() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_clicks;
  }

 private:
  void Run(const std::string& fifo) {
    int fd = -1;
    while (!m_stop && fd < 0) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) usleep(20000);
    }
    if (fd < 0) return;
    fcntl(fd, F_SETPIPE_SZ, 8192);
    const size_t piece = size_t(kPieceMs) * kRate / 1000;
    std::vector<int16_t> samples(piece);
    uint64_t written = 0;  // samples
    while (!m_stop) {
      const uint64_t periodSamples = uint64_t(kClickEveryMs) * kRate / 1000;
      const uint64_t clickSamples = uint64_t(kClickMs) * kRate / 1000;
      long onset = -1;
      for (size_t i = 0; i < piece; ++i) {
        const uint64_t at = (written + i) % periodSamples;
        samples[i] = at < clickSamples ? int16_t(kClickAmplitude * std::sin(2 * M_PI * 1000.0 * double(at) / kRate)) : 0;
        if (at == 0) onset = long(i);
      }
      const char* bytes = reinterpret_cast<const char*>(samples.data());
      size_t done = 0;
      while (done < piece * 2 && !m_stop) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLERR | POLLHUP)) {
          close(fd);
          return;
        }
        const ssize_t n = write(fd, bytes + done, piece * 2 - done);
        if (n > 0) done += size_t(n);
      }
      int queued = 0;
      ioctl(fd, FIONREAD, &queued);
      const double now = NowMs();
      if (onset >= 0) {
        // The bytes ahead of the onset still in the FIFO leave it at the card's pace.
        const long ahead = long(queued) - long(piece * 2) + onset * 2;
        std::lock_guard<std::mutex> g(m_lock);
        m_clicks.push_back(now + double(std::max(0L, ahead)) / kBytesPerMs);
      }
      written += piece;
    }
    close(fd);
  }

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<double> m_clicks;
};

// bob's speaker: the times clicks arrive in his playback file.
class CArrivalWatcher {
 public:
  void Start(const std::string& path) {
    m_thread = std::thread([this, path] { Run(path); });
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<double> Arrivals() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_arrivals;
  }

 private:
  void Run(const std::string& path) {
    std::ifstream in;
    std::streamoff offset = 0;
    long quiet = long(kQuietMs) * kRate / 1000;  // samples since the last loud one
    while (!m_stop) {
      usleep(2000);
      if (!in.is_open()) {
        in.open(path, std::ios::binary);
        if (!in) continue;
        in.seekg(0, std::ios::end);
        offset = in.tellg() / 2 * 2;  // only what arrives from now on
      }
      in.clear();
      in.seekg(0, std::ios::end);
      const std::streamoff size = in.tellg() / 2 * 2;
      if (size <= offset) continue;
      const double seen = NowMs();
      std::vector<int16_t> fresh(size_t((size - offset) / 2));
      in.seekg(offset);
      in.read(reinterpret_cast<char*>(fresh.data()), std::streamsize(fresh.size() * 2));
      fresh.resize(size_t(in.gcount() / 2));
      offset += std::streamoff(fresh.size() * 2);
      for (size_t i = 0; i < fresh.size(); ++i) {
        if (std::abs(int(fresh[i])) < kArrivalLevel) {
          ++quiet;
          continue;
        }
        if (quiet >= long(kQuietMs) * kRate / 1000) {
          std::lock_guard<std::mutex> g(m_lock);
          m_arrivals.push_back(seen - double(fresh.size() - i) * 1000.0 / kRate);
        }
        quiet = 0;
      }
    }
  }

  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<double> m_arrivals;
};

// Each click against the first arrival after it, within the second before the next click.
std::vector<double> Latencies(const std::vector<double>& clicks, const std::vector<double>& arrivals) {
  std::vector<double> out;
  for (double c : clicks) {
    for (double a : arrivals) {
      if (a >= c && a - c < kClickEveryMs) {
        out.push_back(a - c);
        break;
      }
    }
  }
  return out;
}

// One picture a terminal's wall showed in a member's cell: when it was presented (monotonic
// microseconds) and the pattern's frame number it carried.
struct Shown {
  int64_t us;
  uint32_t number;
};

// The pictures `t` presented in `user`'s cell of its video wall since the last ask.
void CollectShown(e2e::CTerminalProcess& t, qint64 user, std::vector<Shown>* out) {
  QJsonArray rect;
  for (const QJsonValue& v : t.State()["wall"].toArray())
    if (v.toObject()["user"].toInteger() == user) rect = v.toObject()["rect"].toArray();
  const QJsonObject answer = t.Ask(QJsonObject{{"cmd", "presented"}}, 10000);
  if (rect.size() != 4) return;
  for (const QJsonValue& v : answer["pictures"].toArray()) {
    const QJsonObject p = v.toObject();
    const QJsonArray target = p["target"].toArray();
    if (p["class"].toString() != "CDlgRight" || target.size() != 4) continue;
    const int cx = (target[0].toInt() + target[2].toInt()) / 2, cy = (target[1].toInt() + target[3].toInt()) / 2;
    if (cx < rect[0].toInt() || cx >= rect[2].toInt() || cy < rect[1].toInt() || cy >= rect[3].toInt()) continue;
    const QByteArray row = QByteArray::fromBase64(p["row"].toString().toLatin1());
    const int width = p["width"].toInt();
    if (width <= 0 || row.size() != width) continue;
    // The barcode row repeated into a picture of its own, read as any pattern picture is.
    QImage band(width, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < band.height(); ++y) std::memcpy(band.scanLine(y), row.constData(), size_t(width));
    const long long number = PatternNumberOf(band);
    if (number >= 0) out->push_back(Shown{p["us"].toInteger(), uint32_t(number)});
  }
}

// Capture time (monotonic microseconds) of each frame number, from the camera's file.
std::map<uint32_t, int64_t> CaptureTimes(const std::string& path) {
  std::map<uint32_t, int64_t> times;
  std::ifstream in(path);
  uint32_t number = 0;
  long long us = 0;
  while (in >> number >> us) times[number] = us;
  return times;
}

// Milliseconds from capture to the first presentation of each number shown.
std::vector<double> CaptureToShown(const std::map<uint32_t, int64_t>& captured, const std::vector<Shown>& shown) {
  std::vector<double> out;
  std::map<uint32_t, bool> seen;
  for (const Shown& s : shown) {
    const auto it = captured.find(s.number);
    if (it == captured.end() || seen[s.number]) continue;
    seen[s.number] = true;
    out.push_back(double(s.us - it->second) / 1000.0);
  }
  return out;
}

// Distinct numbers shown per second between the first and the last presentation.
double ShownRate(const std::vector<Shown>& shown) {
  if (shown.size() < 2) return 0;
  std::map<uint32_t, bool> distinct;
  for (const Shown& s : shown) distinct[s.number] = true;
  const double seconds = double(shown.back().us - shown.front().us) / 1e6;
  return seconds > 0 ? double(distinct.size() - 1) / seconds : 0;
}

void PrintVideoRow(const char* name, const std::vector<double>& v, const char* what) {
  if (v.empty()) {
    std::printf("%-20s %8s %8s %8s %6zu  (%s)\n", name, "-", "-", "-", v.size(), what);
    return;
  }
  std::printf("%-20s %8.1f %8.1f %8.1f %6zu  (%s; p95 %.1f ms)\n", name, *std::min_element(v.begin(), v.end()),
              Percentile(v, 0.5), *std::max_element(v.begin(), v.end()), v.size(), what, Percentile(v, 0.95));
}

bool WaitFor(e2e::CTerminalProcess& t, const std::function<bool(const QJsonObject&)>& done, int ms, const char* what) {
  QJsonObject last;
  if (t.WaitFor(done, ms, &last)) return true;
  std::fprintf(stderr, "meeting_bench: %s: not within %d ms\n%s\n", what, ms, e2e::Dump(last).c_str());
  return false;
}

bool ItemConnected(const QJsonObject& s, qint64 user) {
  for (const QJsonValue& v : s["wall"].toArray())
    if (v.toObject()["user"].toInteger() == user) return v.toObject()["connected"].toBool();
  return false;
}

qint64 MemberId(const QJsonObject& s, const QString& name) {
  for (const QJsonValue& m : s["members"].toArray())
    if (m.toObject()["name"].toString() == name) return m.toObject()["id"].toInteger();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h")) {
    std::printf(
        "usage: meeting_bench [--seconds N] [--loss PERCENT] [--out-dir DIR] [--no-peers]\n"
        "  Two confdesk processes in one meeting on the fake meeting server: mouth-to-ear latency of a\n"
        "  click (alice's microphone to bob's speaker) and glass-to-glass delay of the pattern camera\n"
        "  (alice's capture to bob's wall presenting it), for N seconds (default 20), while\n"
        "  sndlink_bench and vidlink_bench run beside it (not with --no-peers); their reports follow.\n"
        "  --loss drops that share of the relayed sound datagrams. The terminals' latency traces give\n"
        "  the time alice's sound frames spend in each stage on their way to bob's speaker.\n"
        "  Working files go to a folder of its own in DIR (default the temporary folder), removed at the end.\n");
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  // The bench's own threads (the microphone's feeder, the speaker's watcher, the meeting server and
  // its relay) stand for the room and for a server on another machine: a CPU load beside the
  // terminals must not delay them. They run real-time when the system grants it, below the
  // terminals' sound threads: each inherits the main thread's class when it is made, so the main
  // thread takes that class while it makes them and leaves it while it starts the terminals and
  // the peers, which begin in the normal class as a user would start them.
  const auto benchRealtime = [](bool on) {
    sched_param p{};
    p.sched_priority = on ? 5 : 0;
    return sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &p) == 0;
  };
  const bool realtime = benchRealtime(true);
  const int seconds = std::max(5, std::atoi(OptionOr(argc, argv, "--seconds", "20")));
  const int loss = std::clamp(std::atoi(OptionOr(argc, argv, "--loss", "0")), 0, 100);
  CScratchFolder scratch;
  std::string error;
  if (!scratch.Create(OptionOr(argc, argv, "--out-dir", ""), "meeting_bench", &error)) {
    std::fprintf(stderr, "meeting_bench: %s\n", error.c_str());
    return 1;
  }
  fakemcu::Script script;
  if (!fakemcu::LoadScript(DEMO_ROOM_JSON, script, error)) {
    std::fprintf(stderr, "meeting_bench: %s\n", error.c_str());
    return 1;
  }
  // The relay in this process traces into a file of its own, each terminal into its own.
  setenv("CONFDESK_LATENCY_TRACE", (scratch.Dir() + "/server.trace").c_str(), 1);
  latency_trace::Enabled();  // opens it now, before another thread runs
  fakemeeting::CFakeMeeting meeting(script);
  if (!meeting.Start(0, &error)) {
    std::fprintf(stderr, "meeting_bench: %s\n", error.c_str());
    return 1;
  }
  const auto options = [&](const std::string& user, bool feedTone) {
    e2e::TerminalOptions o = e2e::TerminalFor(CONFDESK_PATH, scratch.Dir(), user, user + "-bench", meeting.Ports());
    o.feedTone = feedTone;
    o.toneHz = 1500;
    o.frameRate = kFrameRate;
    o.latencyTrace = scratch.Dir() + "/" + user + ".trace";
    o.patternTimes = user == "alice";
    return o;
  };
  meeting.Audio().SetLossPercent(loss);
  e2e::CTerminalProcess alice, bob;
  benchRealtime(false);
  if (!alice.Start(options("alice", false), &error) || !bob.Start(options("bob", true), &error)) {
    std::fprintf(stderr, "meeting_bench: %s\n", error.c_str());
    return 1;
  }
  if (realtime) benchRealtime(true);
  CClickFeeder feeder;
  feeder.Start(alice.MicrophonePath());
  int status = 1;
  std::vector<pid_t> peers;
  [&] {
    if (!meeting.Room().WaitForClients(2, 30000)) {
      std::fprintf(stderr, "meeting_bench: the terminals did not sign in within 30 s\n");
      return;
    }
    if (!WaitFor(alice, [](const QJsonObject& s) { return MemberId(s, "bob") != 0; }, 10000, "alice sees bob") ||
        !WaitFor(bob, [](const QJsonObject& s) { return MemberId(s, "alice") != 0; }, 10000, "bob sees alice"))
      return;
    const qint64 aliceId = MemberId(bob.State(), "alice");
    // bob watches alice; alice watches her own camera; alice takes the floor.
    // A click on a row being refilled may meet none: clicked again until the item is on the wall.
    const auto open = [&](e2e::CTerminalProcess& t) {
      for (int attempt = 0; attempt < 3; ++attempt) {
        t.Ask(QJsonObject{{"cmd", "member"}, {"user", aliceId}, {"zone", "row"}});
        if (t.WaitFor([&](const QJsonObject& s) {
              for (const QJsonValue& v : s["wall"].toArray())
                if (v.toObject()["user"].toInteger() == aliceId) return true;
              return false;
            }, 2000))
          return;
      }
    };
    open(bob);
    open(alice);
    alice.Ask(QJsonObject{{"cmd", "click"}, {"class", "CSkinButton"}, {"id", kRequestFloor}});
    if (!WaitFor(bob, [&](const QJsonObject& s) { return ItemConnected(s, aliceId); }, 15000, "bob shows alice") ||
        !WaitFor(alice, [&](const QJsonObject& s) {
          for (const QJsonValue& v : s["wall"].toArray())
            if (v.toObject()["user"].toInteger() == aliceId) return true;
          return false;
        }, 15000, "alice shows her own camera") ||
        !WaitFor(bob, [&](const QJsonObject& s) {
          for (const QJsonValue& m : s["members"].toArray())
            if (m.toObject()["id"].toInteger() == aliceId) return m.toObject()["floor"].toInt() == 2;
          return false;
        }, 10000, "alice's floor"))
      return;

    // The peers start now and run as long as the measurement.
    if (!HasFlag(argc, argv, "--no-peers")) {
      benchRealtime(false);
      peers.push_back(Spawn({SNDLINK_BENCH_PATH, "--seconds", std::to_string(seconds), "--out-dir", scratch.Dir()},
                            scratch.Dir() + "/sndlink_bench.txt"));
      peers.push_back(Spawn({VIDLINK_BENCH_PATH, "--seconds", std::to_string(seconds)},
                            scratch.Dir() + "/vidlink_bench.txt"));
      if (realtime) benchRealtime(true);
    }
    CArrivalWatcher watcher;
    watcher.Start(bob.PlaybackPath());
    const double watchFrom = NowMs();
    const double loadBefore = LoadAverage();
    std::vector<Shown> atBob, atAlice;
    CollectShown(bob, aliceId, &atBob);  // starts the recording; what came before is left out
    CollectShown(alice, aliceId, &atAlice);
    atBob.clear();
    atAlice.clear();
    const double end = NowMs() + seconds * 1000.0;
    while (NowMs() < end) {
      usleep(500000);
      CollectShown(bob, aliceId, &atBob);
      CollectShown(alice, aliceId, &atAlice);
    }
    const std::map<uint32_t, int64_t> captured = CaptureTimes(alice.PatternTimesPath());
    const std::vector<double> glass = CaptureToShown(captured, atBob);
    const std::vector<double> local = CaptureToShown(captured, atAlice);
    double cameraRate = 0;
    if (!atBob.empty() && captured.size() >= 2) {
      // Pictures drawn by the camera while bob's wall was being watched.
      size_t drawn = 0;
      for (const auto& [number, us] : captured) drawn += us >= atBob.front().us && us <= atBob.back().us ? 1 : 0;
      cameraRate = double(drawn) * 1e6 / double(std::max<int64_t>(1, atBob.back().us - atBob.front().us));
    }
    watcher.Stop();
    // The clicks made while bob listened, early enough to arrive before the end.
    std::vector<double> clicks;
    for (double c : feeder.Clicks())
      if (c >= watchFrom && c < end - kClickEveryMs) clicks.push_back(c);
    const std::vector<double> latencies = Latencies(clicks, watcher.Arrivals());

    std::printf("meeting_bench: %d s, two confdesk processes, 48 kHz simulated cards, pattern camera 320 x 240 at %d fps, "
                "%d %% of relayed sound datagrams lost\n",
                seconds, kFrameRate, loss);
    std::printf("on CPUs %s, load average (1 min) %.1f at the start and %.1f at the end; the bench's own threads %s\n",
                AllowedCpus().c_str(), loadBefore, LoadAverage(),
                realtime ? "real-time (SCHED_FIFO 5)" : "at normal priority (real-time refused)");
    std::printf("%-20s %8s %8s %8s %6s\n", "path", "min ms", "med ms", "max ms", "n");
    char clickUnit[64];
    std::snprintf(clickUnit, sizeof(clickUnit), "clicks alice -> bob; p95 %.1f ms", Percentile(latencies, 0.95));
    PrintRow("mouth-to-ear", Summarise(latencies), clickUnit);
    std::printf("%-20s clicks sent %zu, found %zu\n", "", clicks.size(), latencies.size());
    PrintVideoRow("glass-to-glass", glass, "alice's camera -> bob's wall, present hook");
    PrintVideoRow(" capture-to-local", local, "alice's camera -> her own wall: conversion, preview");
    std::printf("%-20s camera %.1f frames/s drawn; bob's wall %.1f frames/s shown, alice's %.1f (asked %d)\n", "",
                cameraRate, ShownRate(atBob), ShownRate(atAlice), kFrameRate);
    status = latencies.empty() || glass.empty() ? 1 : 0;
  }();
  feeder.Stop();
  alice.Stop();
  bob.Stop();
  meeting.Stop();
  if (status == 0) PrintAudioStages(scratch.Dir());
  for (size_t i = 0; i < peers.size(); ++i) {
    if (peers[i] <= 0) continue;
    int s = 0;
    waitpid(peers[i], &s, 0);
    const char* name = i == 0 ? "sndlink_bench" : "vidlink_bench";
    std::ifstream in(scratch.Dir() + "/" + name + ".txt");
    std::printf("\n---- %s, run beside it (exit %d)\n%s", name, WIFEXITED(s) ? WEXITSTATUS(s) : -1,
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).c_str());
  }
  return status;
}
