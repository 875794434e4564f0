// deskcast_bench: screen broadcasting's cost on a 1920 x 1080 screen for two kinds of change,
// typing (a few characters a frame) and scrolling (the whole text moves up a line), beside
// ffmpeg's X11 grab with lossless H.264 (libx264rgb -qp 0, preset ultrafast) in the same run.
// Both run on a private Xvfb at 5 frames a second; the figures are CPU milliseconds per frame and
// bytes per second of the stream. Ours: XCB/MIT-SHM capture plus the changed tiles deflated.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "screen_capture.h"
#include "tile_codec.h"
#include "x11_screen_painter.h"
#include "xvfb_server.h"

extern char** environ;

using deskcast::ScreenFrame;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 40;
constexpr int kFps = 5;
constexpr int kLine = 16;  // text line height
constexpr int kChar = 9;   // character cell width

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

// The change of step i, shown on the screen: typing adds one character cell, scrolling moves
// every line up by one.
struct Scenario {
  const char* name;
  bool scrolling;
};

void ShowStep(CX11ScreenPainter& painter, ScreenFrame& screen, const Scenario& s, int step) {
  if (s.scrolling) {
    screen = Page(step + 1);
    painter.Show(screen);
    return;
  }
  const int x = (step % 200) * kChar + 1;
  const int y = 20 * kLine + 3;
  for (int yy = y; yy < y + 10; ++yy)
    for (int xx = x; xx < x + 6; ++xx) {
      uint8_t* p = screen.Row(yy) + xx * 4;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(((xx + yy + step) & 1) ? 0x20 : 0xFF);
    }
  painter.ShowRect(screen, x - 1, y - 3, kChar, kLine);
}

double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ChildrenCpuMs() {
  rusage r;
  getrusage(RUSAGE_CHILDREN, &r);
  return r.ru_utime.tv_sec * 1e3 + r.ru_utime.tv_usec / 1e3 + r.ru_stime.tv_sec * 1e3 + r.ru_stime.tv_usec / 1e3;
}

struct Figures {
  double cpuMsPerFrame = 0;
  double bytesPerSecond = 0;
};

Figures RunOurs(CX11ScreenPainter& painter, const Scenario& s) {
  ScreenFrame screen = Page(0);
  painter.Show(screen);
  auto capture = deskcast::CX11ScreenCapture::Open(nullptr, nullptr);
  if (!capture) return {};
  deskcast::CTileEncoder encoder;
  size_t bytes = 0;
  const deskcast::CTileEncoder::Sink count = [&](const uint8_t*, size_t n) { return bytes += n + 6, true; };
  ScreenFrame grabbed;
  capture->Grab(&grabbed);
  encoder.Encode(grabbed, true, count);  // the first full picture counts, as the peer's first key frame does
  double cpu = 0;
  for (int i = 0; i < kFrames; ++i) {
    ShowStep(painter, screen, s, i);
    const double start = ThreadCpuMs();
    capture->Grab(&grabbed);
    encoder.Encode(grabbed, false, count);
    cpu += ThreadCpuMs() - start;
  }
  return {cpu / kFrames, static_cast<double>(bytes) * kFps / (kFrames + 1)};
}

Figures RunFfmpeg(CX11ScreenPainter& painter, const Scenario& s, const std::string& display,
                  const std::string& outFile) {
  ScreenFrame screen = Page(0);
  painter.Show(screen);
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string frames = std::to_string(kFrames + 1);
  std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "x11grab",
                                   "-framerate", std::to_string(kFps), "-video_size", size, "-i", display + "+0,0",
                                   "-frames:v", frames, "-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast",
                                   "-f", "h264", outFile};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double before = ChildrenCpuMs();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return {};
  // The same changes at the grab's pace while ffmpeg records.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFps));
  for (int i = 0; i < kFrames; ++i) {
    ShowStep(painter, screen, s, i);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFps));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double cpu = ChildrenCpuMs() - before;
  struct stat st {};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(outFile.c_str(), &st) != 0) return {};
  return {cpu / (kFrames + 1), static_cast<double>(st.st_size) * kFps / (kFrames + 1)};
}

}  // namespace

int main(int argc, char** argv) {
  CScratchFolder scratch;
  int exitCode = 0;
  if (!StartBenchmark(argc, argv, "deskcast_bench", "", scratch, exitCode)) return exitCode;
  signal(SIGPIPE, SIG_IGN);
  deskcasttest::CXvfbServer xvfb(kWidth, kHeight);
  if (!xvfb.Available()) {
    std::fprintf(stderr, "deskcast_bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  CX11ScreenPainter painter(xvfb.Display());
  std::printf("deskcast_bench: %d x %d, %d frames at %d fps; peer: ffmpeg x11grab + libx264rgb -qp 0 ultrafast\n",
              kWidth, kHeight, kFrames, kFps);
  std::printf("%-10s %14s %14s %14s %14s %10s %10s\n", "change", "ours ms/frame", "peer ms/frame", "ours B/s",
              "peer B/s", "CPU ratio", "B/s ratio");
  for (const Scenario& s : {Scenario{"typing", false}, Scenario{"scrolling", true}}) {
    const Figures ours = RunOurs(painter, s);
    const Figures peer = RunFfmpeg(painter, s, xvfb.Display(), scratch.Path(std::string(s.name) + ".h264"));
    std::printf("%-10s %14.2f %14.2f %14.0f %14.0f %10.2f %10.2f\n", s.name, ours.cpuMsPerFrame,
                peer.cpuMsPerFrame, ours.bytesPerSecond, peer.bytesPerSecond,
                ours.cpuMsPerFrame > 0 ? peer.cpuMsPerFrame / ours.cpuMsPerFrame : 0,
                peer.bytesPerSecond > 0 ? ours.bytesPerSecond / peer.bytesPerSecond : 0);
  }
  std::printf("CPU ratio: peer over ours (above 1: ours cheaper); B/s ratio: ours over peer (below 1: ours smaller)\n");
  return 0;
}
