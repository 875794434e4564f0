// deskcast_bench: screen broadcasting on a private 1920 x 1080 Xvfb beside x11vnc on the same
// screen in the same run. Both serve one viewer that asks for every picture the way its own
// receivers do: ours is the broadcasting library's sender in a process of its own (this program
// with --sender), through the fake relay, read by a plain receiver; the peer is x11vnc, read by a
// small RFB 3.8 viewer asking for ZRLE after each update it receives, as VNC viewers do.
// Figures, each side by side: bytes of the first (full) picture a viewer gets, and the pictures
// and bytes it gets before anything changes on the screen; then, while one
// character cell of a page of text changes 15 and then 30 times a second, the updates the viewer
// gets per second, the bytes per update and the CPU milliseconds per update of the serving
// process (its user and system time in /proc, so both are counted alike).
//   deskcast_bench [--seconds N] [--out-dir DIR]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "deskcast_sender.h"
#include "deskcast_wire.h"
#include "fake_deskcast_relay.h"
#include "framed_peer.h"
#include "scratch_folder.h"
#include "screen_capture.h"
#include "tcp_stream.h"
#include "tile_codec.h"
#include "x11_screen_painter.h"
#include "xvfb_server.h"

extern char** environ;

using deskcast::ScreenFrame;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kLine = 16;  // text line height
constexpr int kChar = 9;   // character cell width
constexpr uint32_t kConference = 7;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A page of "text": short dark strokes on white, line by line, seeded by the line's number.
void DrawLine(ScreenFrame& f, int row, int lineNumber) {
  const int y0 = row * kLine;
  for (int y = y0; y < y0 + kLine && y < f.height; ++y) std::fill_n(f.Row(y), static_cast<size_t>(f.width) * 4, 0xFF);
  for (int c = 0; c < f.width / kChar - 1; ++c) {
    const uint32_t h = static_cast<uint32_t>(lineNumber * 7919 + c * 104729) * 2654435761u;
    if ((h >> 28) < 3) continue;  // spaces
    for (int y = y0 + 3; y < y0 + 13 && y < f.height; ++y)
      for (int x = c * kChar + 1; x < c * kChar + 7; ++x)
        if ((h >> ((x + y) % 24)) & 1) {
          uint8_t* p = f.Row(y) + x * 4;
          p[0] = p[1] = p[2] = 0x20;
        }
  }
}

ScreenFrame Page(int firstLine) {
  ScreenFrame f;
  f.Resize(kWidth, kHeight);
  for (int row = 0; row < kHeight / kLine; ++row) DrawLine(f, row, firstLine + row);
  return f;
}

// Typing: step i changes one character cell of line 20.
void TypeStep(CX11ScreenPainter& painter, ScreenFrame& screen, int step) {
  const int x = (step % 200) * kChar + 1;
  const int y = 20 * kLine + 3;
  for (int yy = y; yy < y + 10; ++yy)
    for (int xx = x; xx < x + 6; ++xx) {
      uint8_t* p = screen.Row(yy) + xx * 4;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(((xx + yy + step) & 1) ? 0x20 : 0xFF);
    }
  painter.ShowRect(screen, x - 1, y - 3, kChar, kLine);
}

