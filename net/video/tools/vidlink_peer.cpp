// vidlink_peer: one terminal's video as the terminal drives it, through libvidlink.so, in a window
// of the window layer (offscreen, or a real one under xvfb-run). It captures the test pattern,
// previews it, sends it to a video relay, and shows the remote user's video beside the preview,
// as the video wall does. Through the window layer's observer it reads the barcode of every
// picture shown and notes, on the monotonic clock all processes share, when each own frame was
// previewed and each remote one displayed; it writes a JSON report and optionally a screenshot.
//   vidlink_peer --user 1 --remote 2 --conf 7 --send-to 127.0.0.1:PA --receive-from 127.0.0.1:PB
//                --size 352x288 --fps 15 --seconds 20 --report a.json [--shot a.png]
//                [--kbit 512] [--qp 30] [--level 1]
#include <arpa/inet.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "picture_quality.h"
#include "test_pattern.h"
#include "ui.h"
#include "ui_app.h"
#include "ui_video_layer.h"
#include "video_frame_head.h"
#include "vidlink.h"
#include "command_line.h"

namespace {

// Runs one end of a video call for a fixed time and measures it. The main thread sets up the
// window, capture, receiver and sending, then pumps the window layer until time runs out or a
// signal arrives. Meanwhile callbacks on other threads add times, frame numbers and picture
// quality to one shared log under its mutex. The log's geometry must be filled in before the
// observer is installed, because the observer reads it without the lock. After everything is
// stopped, main turns the log and the library's statistics into the JSON report.
constexpr UINT WM_VIDEO_STATUS = WM_USER + 103;
constexpr int kGap = 10;
std::atomic<bool> g_stop{false};
// The handler does nothing but set the atomic flag; the main loop sees it on its next pass and
// still shuts down in order and writes the report.
void OnSignal(int) { g_stop.store(true); }

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ParseHostPort(const char* text, std::string& host, uint16_t& port) {
  if (!text) return false;
  const char* colon = std::strrchr(text, ':');
  if (!colon) return false;
  host.assign(text, colon);
  const long p = std::strtol(colon + 1, nullptr, 10);
  in_addr a{};
  if (p <= 0 || p > 65535 || inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  port = static_cast<uint16_t>(p);
  return true;
}

// A picture's number, as read from its barcode, with the NowUs time at which it was presented.
struct Seen {
  long long number;
  int64_t us;
};

// Everything the observer and the taps note; they run on vidcore's and vidlink's threads.
struct Log {
  // Guards the counters, the lists and the reference picture. The two rectangles and the size are
  // written before any callback is installed and do not change afterwards, so OnPresented may
  // compare the rectangles without it.
  std::mutex lock;
  RECT own{}, remote{};
  int width = 0, height = 0;
  std::vector<Seen> previewed, displayed;
  std::vector<double> psnr;
  // Counts pictures from both the preview and the remote side whose barcode could not be read;
  // they appear in neither list.
  long long unreadable = 0;
  // Remote frames that reached decoding: sequence, key, time; and waits for a key frame.
  bool haveDecoded = false;
  DWORD lastSequence = 0;
  int64_t lastDecodedUs = 0;
  std::vector<double> keyWaitsMs;
  long long nonKeyAfterGap = 0;
  std::vector<int64_t> encodedUs;  // own frames from the capture encoder (record tap)
  // Scratch space for the expected picture, allocated once in main and overwritten for each remote
  // picture that is compared.
  std::vector<BYTE> reference;
};

Log g_log;

// The luma of an upright picture, BT.601 from its RGB.
std::vector<BYTE> Luma(const QImage& picture) {
  // The conversion fixes the pixel format so that rows can be read as QRgb. Rows are fetched one
  // by one because an image row may be padded, while the result is packed with exactly width bytes
  // per row.
  const QImage img = picture.convertToFormat(QImage::Format_RGB32);
  std::vector<BYTE> luma(static_cast<size_t>(img.width()) * img.height());
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      BYTE Y, U, V;
      Bt601FromRgb(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), Y, U, V);
      luma[static_cast<size_t>(y) * img.width() + x] = Y;
    }
  }
  return luma;
}

