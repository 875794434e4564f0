// vidcore_devices: list capture devices, their sizes and inputs, and grab pictures.
//   vidcore_devices list
//   vidcore_devices sizes N
//   vidcore_devices inputs N
//   vidcore_devices grab N --size WxH [--fourcc X] --frames K out.yuv
//   vidcore_devices dialog properties|format|inputs N [--shot out.png]
// With VIDCORE_FAKE_DEVICES=pattern,pattern-rgb-bottomup,card the built-in fakes come first.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "program_usage.h"
#include "capture_registry.h"
#include "capture_tables.h"
#include "ds_capture.h"
#include "mv_capture.h"
#include "pixel_formats.h"
#include "tool_args.h"
#include "vidcore_devices_dialog.h"

using namespace vidcore;

namespace {

// Returns 2, the exit status for wrong arguments, so that a caller can write return Usage(). The
// help branches ignore that value and exit with 0.
int Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: vidcore_devices list | sizes N | inputs N | grab N --size WxH [--fourcc X] --frames K out.yuv\n"
               "       vidcore_devices dialog properties|format|inputs N [--shot out.png]\n"
               "fakes: VIDCORE_FAKE_DEVICES=pattern,pattern-rgb-bottomup,card\n");
  return 2;
}

// Looks for the word anywhere in the name, in any case. The answer sends a device down the card
// branch in grab, sizes and inputs. The cast matters because tolower is undefined for negative
// char values.
bool IsCardName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("microview") != std::string::npos;
}

std::string MaskText(DWORD mask) {
  // Bit i of the mask stands for entry i: 0x05 gives "I420,YV12".
  static const char* names[8] = {"I420", "RGB24", "YV12", "YUYV", "YUY2", "YVYU", "UYVY", "RGB32"};
  std::string s;
  for (int i = 0; i < 8; ++i)
    if (mask & (1u << i)) s += std::string(s.empty() ? "" : ",") + names[i];
  return s;
}

// Writes K pictures to a file, then signals.
class Grabber {
 public:
  Grabber(const char* path, int frames) : m_out(path, std::ios::binary), m_left(frames) {}
  // Runs in the capture callbacks while the main thread sits in Wait, hence the lock. Once the
  // count is reached further pictures are ignored, so late ones do not lengthen the file.
  void Take(const BYTE* data, size_t length) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_left <= 0) return;
    m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    // The size of the latest picture, not a running total.
    m_bytes = length;
    if (--m_left == 0) m_done.notify_all();
  }
  bool Wait(int seconds) {
    std::unique_lock<std::mutex> l(m_lock);
    // The predicate covers pictures that came before the wait began as well as spurious wake-ups.
    // False means the time ran out first.
    return m_done.wait_for(l, std::chrono::seconds(seconds), [&] { return m_left <= 0; });
  }
  size_t PictureBytes() const { return m_bytes; }

 private:
  std::ofstream m_out;
  int m_left;
  size_t m_bytes = 0;
  std::mutex m_lock;
  std::condition_variable m_done;
};

// Passes captured pictures to a Grabber it does not own, which must outlive it. The destructor
// stops the capture itself: by the time the base destructor runs, the OnCaptureData override is
// gone.
class DsGrab : public CDSCapture {
 public:
  explicit DsGrab(Grabber& g) : m_grabber(g) {}
  ~DsGrab() override { StopCapture(); }
  void OnCaptureData(double, const BYTE* buffer, size_t length) override { m_grabber.Take(buffer, length); }

 private:
  Grabber& m_grabber;
};

// The capture card's counterpart of DsGrab; it closes in its own destructor for the same reason.
class MvGrab : public CMVCapture {
 public:
  explicit MvGrab(Grabber& g) : m_grabber(g) {}
  ~MvGrab() override { Close(); }
  void OnFrame(const BYTE* data, DWORD length) override { m_grabber.Take(data, length); }

 private:
  Grabber& m_grabber;
};

