// vidlink_bench: two terminals' video through two landed relays (one per sender) at 640 x 480,
// 15 fps, at 0, 5 and 10 % loss with resend requests on and off: frames displayed per frame
// captured, preview-to-display latency p50/p95, resent packets and bytes. Beside each run, a bare
// loop through the same relays and loss: the landed CRtpSession as sender (history on, answering
// requests between frames) and receiver, libavcodec decoding, the same wait for a complete key
// frame; no managers, renderer or window. The difference is what vidlink and the renderer add.
//   vidlink_bench [--seconds 30] [--peer path/to/vidlink_peer] [--out folder]
#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_media_video.h"
#include "rtp_session.h"
#include "test_pattern.h"
#include "video_codec.h"
#include "video_frame_head.h"
#include "video_types.h"
#include "command_line.h"

// For each loss rate and resend setting, main calls RunPeers and then RunBare, and prints the two
// Results side by side. RunPeers starts two child processes that send through opposite relays,
// waits for both, and matches their JSON reports by frame number. RunBare stays in this process:
// the main thread encodes and sends, while a second thread receives and decodes. The children
// inherit this process's environment, so main sets its variables before the first RunPeers call.
extern char** environ;

namespace {

constexpr int kWidth = 640, kHeight = 480, kFps = 15;

// Steady time does not jump when the wall clock is set, so differences between two calls are
// usable as durations; the absolute value means nothing by itself.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes its own copy because it sorts. The index is p times the count, cut to a whole number and
// held to the last element: 10 samples at 0.95 give 9.5, so element 9, the largest. No samples
// give -1, which cannot be mistaken for a real latency.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// Seeds are fixed by the callers, and the bare loop passes the same seed as the first of the two
// vidlink relays.
CFakeVideoRelay::Options RelayOptions(double loss, bool resend, uint32_t seed) {
  CFakeVideoRelay::Options o;
  o.loss = loss;
  o.requestResends = resend;
  o.seed = seed;
  return o;
}

// Latencies are in milliseconds, and -1 means that no frame could be matched. For vidlink all the
// numbers cover both directions together; for the bare loop they cover its single direction.
struct Result {
  double displayedPerCaptured = 0;
  double p50 = -1, p95 = -1;
  uint64_t resentPackets = 0, resentBytes = 0;
};

// ---- vidlink: two vidlink_peer processes.
pid_t Spawn(const std::vector<std::string>& args) {
  // The pointers lead into the strings of args, so args must stay alive and unchanged until
  // posix_spawn returns. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a usable path. It returns an error number
  // instead of setting errno, and any failure becomes -1 here for the caller to test.
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// A report that is missing or is not valid JSON gives an empty object. Its fields then read as 0
// or as empty arrays, so a failed peer lowers the figures instead of stopping the run.
QJsonObject ReadReport(const std::filesystem::path& path) {
  QFile f(QString::fromStdString(path.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

Result RunPeers(const std::string& peer, const std::filesystem::path& dir, double loss, bool resend, int seconds) {
  // Different seeds keep the two directions from being configured with the same loss sequence.
  CFakeVideoRelay relayA(RelayOptions(loss, resend, 5)), relayB(RelayOptions(loss, resend, 6));
  const uint16_t pa = relayA.Start(), pb = relayB.Start();
  auto args = [&](int user, uint16_t to, uint16_t from) {
    // The users are 1 and 2, so 3 - user names the other one. Each peer sends to one relay and
    // receives from the other, and the second Spawn call swaps the two ports.
    return std::vector<std::string>{peer, "--user", std::to_string(user), "--remote", std::to_string(3 - user),
                                    "--conf", "7", "--send-to", "127.0.0.1:" + std::to_string(to), "--receive-from",
                                    "127.0.0.1:" + std::to_string(from), "--size",
                                    std::to_string(kWidth) + "x" + std::to_string(kHeight), "--fps",
                                    std::to_string(kFps), "--seconds", std::to_string(seconds), "--report",
                                    (dir / (user == 1 ? "a.json" : "b.json")).string()};
  };
  // Both children must be running before the first wait, since each one needs the other's video.
  const pid_t a = Spawn(args(1, pa, pb)), b = Spawn(args(2, pb, pa));
  int status = 0;
  // The test matters: waitpid with -1 would wait for any child, not for the one that failed to
  // start. Waiting in a fixed order is fine, because a child that ends early keeps its status
  // until it is collected.
  if (a > 0) waitpid(a, &status, 0);
  if (b > 0) waitpid(b, &status, 0);
  relayA.Stop();
  relayB.Stop();
  // The reports are read only after both children have ended, so neither file is still being
  // written.
  const QJsonObject ra = ReadReport(dir / "a.json"), rb = ReadReport(dir / "b.json");
  Result r;
  double captured = 0, displayed = 0;
  std::vector<double> latency;
  // One pass per direction. Captured frames, previews and resends come from the sender's report,
  // displayed frames from the other side's.
  for (auto [sender, receiver] : {std::pair{&ra, &rb}, {&rb, &ra}}) {
    captured += (*sender)["captured"].toDouble();
    displayed += (*receiver)["displayed"].toDouble();
    r.resentPackets += static_cast<uint64_t>((*sender)["resent_packets"].toDouble());
    r.resentBytes += static_cast<uint64_t>((*sender)["resent_bytes"].toDouble());
    // Frame number to preview time. emplace keeps the first time if a number appears twice.
    std::map<long long, double> previewed;
    for (const QJsonValue& v : (*sender)["previewed"].toArray())
      previewed.emplace(static_cast<long long>(v.toArray()[0].toDouble()), v.toArray()[1].toDouble());
    for (const QJsonValue& v : (*receiver)["shown"].toArray()) {
      // A shown frame without a matching preview adds no latency sample, though it still counts in
      // displayed. The subtraction needs both processes to stamp their times from the same clock;
      // dividing by 1000 turns microseconds into milliseconds.
      auto it = previewed.find(static_cast<long long>(v.toArray()[0].toDouble()));
      if (it != previewed.end()) latency.push_back((v.toArray()[1].toDouble() - it->second) / 1000.0);
    }
  }
  r.displayedPerCaptured = captured > 0 ? displayed / captured : 0;
  r.p50 = Percentile(latency, 0.5);
  r.p95 = Percentile(latency, 0.95);
  return r;
}

// ---- The bare loop: one direction, sender and receiver sessions, libavcodec.
Result RunBare(double loss, bool resend, int seconds) {
  CFakeVideoRelay relay(RelayOptions(loss, resend, 5));
  const uint16_t port = relay.Start();
  CRtpSession sender, receiver;
  sender.Create(30000, INADDR_LOOPBACK);
  // Turned on before the first frame goes out, because Resend answers from this history.
  sender.SetHistory(true);
  sender.AddDestination(INADDR_LOOPBACK, port);
  receiver.Create(31000, INADDR_LOOPBACK);
  receiver.AddDestination(INADDR_LOOPBACK, port);
  const BYTE hello[8] = {7, 0, 0, 0, 2, 0, 0, 0};
  // Sent before the receive thread exists. From then on only that thread touches receiver, and
  // only the main thread touches sender, so neither session needs a lock.
  receiver.SendFrame(hello, sizeof hello);

  // Guards capturedUs, which the main thread fills while the receive thread looks frames up.
  // latency needs no guard: the receive thread alone writes it, and it is read after the join.
  std::mutex lock;
  std::map<DWORD, int64_t> capturedUs;  // frame sequence -> picture made
  std::atomic<bool> stop{false};
  std::atomic<int> displayed{0};
  std::vector<double> latency;
  std::thread receive([&] {
    VIDEO_BITMAP_FORMAT out = MakeBitmapFormat(kWidth, kHeight, FOURCC_I420, 12);
    CVideoDecoder* decoder = CreateVideoDecoder(VIDEO_CODEC_H264, out);
    std::vector<BYTE> picture(PictureBytes(PixelLayout::I420, kWidth, kHeight) + 1024);
    bool have = false;
    DWORD last = 0;
    while (!stop.load()) {
      receiver.Poll();
      // Takes every frame that is ready before sleeping, so a burst does not wait several rounds.
      // The 2 ms sleep below can add about that much to a measured latency.
      while (auto p = receiver.TakeFrame()) {
        VideoFrameInfo info;
        if (ParseVideoFrame(p->Payload(), p->payloadLength, info) != VideoFrameError::None) continue;
        // The same rule as the renderer: after a gap only a key frame restarts decoding.
        if (!info.key && (!have || info.head.dwSequence != last + 1)) continue;
        // Reached only by a key frame or the direct successor of the last accepted one. If 17 was
        // accepted and 18 is lost, 19 fails the test above and last stays 17, so later delta
        // frames are refused too until a key frame arrives. Both values are set before decoding,
        // so a frame that fails to decode does not count as a gap.
        have = true;
        last = info.head.dwSequence;
        VIDEO_CODE_FRAME f;
        f.input = const_cast<BYTE*>(info.payload);
        f.inputLength = static_cast<DWORD>(info.payloadLength);
        f.output = picture.data();
        f.outputCapacity = static_cast<DWORD>(picture.size());
        if (DecodeFrame(decoder, f) != 1) continue;
        ++displayed;
        // Taken after decoding, so the sending thread is not held up for the length of a decode.
        std::lock_guard<std::mutex> g(lock);
        auto it = capturedUs.find(info.head.dwSequence);
        if (it != capturedUs.end()) latency.push_back((NowUs() - it->second) / 1000.0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    DestroyVideoDecoder(decoder);
  });

  BITMAPINFOHEADER in;
  in.biWidth = kWidth;
  in.biHeight = kHeight;
  in.biBitCount = 12;
  in.biCompression = FOURCC_I420;
  VIDEO_ENC_PARAM param;
  param.frameRate = kFps;
  param.keyInterval = 18;
  CVideoEncoder* encoder = CreateVideoEncoder(VIDEO_CODEC_H264, in, param);
  std::vector<BYTE> picture(PictureBytes(PixelLayout::I420, kWidth, kHeight));
  std::vector<BYTE> coded(picture.size() * 2);
  const int frames = seconds * kFps;
  const int64_t start = NowUs();
  // Without an encoder the loop does not run at all, and the result is 0 displayed with latencies
  // of -1.
  for (int n = 0; n < frames && encoder; ++n) {
    // Counted from the start rather than from the previous frame, so delays do not add up.
    // Multiplying first keeps the rounding small: frame 1 is due at 66666 us and frame 15 at
    // exactly 1000000. The 64-bit cast keeps the product from overflowing on long runs.
    const int64_t due = start + static_cast<int64_t>(n) * 1000000 / kFps;
    while (NowUs() < due) {  // between frames the sender answers requests
      sender.Poll();
      while (auto request = sender.TakeFrame()) sender.Resend(*request);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Taken before the picture is generated, so the latency covers generating, encoding, the relay
    // and decoding.
    const int64_t made = NowUs();
    GenerateTestPattern(static_cast<uint32_t>(n), kWidth, kHeight, PixelLayout::I420, false, picture.data(),
                        picture.size());
    VIDEO_CODE_FRAME f;
    f.input = picture.data();
    f.inputLength = static_cast<DWORD>(picture.size());
    f.output = coded.data() + kVideoFrameHeadExplicitBytes;
    // The capacity shrinks by the same amount as the output pointer moves forward, so the
    // encoder's limit still ends at the end of coded.
    f.outputCapacity = static_cast<DWORD>(coded.size() - kVideoFrameHeadExplicitBytes);
    // A skipped frame still uses up its number n, so the receiver sees a gap and waits for a key
    // frame. It also stays in the captured count.
    if (!encoder->Compress(f)) continue;
    VIDEO_FRAME_HEAD head;
    head.dwSourceId = 1;
    head.dwSequence = static_cast<DWORD>(n);
    head.bFlip = 1;
    head.bFlags = MakeVideoFlags(f.key != 0, VIDEO_CODEC_H264, 7);
    head.wWidth = kWidth;
    head.wHeight = kHeight;
    BYTE headBytes[kVideoFrameHeadExplicitBytes];
    const size_t h = WriteVideoFrameHead(head, headBytes, sizeof headBytes);
    // Only the h bytes actually written go in front of the coded picture.
    std::vector<BYTE> frame(headBytes, headBytes + h);
    frame.insert(frame.end(), f.output, f.output + f.outputLength);
    {
      // The time must be stored before SendFrame, or the receive thread could decode the frame and
      // find no entry. The block ends the lock before sending.
      std::lock_guard<std::mutex> g(lock);
      capturedUs[head.dwSequence] = made;
    }
    // A frame too large for one payload is not sent; like a lost one it leaves a gap, and it still
    // counts as captured.
    if (frame.size() <= kRtpMaxPayload) sender.SendFrame(frame.data(), frame.size());
  }
  // Leaves the last frames time to pass the relay and be decoded before the thread is told to
  // stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop.store(true);
  // The join must come before latency is read below, since the thread may still be adding to it.
  receive.join();
  DestroyVideoEncoder(encoder);
  relay.Stop();
  Result r;
  r.displayedPerCaptured = frames > 0 ? static_cast<double>(displayed.load()) / frames : 0;
  r.p50 = Percentile(latency, 0.5);
  r.p95 = Percentile(latency, 0.95);
  r.resentPackets = sender.GetResentPackets();
  r.resentBytes = sender.GetResentBytes();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: vidlink_bench [--seconds 30] [--peer path/to/vidlink_peer] [--out folder]\n"
                  "  Two vidlink_peer processes through two video relays at 640 x 480, 15 fps, at 0, 5 and\n"
                  "  10 %% loss with resend requests on and off, beside a bare RTP session and libavcodec loop\n"
                  "  through the same relays; prints displayed per captured, latency p50/p95, resent packets\n"
                  "  and bytes. The peers' reports go to --out (default: a temporary folder, removed).\n");
      return 0;
    }
  // Text that is not a number reads as 0, which the lower limit turns into 2 seconds.
  const int seconds = std::max(2, std::atoi(OptionOr(argc, argv, "--seconds", "30")));
  std::string peer = OptionOr(argc, argv, "--peer", "");
  if (peer.empty()) {
    char self[4096] = {};
    // readlink does not add a terminating zero, so the string is built from the returned length.
    // By default the peer is looked for beside this program.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) peer = (std::filesystem::path(std::string(self, static_cast<size_t>(n))).parent_path() / "vidlink_peer").string();
  }
  // The null default tells whether a folder was named; one the user named is kept at the end, and
  // the temporary one is removed.
  const char* outOption = OptionOr(argc, argv, "--out", nullptr);
  // The process id keeps two benches running at once out of each other's reports.
  std::filesystem::path out = outOption ? std::filesystem::path(outOption)
                                        : std::filesystem::temp_directory_path() /
                                              ("vidlink_bench." + std::to_string(getpid()));
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  // The last argument, 0, leaves a value the user has already set in place.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("VIDCORE_FAKE_DEVICES", "pattern", 0);
  setenv("CONFDESK_HOME", out.c_str(), 0);

  std::printf("%-6s %-7s | %-34s | %-34s\n", "loss", "resend", "vidlink: shown/captured p50 p95 ms",
              "bare loop: shown/captured p50 p95 ms");
  for (double loss : {0.0, 0.05, 0.10})
    for (bool resend : {false, true}) {
      // One folder per setting, such as 5r for 5 % with resends and 5p without, so the reports of
      // one run do not overwrite another's.
      const std::filesystem::path dir = out / (std::to_string(static_cast<int>(loss * 100)) + (resend ? "r" : "p"));
      std::filesystem::create_directories(dir, ec);
      // The two measurements run one after the other, so they do not compete for the processor.
      const Result v = RunPeers(peer, dir, loss, resend, seconds);
      const Result b = RunBare(loss, resend, seconds);
      std::printf("%4.0f %%  %-7s | %.3f %7.1f %7.1f  resent %llu pk %llu B | %.3f %7.1f %7.1f  resent %llu pk %llu B\n",
                  loss * 100, resend ? "on" : "off", v.displayedPerCaptured, v.p50, v.p95,
                  static_cast<unsigned long long>(v.resentPackets), static_cast<unsigned long long>(v.resentBytes),
                  b.displayedPerCaptured, b.p50, b.p95, static_cast<unsigned long long>(b.resentPackets),
                  static_cast<unsigned long long>(b.resentBytes));
      // A bare result of 0, or of -1 when there was no sample, prints a ratio of 0 instead of
      // dividing by it.
      std::printf("        ratio vidlink / bare: shown %.2f, p50 %.2f\n",
                  b.displayedPerCaptured > 0 ? v.displayedPerCaptured / b.displayedPerCaptured : 0,
                  b.p50 > 0 ? v.p50 / b.p50 : 0);
      // Shows each row as soon as it is measured, even when the output goes to a pipe or a file.
      std::fflush(stdout);
    }
  if (!outOption) std::filesystem::remove_all(out, ec);
  return 0;
}