// Takes the time before anything else, so that converting the picture and waiting for the lock do
// not delay the recorded moment. The target's top left corner decides whether the picture is the
// preview or the remote video; pictures at other positions are ignored.
void OnPresented(const UiVideoPresented& p) {
  const int64_t now = NowUs();
  const bool own = p.target.left == g_log.own.left && p.target.top == g_log.own.top;
  const bool remote = p.target.left == g_log.remote.left && p.target.top == g_log.remote.top;
  if (!own && !remote) return;
  // The conversion and the barcode search work on local data and stay outside the lock, so the
  // other callbacks are not held up by them.
  const std::vector<BYTE> luma = Luma(p.picture);
  uint32_t n = 0;
  const bool read = ReadTestPatternNumber(luma.data(), p.picture.width(), p.picture.height(), n);
  std::lock_guard<std::mutex> g(g_log.lock);
  if (!read) {
    ++g_log.unreadable;
    return;
  }
  if (own) {
    g_log.previewed.push_back({n, now});
    return;
  }
  g_log.displayed.push_back({n, now});
  // Quality is measured only if the remote picture has this peer's own --size, since the reference
  // buffer was allocated for that. With another size the display time is still recorded, but no
  // PSNR value is added.
  if (p.picture.width() == g_log.width && p.picture.height() == g_log.height) {
    // The pattern depends on the frame number, so the original can be rebuilt here without
    // receiving it. In I420 the luma plane comes first, so comparing luma.size() bytes covers Y
    // alone.
    GenerateTestPattern(n, g_log.width, g_log.height, PixelLayout::I420, false, g_log.reference.data(),
                        g_log.reference.size());
    g_log.psnr.push_back(Psnr(luma.data(), g_log.reference.data(), luma.size()));
  }
}

// The remote renderer's record tap: every frame that reaches decoding.
void OnRemoteDecoded(void*, BYTE* frame, DWORD length) {
  const int64_t now = NowUs();
  VideoFrameInfo info;
  if (ParseVideoFrame(frame, length, info) != VideoFrameError::None) return;
  std::lock_guard<std::mutex> g(g_log.lock);
  // The first frame has no predecessor and cannot show a gap. If frame 41 came at 2,000,000 us and
  // key frame 44 follows at 2,350,000 us, a wait of 350 ms is noted. A frame that is not a key
  // frame only raises the counter. Either way the new frame becomes the one to compare with next.
  if (g_log.haveDecoded && info.head.dwSequence != g_log.lastSequence + 1) {
    // A loss: the display waited for this frame, which must be a key frame.
    if (info.key) g_log.keyWaitsMs.push_back((now - g_log.lastDecodedUs) / 1000.0);
    else ++g_log.nonKeyAfterGap;
  }
  g_log.haveDecoded = true;
  g_log.lastSequence = info.head.dwSequence;
  g_log.lastDecodedUs = now;
}

// The own record tap: every coded frame while the preview is attached.
void OnOwnEncoded(void*, BYTE*, DWORD) {
  // Only the moment matters here; the coded data is not looked at.
  const int64_t now = NowUs();
  std::lock_guard<std::mutex> g(g_log.lock);
  g_log.encodedUs.push_back(now);
}