// Captures by one of three routes: the card, a device opened directly when --fourcc is given, or
// CDSCapture. Each waits up to 20 seconds and returns 0 if the pictures arrived, 1 on a timeout or
// failed start; wrong arguments give 2. The last argument is the output path.
int Grab(int argc, char** argv, unsigned device, const std::string& name) {
  int w, h;
  const char* frames = FindOption(argc, argv, "--frames");
  if (!ParseSize(FindOption(argc, argv, "--size"), w, h) || !frames) return Usage();
  // Declared before the capture objects, so it is destroyed after them and their callbacks never
  // meet a dead Grabber.
  Grabber grabber(argv[argc - 1], std::atoi(frames));
  if (IsCardName(name)) {
    MvGrab card(grabber);
    MvOpenParam p;
    p.device = device;
    p.width = static_cast<DWORD>(w);
    p.height = static_cast<DWORD>(h);
    if (!card.Open(p)) {
      std::fprintf(stderr, "the capture card did not open (see vidcore.log)\n");
      return 1;
    }
    const bool ok = grabber.Wait(20);
    card.Close();
    std::printf("%s: %dx%d RGB32 bottom-up, %zu bytes a picture -> %s\n", ok ? "done" : "timed out", w, h, grabber.PictureBytes(),
                argv[argc - 1]);
    return ok ? 0 : 1;
  }
  if (const char* fourcc = FindOption(argc, argv, "--fourcc")) {
    // A format asked for by name goes straight to the device (V4L2 codes: YUYV, YU12, YV12, BGR3, BGR4, ...).
    if (std::strlen(fourcc) != 4) return Usage();
    auto dev = OpenCaptureDevice(device);
    capture::OpenedFormat opened;
    // Evaluated in order, so a missing device, a refused format and a failed start all end in the
    // one message below, and Start runs only on an opened device.
    if (!dev || !dev->Open({capture::Fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), w, h, 15}, opened) ||
        !dev->Start([&](const BYTE* d, size_t n) { grabber.Take(d, n); })) {
      std::fprintf(stderr, "the device does not capture %s at %dx%d\n", fourcc, w, h);
      return 1;
    }
    const bool ok = grabber.Wait(20);
    // Stopped before the summary is printed; the callback holds a reference to the local grabber.
    dev->Stop();
    char text[5];
    std::printf("%s: %dx%d %s, rows %s, %zu bytes a picture -> %s\n", ok ? "done" : "timed out", opened.width, opened.height,
                capture::FourccText(opened.pixelFormat, text), opened.topFirst ? "top first" : "bottom first",
                grabber.PictureBytes(), argv[argc - 1]);
    return ok ? 0 : 1;
  }
  GetVideoSizesCount(device);
  DsGrab capture(grabber);
  CaptureStartParam p;
  p.device = device;
  p.width = static_cast<DWORD>(w);
  p.height = static_cast<DWORD>(h);
  p.frameRate = 15;
  if (!capture.StartCapture(p)) {
    std::fprintf(stderr, "capture did not start (see vidcore.log)\n");
    return 1;
  }
  const bool ok = grabber.Wait(20);
  const BITMAPINFOHEADER& f = capture.GetCapturedFormat();
  char code[5] = {0};
  // The code's characters sit lowest byte first: 0x32595559 reads "YUY2". A zero biCompression
  // leaves the text empty, and "RGB" is printed instead.
  for (int i = 0; i < 4 && f.biCompression; ++i) code[i] = static_cast<char>((f.biCompression >> (8 * i)) & 0xFF);
  std::printf("%s: %dx%d %s %d bits, rows %s, %zu bytes a picture -> %s\n", ok ? "done" : "timed out", f.biWidth, f.biHeight,
              f.biCompression ? code : "RGB", f.biBitCount, capture.IsTopFirst() ? "top first" : "bottom first",
              grabber.PictureBytes(), argv[argc - 1]);
  capture.StopCapture();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The comma drops Usage's 2, so asked-for help goes to stdout with status 0.
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  // Checked ahead of the commands, so a misspelt option stops the run instead of being ignored.
  if (const std::string wrong = UnknownOption(argc, argv, {"--fourcc", "--frames", "--help", "--shot", "--size"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") {
    Usage();
    return 0;
  }
  if (cmd == "dialog") {
    const int r = RunDialogCommand(argc, argv);
    // A 2 from the dialog command stands for wrong arguments and brings up the usage text; other
    // results become the exit status.
    return r == 2 ? Usage() : r;
  }
  if (cmd == "list") {
    const auto list = ListDevices();
    // The printed index is the N that the other commands take.
    for (size_t i = 0; i < list.size(); ++i) std::printf("%zu: %s%s\n", i, list[i].name.c_str(), IsCardName(list[i].name) ? "  (capture card)" : "");
    if (list.empty()) std::printf("no capture devices (try VIDCORE_FAKE_DEVICES=pattern)\n");
    return 0;
  }
  if (argc < 3) return Usage();
  const unsigned device = static_cast<unsigned>(std::atoi(argv[2]));
  std::string name;
  // Serves as the existence test for the device, and the name it fills in decides between card and
  // camera below.
  if (!GetDeviceName(device, name)) {
    std::fprintf(stderr, "no device %u\n", device);
    return 1;
  }
  if (cmd == "sizes") {
    if (IsCardName(name)) {
      // A fixed list; the card itself is not asked.
      std::printf("capture card: 176x144 320x240 352x288 640x480 704x576 720x576 800x600, RGB32\n");
      return 0;
    }
    // Must come before CopySizeTable, which takes no device number and so depends on this call to
    // have chosen one.
    const unsigned n = GetVideoSizesCount(device);
    for (const auto& [key, e] : CopySizeTable()) std::printf("%ux%u  %u fps  mask 0x%02X (%s)\n", e.width, e.height, e.frameRate, e.mask, MaskText(e.mask).c_str());
    std::printf("%u sizes\n", n);
    return 0;
  }
  if (cmd == "inputs") {
    if (IsCardName(name)) {
      std::printf("0: AV1\n1: AV2\n2: SV\n");
      return 0;
    }
    // The same order holds here: count the pins of this device first, then copy the names.
    const unsigned n = GetPinsCount(device);
    const auto names = CopyInputNames();
    for (size_t i = 0; i < names.size(); ++i) std::printf("%zu: %s\n", i, names[i].c_str());
    if (n == 0) std::printf("no crossbar (one camera input)\n");
    return 0;
  }
  if (cmd == "grab") return Grab(argc, argv, device, name);
  return Usage();
}