// User and system CPU of a process in milliseconds.
double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < stat.size()) {
    const size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  if (fields.size() < 13) return 0;  // utime and stime are fields 14 and 15 (12 and 13 after the name)
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // A process group of its own: x11vnc leaves a helper process behind that must end with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends the process and its group: SIGTERM, and SIGKILL after 3 s (x11vnc can hang in its
// clean-up on a loaded machine).
void End(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// What a viewer counted: update messages and their bytes (since the last Reset).
struct Counts {
  std::atomic<uint64_t> updates{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> firstBytes{0};  // bytes up to the end of the first update
  void Reset() {
    updates = 0;
    bytes = 0;
  }
  void Update() {
    if (++updates == 1 && firstBytes == 0) firstBytes = bytes.load();
  }
};

// Our viewer: a receiver of the relay that counts pictures (end messages) and the bytes on the
// wire (frame headers too), decoding each picture as the library's receiver does.
class COurViewer {
 public:
  bool Start(uint16_t port) {
    m_stream = std::make_unique<CTcpStream>(2);
    if (!m_stream->Connect("127.0.0.1", port)) return false;
    deskcast::Hello hello;
    hello.conference = kConference;
    hello.userId = 2;
    hello.role = deskcast::kRoleReceiver;
    const std::vector<uint8_t> bytes = deskcast::EncodeHello(hello);
    if (!m_stream->Send(bytes.data(), static_cast<DWORD>(bytes.size()))) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    m_stop = true;
    if (m_stream) m_stream->Close();
    if (m_thread.joinable()) m_thread.join();
  }
  Counts counts;
  std::atomic<bool> failed{false};

 private:
  void Run() {
    std::vector<uint8_t> buffer(deskcast::kMaxMessage);
    while (!m_stop) {
      const DWORD n = m_stream->Recv(buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) {
        if (!m_stream->IsConnected()) break;
        continue;
      }
      counts.bytes += n + static_cast<uint64_t>(m_stream->GetHeaderSize());
      const auto result = m_decoder.Feed(buffer.data(), n);
      if (result == deskcast::CDeskcastDecoder::Result::kError) {
        std::fprintf(stderr, "deskcast_bench: our viewer: %s\n", m_decoder.Error().c_str());
        failed = true;
        break;
      }
      if (result == deskcast::CDeskcastDecoder::Result::kPictureDone) counts.Update();
    }
  }
  std::unique_ptr<CTcpStream> m_stream;
  deskcast::CDeskcastDecoder m_decoder;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

// The peer's viewer: RFB 3.8 without security, 32-bit true colour, ZRLE (raw as the fallback);
// after each framebuffer update it asks for the next, incremental one.
class CRfbViewer {
 public:
  bool Start(uint16_t port) {
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
      m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(m_fd);
        m_fd = -1;
        usleep(100000);
      }
    }
    if (m_fd < 0) return false;
    int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t version[12];
    if (!Read(version, 12) || std::memcmp(version, "RFB 003.", 8) != 0) return false;
    if (!Write("RFB 003.008\n", 12)) return false;
    uint8_t types = 0;
    if (!Read(&types, 1) || types == 0) return false;
    std::vector<uint8_t> offered(types);
    if (!Read(offered.data(), types)) return false;
    const uint8_t none = 1;
    uint8_t result[4];
    if (!Write(&none, 1) || !Read(result, 4) || result[3] != 0) return false;
    const uint8_t shared = 1;
    uint8_t init[24];
    if (!Write(&shared, 1) || !Read(init, 24)) return false;
    const uint32_t nameLength = (uint32_t(init[20]) << 24) | (uint32_t(init[21]) << 16) | (uint32_t(init[22]) << 8) | init[23];
    std::vector<uint8_t> name(nameLength);
    if (!Read(name.data(), nameLength)) return false;
    // 32 bits a pixel, depth 24, little endian, true colour, 255 a channel, shifts 16, 8, 0.
    const uint8_t format[20] = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    const uint8_t encodings[12] = {2, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0, 0};  // ZRLE, raw
    if (!Write(format, sizeof format) || !Write(encodings, sizeof encodings) || !Request(false)) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    m_stop = true;
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  Counts counts;
  std::atomic<bool> failed{false};

 private:
  bool Read(void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
      const ssize_t n = recv(m_fd, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
      counts.bytes += uint64_t(n);
    }
    return true;
  }
  bool Skip(size_t size) {
    uint8_t scratch[65536];
    while (size > 0) {
      const size_t n = std::min(size, sizeof scratch);
      if (!Read(scratch, n)) return false;
      size -= n;
    }
    return true;
  }
  bool Write(const void* data, size_t size) { return send(m_fd, data, size, MSG_NOSIGNAL) == ssize_t(size); }
  bool Request(bool incremental) {
    const uint8_t r[10] = {3, uint8_t(incremental ? 1 : 0), 0, 0, 0, 0, kWidth >> 8, kWidth & 0xFF, kHeight >> 8,
                           kHeight & 0xFF};
    return Write(r, sizeof r);
  }
  static uint32_t U32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
  static uint16_t U16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

  void Run() {
    while (!m_stop) {
      uint8_t type = 0;
      if (!Read(&type, 1)) break;
      if (type == 0) {  // framebuffer update
        uint8_t head[3];
        if (!Read(head, 3)) break;
        bool ok = true;
        for (uint16_t i = 0, n = U16(head + 1); i < n && ok; ++i) {
          uint8_t rect[12];
          ok = Read(rect, 12);
          const int32_t encoding = int32_t(U32(rect + 8));
          if (!ok) break;
          if (encoding == 16) {
            uint8_t length[4];
            ok = Read(length, 4) && Skip(U32(length));
          } else if (encoding == 0) {
            ok = Skip(size_t(U16(rect + 4)) * U16(rect + 6) * 4);
          } else {
            std::fprintf(stderr, "deskcast_bench: the peer sent encoding %d, not asked for\n", encoding);
            ok = false;
          }
        }
        if (!ok) break;
        counts.Update();
        if (!Request(true)) break;
      } else if (type == 2) {  // bell
      } else if (type == 3) {  // cut text
        uint8_t head[7];
        if (!Read(head, 7) || !Skip(U32(head + 3))) break;
      } else {
        std::fprintf(stderr, "deskcast_bench: the peer sent message type %u\n", type);
        break;
      }
    }
    if (!m_stop) failed = true;
  }

  int m_fd = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

struct Figures {
  double firstBytes = 0;
  double joinBytes = 0;  // everything the viewer got before the typing started
  double joinPictures = 0;
  double updatesPerSecond[2] = {0, 0};
  double bytesPerUpdate[2] = {0, 0};
  double cpuMsPerUpdate[2] = {0, 0};
  bool ok = false;
};

constexpr int kRates[2] = {15, 30};

// Waits until the viewer has had its first picture and nothing more has come for a second (what
// more a join brings is counted as the join's, not as updates of the typing).
template <typename Viewer>
bool Settle(Viewer& viewer) {
  const double deadline = NowMs() + 30000;
  while (viewer.counts.updates == 0 && NowMs() < deadline && !viewer.failed) usleep(10000);
  uint64_t bytes = viewer.counts.bytes;
  double quietSince = NowMs();
  while (NowMs() < deadline && NowMs() - quietSince < 1000) {
    usleep(50000);
    if (viewer.counts.bytes != bytes) {
      bytes = viewer.counts.bytes;
      quietSince = NowMs();
    }
  }
  return viewer.counts.updates > 0 && !viewer.failed;
}

// The typing runs at each rate against a serving process and its viewer.
template <typename Viewer>
void MeasureTyping(CX11ScreenPainter& painter, ScreenFrame& screen, pid_t server, Viewer& viewer, double seconds,
                   Figures& f) {
  int step = 0;
  for (int k = 0; k < 2; ++k) {
    viewer.counts.Reset();
    const double cpuBefore = ProcessCpuMs(server);
    const double start = NowMs();
    const int steps = int(seconds * kRates[k]);
    for (int i = 0; i < steps; ++i) {
      TypeStep(painter, screen, step++);
      const double due = start + (i + 1) * 1000.0 / kRates[k];
      const double now = NowMs();
      if (due > now) usleep(useconds_t((due - now) * 1000));
    }
    usleep(300000);  // the last change's update
    const double cpu = ProcessCpuMs(server) - cpuBefore;
    const double updates = double(viewer.counts.updates);
    f.updatesPerSecond[k] = updates / seconds;
    f.bytesPerUpdate[k] = updates > 0 ? double(viewer.counts.bytes) / updates : 0;
    f.cpuMsPerUpdate[k] = updates > 0 ? cpu / updates : 0;
  }
}

Figures RunOurs(CX11ScreenPainter& painter, const std::string& self, double seconds) {
  Figures f;
  ScreenFrame screen = Page(0);
  painter.Show(screen);
  fakedeskcast::CFakeDeskcastRelay relay;
  if (!relay.Start()) return f;
  // The viewer is there first, as x11vnc's viewer is there at its start: one full picture.
  COurViewer viewer;
  const bool viewing = viewer.Start(relay.Port());
  const pid_t sender = Spawn({self, "--sender", std::to_string(relay.Port())});
  const double deadline = NowMs() + 10000;
  while (relay.BroadcasterCount() == 0 && NowMs() < deadline) usleep(10000);
  if (viewing && sender > 0 && relay.BroadcasterCount() == 1 && Settle(viewer)) {
    f.firstBytes = double(viewer.counts.firstBytes);
    f.joinBytes = double(viewer.counts.bytes);
    f.joinPictures = double(viewer.counts.updates);
    MeasureTyping(painter, screen, sender, viewer, seconds, f);
    f.ok = !viewer.failed;
  }
  viewer.Stop();
  End(sender);
  relay.Stop();
  return f;
}

Figures RunPeer(CX11ScreenPainter& painter, const std::string& display, double seconds) {
  Figures f;
  ScreenFrame screen = Page(0);
  painter.Show(screen);
  const uint16_t port = testkit::UnusedLoopbackPort();
  const pid_t server = Spawn({"x11vnc", "-display", display, "-rfbport", std::to_string(port), "-localhost",
                              "-shared", "-forever", "-nopw", "-quiet", "-norc"});
  CRfbViewer viewer;
  if (server > 0 && viewer.Start(port) && Settle(viewer)) {
    f.firstBytes = double(viewer.counts.firstBytes);
    f.joinBytes = double(viewer.counts.bytes);
    f.joinPictures = double(viewer.counts.updates);
    MeasureTyping(painter, screen, server, viewer, seconds, f);
    f.ok = !viewer.failed;
  }
  viewer.Stop();
  End(server);
  return f;
}

// --sender PORT: broadcasts $DISPLAY to the relay on PORT until SIGTERM.
int RunSender(uint16_t port) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::string error;
  auto capture = deskcast::CX11ScreenCapture::Open(nullptr, &error);
  auto stream = std::make_unique<CTcpStream>(2);
  if (!capture || !stream->Connect("127.0.0.1", port)) return 1;
  deskcast::Hello hello;
  hello.conference = kConference;
  hello.userId = 1;
  hello.role = deskcast::kRoleBroadcaster;
  const std::vector<uint8_t> bytes = deskcast::EncodeHello(hello);
  if (!stream->Send(bytes.data(), static_cast<DWORD>(bytes.size()))) return 1;
  deskcast::CDeskcastSender sender(std::move(capture), std::move(stream), deskcast::SenderTimings{}, [] {});
  sender.Start();
  int signal = 0;
  sigwait(&set, &signal);
  sender.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && !std::strcmp(argv[1], "--sender")) return RunSender(uint16_t(std::atoi(argv[2])));
  CScratchFolder scratch;
  int exitCode = 0;
  if (!StartBenchmark(argc, argv, "deskcast_bench", "[--seconds N]", scratch, exitCode)) return exitCode;
  double seconds = 6;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(2.0, std::atof(argv[i + 1]));
  signal(SIGPIPE, SIG_IGN);
  deskcasttest::CXvfbServer xvfb(kWidth, kHeight);
  if (!xvfb.Available()) {
    std::fprintf(stderr, "deskcast_bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  CX11ScreenPainter painter(xvfb.Display());
  const std::string self = "/proc/self/exe";
  char path[4096];
  const ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
  const std::string program = n > 0 ? std::string(path, size_t(n)) : std::string(argv[0]);
  const Figures ours = RunOurs(painter, program, seconds);
  const Figures peer = RunPeer(painter, xvfb.Display(), seconds);
  std::printf("deskcast_bench: %d x %d page of text, one character cell changed at a time, %.0f s a rate; peer: x11vnc "
              "(ZRLE) on the same Xvfb\n",
              kWidth, kHeight, seconds);
  if (!ours.ok || !peer.ok) {
    std::fprintf(stderr, "deskcast_bench: %s did not run (x11vnc installed?)\n", !ours.ok ? "ours" : "the peer");
    return 1;
  }
  std::printf("%-26s %12s %12s %8s\n", "figure", "ours", "x11vnc", "ratio");
  const auto row = [](const std::string& name, double a, double b) {
    std::printf("%-26s %12.2f %12.2f %8.2f\n", name.c_str(), a, b, b > 0 ? a / b : 0);
  };
  row("first picture, bytes", ours.firstBytes, peer.firstBytes);
  row("pictures at the join", ours.joinPictures, peer.joinPictures);
  row("bytes at the join", ours.joinBytes, peer.joinBytes);
  for (int k = 0; k < 2; ++k) {
    const std::string at = " (" + std::to_string(kRates[k]) + "/s)";
    row("updates a second" + at, ours.updatesPerSecond[k], peer.updatesPerSecond[k]);
    row("bytes an update" + at, ours.bytesPerUpdate[k], peer.bytesPerUpdate[k]);
    row("CPU ms an update" + at, ours.cpuMsPerUpdate[k], peer.cpuMsPerUpdate[k]);
  }
  std::printf("ratio: ours over x11vnc; CPU is the serving process's user + system time\n");
  return 0;
}