// JSON numbers are doubles here, which hold whole numbers exactly up to 2^53, far beyond any
// microsecond count a steady clock reaches in practice. Each entry is a pair of number and time.
QJsonArray SeenArray(const std::vector<Seen>& seen) {
  QJsonArray a;
  for (const Seen& s : seen) a.append(QJsonArray{static_cast<double>(s.number), static_cast<double>(s.us)});
  return a;
}

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: vidlink_peer --user N --remote N --conf N --send-to HOST:PORT --receive-from HOST:PORT\n"
               "                    [--size 352x288] [--fps 15] [--seconds 20] --report out.json [--shot out.png]\n"
               "                    [--kbit 512] [--qp 30] [--level 1]\n"
               "  One terminal's video through libvidlink.so: the test pattern captured, previewed and sent to\n"
               "  the relay at --send-to, the remote user's video received through the relay at\n"
               "  --receive-from and shown beside the preview. Writes counts, PSNR-Y, waits for key frames\n"
               "  and the preview and display times of every picture (monotonic clock, microseconds) to\n"
               "  --report; --shot writes the window's picture. SIGINT or SIGTERM ends it early.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  // Exit code 2 stands for a bad command line; failures after that return 1.
  if (const std::string wrong = UnknownOption(argc, argv, {"--conf", "--fps", "--help", "--kbit", "--level", "--qp", "--receive-from", "--remote", "--report", "--seconds", "--send-to", "--shot", "--size", "--user"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h")) {
    Usage(stdout);
    return 0;
  }
  // The last argument 0 keeps a value already in the environment. This has to happen before the
  // devices are listed, as the search below needs the test pattern among them.
  setenv("VIDCORE_FAKE_DEVICES", "pattern", 0);
  const DWORD user = static_cast<DWORD>(std::atoi(OptionOr(argc, argv, "--user", "0")));
  const DWORD remote = static_cast<DWORD>(std::atoi(OptionOr(argc, argv, "--remote", "0")));
  const DWORD conf = static_cast<DWORD>(std::atoi(OptionOr(argc, argv, "--conf", "1")));
  std::string sendHost, receiveHost;
  uint16_t sendPort = 0, receivePort = 0;
  int width = 0, height = 0;
  const int fps = std::atoi(OptionOr(argc, argv, "--fps", "15"));
  const double seconds = std::atof(OptionOr(argc, argv, "--seconds", "20"));
  const int kbit = std::atoi(OptionOr(argc, argv, "--kbit", "512"));
  const int qp = std::atoi(OptionOr(argc, argv, "--qp", "30"));
  const int level = std::atoi(OptionOr(argc, argv, "--level", "1"));
  const char* reportPath = OptionOr(argc, argv, "--report", nullptr);
  const char* shotPath = OptionOr(argc, argv, "--shot", nullptr);
  // A missing --user or --remote becomes 0 through its default, and so does text that atoi cannot
  // read, so 0 is refused for both. A missing --send-to or --receive-from arrives as null, which
  // ParseHostPort rejects.
  if (user == 0 || remote == 0 || !reportPath || seconds <= 0 ||
      !ParseHostPort(OptionOr(argc, argv, "--send-to", nullptr), sendHost, sendPort) ||
      !ParseHostPort(OptionOr(argc, argv, "--receive-from", nullptr), receiveHost, receivePort) ||
      std::sscanf(OptionOr(argc, argv, "--size", "352x288"), "%dx%d", &width, &height) != 2 || width < 64 ||
      height < 16 || width > 1920 || height > 1080) {
    Usage(stderr);
    return 2;
  }
  for (const char* p : {reportPath, shotPath}) {
    // The screenshot is optional, so its path may be null. A bare file name has no parent to
    // create. An error from creating a directory is not reported here; it shows up when the file
    // is written.
    if (!p) continue;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(p).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  }

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  UiInitialize();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  // The wall: the own preview on the left, the remote video on the right.
  g_log.width = width;
  g_log.height = height;
  g_log.reference.assign(PictureBytes(PixelLayout::I420, width, height), 0);
  // With 352x288 the preview spans x 10 to 362 and the remote video x 372 to 724, both y 10 to
  // 298, in a window of 734x308. The corners must differ, because OnPresented tells the two apart
  // by them.
  g_log.own = {kGap, kGap, kGap + width, kGap + height};
  g_log.remote = {2 * kGap + width, kGap, 2 * kGap + 2 * width, kGap + height};
  CWnd wall;
  if (!wall.CreateEx(0, nullptr, "vidlink_peer", WS_POPUP | WS_VISIBLE,
                     CRect(0, 0, 3 * kGap + 2 * width, 2 * kGap + height), nullptr, 0)) {
    std::fprintf(stderr, "vidlink_peer: cannot create the window\n");
    return 1;
  }
  // Installed once the geometry is complete and before capture starts, so that the first previews
  // are recorded too.
  UiVideoLayer_SetObserver(&OnPresented);

  CStringList devices;
  VIDEO_EnumDevices(devices);
  int device = -1, index = 0;
  // GetNext also advances the position, so it has to run for every entry, which is why it stands
  // before the test of device. The first match wins: for a camera followed by the test pattern the
  // result is 1.
  for (POSITION pos = devices.GetHeadPosition(); pos; ++index)
    if (devices.GetNext(pos).Compare("Test pattern") == 0 && device < 0) device = index;
  if (device < 0) {
    std::fprintf(stderr, "vidlink_peer: no \"Test pattern\" device (VIDCORE_FAKE_DEVICES)\n");
    return 1;
  }
  VIDEO_SMGR_GetVideoSizesCount(static_cast<unsigned short>(device));
  VIDEO_SMGR_ImageQuality(static_cast<short>(qp));
  if (VIDEO_SMGR_StartCapture(device, 1, 0, kbit, fps, width, height, kVideoAccessString) != 1) {
    std::fprintf(stderr, "vidlink_peer: capture did not start (see vidlink.log and vidcore.log)\n");
    return 1;
  }
  int context = 0;
  VIDEO_SMGR_StartPreview(&context, wall.GetSafeHwnd(), WM_VIDEO_STATUS);
  VIDEO_SMGR_SetPreviewPos(CRect(g_log.own));
  VIDEO_SMGR_SetRecord(1, nullptr, &OnOwnEncoded);
  void* receiver = VIDEO_RMGR_StartPreview(&context, wall.GetSafeHwnd(), WM_VIDEO_STATUS, kVideoAccessString);
  uint32_t localPort = 0;
  // The receiver is checked first, so that no port is bound on a null one. Capture is already
  // running at this point, so both failure paths from here on stop it before returning.
  if (!receiver || !VIDEO_RMGR_BindLocalPort(receiver, static_cast<int>(conf), static_cast<int>(user),
                                             static_cast<int>(remote), localPort)) {
    std::fprintf(stderr, "vidlink_peer: the receiver did not start\n");
    VIDEO_RMGR_StopPreview(receiver);
    VIDEO_SMGR_StopCapture();
    return 1;
  }
  // The position must be the rectangle kept in the log, or OnPresented would not recognise the
  // remote pictures.
  VIDEO_RMGR_SetPreviewPos(receiver, CRect(g_log.remote));
  // The tap is set before the receiver is pointed at the relay, so that the earliest remote frames
  // are noted as well.
  VIDEO_RMGR_SetRecord(receiver, 1, nullptr, &OnRemoteDecoded);
  VIDEO_RMGR_SendTo(receiver, receiveHost.c_str(), receivePort);
  VIDEO_SMGR_SetNetBandWidth(static_cast<uint32_t>(level));
  if (VIDEO_SMGR_StartSend(static_cast<int>(user), sendHost.c_str(), sendPort) != 1) {
    std::fprintf(stderr, "vidlink_peer: sending did not start\n");
    VIDEO_RMGR_StopPreview(receiver);
    VIDEO_SMGR_StopCapture();
    return 1;
  }
  const int64_t startUs = NowUs();
  std::printf("vidlink_peer: user %u receiving user %u on port %u, sending to %s:%u\n", user, remote, localPort,
              sendHost.c_str(), sendPort);
  // Output to a pipe is buffered in blocks, so without the flush a program waiting for this line
  // could see it only at exit.
  std::fflush(stdout);

  // The time limit counts from after sending has started, so setup does not shorten the run:
  // --seconds 20 adds 20,000,000 us.
  const int64_t stopUs = startUs + static_cast<int64_t>(seconds * 1e6);
  while (!g_stop.load() && NowUs() < stopUs) {
    UiPump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Taken before the screenshot and the shutdown, so that they do not lengthen the reported span.
  // The observer stays installed until capture has stopped, so entries in the log may be later
  // than this.
  const int64_t endUs = NowUs();
  UiPump();
  if (shotPath) {
    // Rendered while both videos are still attached to the window. A failed screenshot only prints
    // a message and leaves the exit code alone.
    const QImage shot = RenderToImage(&wall);
    if (shot.isNull() || !shot.save(QString::fromUtf8(shotPath), "PNG"))
      std::fprintf(stderr, "vidlink_peer: no screenshot written to %s\n", shotPath);
  }

  VIDLINK_SEND_STATS sent{};
  VIDLINK_RECV_STATS received{};
  // Read before the stops below, while the receiver handle is still valid.
  VIDEO_SMGR_GetStatistics(sent);
  VIDEO_RMGR_GetStatistics(receiver, received);
  // Shut down as the terminal does: sending, the remote video, the preview, capture.
  VIDEO_SMGR_StopSend();
  VIDEO_RMGR_StopPreview(receiver);
  VIDEO_SMGR_StopPreview();
  VIDEO_SMGR_StopCapture();
  // Removed before the log is locked for the report, as the lock is then held until main returns.
  UiVideoLayer_SetObserver(nullptr);

  std::lock_guard<std::mutex> g(g_log.lock);
  QJsonObject report;
  report["user"] = static_cast<double>(user);
  report["remote"] = static_cast<double>(remote);
  report["width"] = width;
  report["height"] = height;
  report["start_us"] = static_cast<double>(startUs);
  report["end_us"] = static_cast<double>(endUs);  // the last moment pictures were looked at
  report["captured"] = static_cast<double>(sent.framesIn);
  report["sent"] = static_cast<double>(sent.framesSent);
  // Two separate counts of the library are added up: 3 dropped and 2 flushed frames are reported
  // as 5.
  report["dropped"] = static_cast<double>(sent.framesDropped + sent.framesFlushed);
  report["oversized"] = static_cast<double>(sent.framesOversized);
  report["resend_requests"] = static_cast<double>(sent.resendRequests);
  report["resent_packets"] = static_cast<double>(sent.resentPackets);
  report["resent_bytes"] = static_cast<double>(sent.resentBytes);
  report["completed"] = static_cast<double>(received.framesCompleted);
  report["refused"] = static_cast<double>(received.framesRefused);
  report["displayed"] = static_cast<double>(g_log.displayed.size());
  report["previewed_count"] = static_cast<double>(g_log.previewed.size());
  report["unreadable"] = static_cast<double>(g_log.unreadable);
  // With no measured picture the minimum and the mean are reported as 0, which avoids reading from
  // an empty list and dividing by zero. A 0 can therefore mean that nothing was compared.
  double low = g_log.psnr.empty() ? 0 : *std::min_element(g_log.psnr.begin(), g_log.psnr.end());
  double sum = 0;
  for (double v : g_log.psnr) sum += v;
  report["psnr_y_min"] = low;
  report["psnr_y_mean"] = g_log.psnr.empty() ? 0 : sum / static_cast<double>(g_log.psnr.size());
  QJsonArray waits;
  for (double w : g_log.keyWaitsMs) waits.append(w);
  report["key_waits_ms"] = waits;
  report["non_key_after_gap"] = static_cast<double>(g_log.nonKeyAfterGap);
  QJsonArray encoded;
  for (int64_t t : g_log.encodedUs) encoded.append(static_cast<double>(t));
  report["encoded_us"] = encoded;
  report["previewed"] = SeenArray(g_log.previewed);
  report["shown"] = SeenArray(g_log.displayed);
  // An existing report is replaced. If it cannot be opened or written the exit code is 1, even
  // though the call itself ran.
  QFile out(QString::fromUtf8(reportPath));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(QJsonDocument(report).toJson()) < 0) {
    std::fprintf(stderr, "vidlink_peer: cannot write %s\n", reportPath);
    return 1;
  }
  std::printf("vidlink_peer: captured %llu, sent %llu, completed %llu, displayed %zu, PSNR-Y min %.2f dB, %zu key waits\n",
              static_cast<unsigned long long>(sent.framesIn), static_cast<unsigned long long>(sent.framesSent),
              static_cast<unsigned long long>(received.framesCompleted), g_log.displayed.size(), low,
              g_log.keyWaitsMs.size());
  return 0;
}
