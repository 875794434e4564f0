// capenc_send: the test pattern (or a camera) through a capture encoder of vidcore, each frame sent
// through a paced RTP session; with --loopback a second session receives, decodes and reads the
// pattern's barcode back. Writes the coded stream (--out), a line per frame (--log) and the preview
// window's picture (--preview, PNG).
//   capenc_send --device "Test pattern" --size 640x480 --fps 15 --codec h264|mpeg4 --frames 300
//               [--to HOST:PORT | --loopback] [--level 0-3] [--unpaced] [--qp 30]
//               --out cap.h264 --log frames.csv [--preview shot.png]
#include <arpa/inet.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "picture_quality.h"
#include "rtp_session.h"
#include "test_pattern.h"
#include "vidcore.h"
#include "video_cap_enc.h"
#include "video_codec.h"
#include "video_frame_head.h"
#include "video_window_host.h"
#include "command_line.h"

namespace {

// Microseconds on the steady clock, which does not jump with the wall clock. Values taken on
// different threads of this process can be subtracted, as the receive thread does with the
// callback's time.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The preview "window": keeps the last picture the capture encoder's main display presented.
class CPreviewHost final : public IVideoWindowHost {
 public:
  // Handles are only compared with Window() here, never dereferenced, so a made-up value serves as
  // the one existing window.
  BOOL IsWindow(HWND h) override { return h == Window() ? TRUE : FALSE; }
  BOOL GetClientRect(HWND h, RECT* r) override {
    if (h != Window()) return FALSE;
    *r = {0, 0, 640, 480};
    return TRUE;
  }
  BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) override { return TRUE; }
  uint32_t CreateLayer(HWND h) override { return h == Window() ? 1 : 0; }
  void DestroyLayer(uint32_t) override {}
  void SetLayerTarget(uint32_t, const RECT&) override {}
  void SetLayerLabel(uint32_t, const char*) override {}
  void PresentLayer(uint32_t, const VideoLayerPicture& p) override {
    QImage img(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y) {
      // Bottom-up pictures are turned over: at height 480, output row 0 reads source row 479.
      // Copying by row also allows a stride wider than width * 4, since a QImage has its own row
      // length.
      const int row = p.topFirst ? y : p.height - 1 - y;
      std::memcpy(img.scanLine(y), p.pixels + static_cast<size_t>(row) * p.stride, static_cast<size_t>(p.width) * 4);
    }
    // The picture is built before the lock is taken, so Last waits only for a QImage assignment,
    // which shares the pixels by reference count.
    std::lock_guard<std::mutex> g(m_lock);
    m_last = img;
  }
  QImage Last() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_last;
  }
  static HWND Window() { return reinterpret_cast<HWND>(uintptr_t{1}); }

 private:
  std::mutex m_lock;
  QImage m_last;
};

// One delivered frame waiting to be sent. It owns a copy of the bytes, so it does not depend on
// the callback's buffer.
struct Sent {
  std::vector<BYTE> frame;
  int64_t intakeUs = 0;
  int64_t callbackUs = 0;
};

// A row of the log, filled in two steps: OnFrame writes the size and capture time, and the
// checking side later adds the decoded values. Those start at -1, which the summary reads as not
// decoded or not readable.
struct FrameLine {
  DWORD sequence = 0;
  int key = 0;
  size_t bytes = 0;
  int flip = 0;
  double captureToCallbackMs = 0;
  double callbackToDecodedMs = -1;
  double psnr = -1;
  long long number = -1;
};

// Shared between the capture encoder's callback, the send thread and the receive side.
struct Run {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<Sent> queue;
  std::map<DWORD, FrameLine> lines;
  int wanted = 0;
  int delivered = 0;
  uint32_t oversized = 0;
  // Set together with the push of the last wanted frame; the send loop ends when this is true and
  // the queue is empty.
  bool done = false;
  // Must be set before callbacks are enabled, because OnFrame calls through it without a null
  // check.
  CVideoCapEncBase* encoder = nullptr;
  FILE* out = nullptr;
};

// Called by the capture encoder for a coded frame, with the Run given at creation as user. Under
// the lock it records the frame's row, writes the payload without its frame head to the file and
// queues the full frame, head included, for the send loop. Frames that do not parse are not
// counted.
int32_t OnFrame(void* user, unsigned char* frame, uint32_t length, unsigned char key) {
  auto* run = static_cast<Run*>(user);
  const int64_t now = NowUs();
  VideoFrameInfo info;
  if (ParseVideoFrame(frame, length, info) != VideoFrameError::None) return 0;
  std::lock_guard<std::mutex> g(run->lock);
  // The encoder keeps running after the last wanted frame, so later ones are dropped here and
  // cannot reach the file, the log or the queue.
  if (run->delivered >= run->wanted) return 0;
  ++run->delivered;
  if (run->out) std::fwrite(info.payload, 1, info.payloadLength, run->out);
  FrameLine& line = run->lines[info.head.dwSequence];
  line.sequence = info.head.dwSequence;
  line.key = key;
  line.bytes = length;
  line.flip = info.head.bFlip;
  line.captureToCallbackMs = (now - run->encoder->GetPictureIntakeUs()) / 1000.0;
  Sent s;
  s.frame.assign(frame, frame + length);
  s.intakeUs = run->encoder->GetPictureIntakeUs();
  s.callbackUs = now;
  run->queue.push_back(std::move(s));
  if (run->delivered >= run->wanted) run->done = true;
  run->ready.notify_all();
  return 0;
}

// Decodes one frame and fills its line: decode time, pattern number, PSNR-Y against the pattern.
class CChecker {
 public:
  // Returns true once the picture is decoded, even when no barcode can be read; number and psnr
  // then stay at -1. Calls must not overlap, as the decoder and both picture buffers are reused
  // between them.
  bool Check(const BYTE* frame, size_t length, int64_t callbackUs, FrameLine& line) {
    VideoFrameInfo info;
    if (ParseVideoFrame(frame, length, info) != VideoFrameError::None) return false;
    // The decoder is kept from frame to frame, because predicted frames build on earlier ones, and
    // is replaced only when codec or size changes.
    if (!m_decoder || info.codec != m_codec || info.width != m_width || info.height != m_height) {
      DestroyVideoDecoder(m_decoder);
      m_codec = info.codec;
      m_width = info.width;
      m_height = info.height;
      m_decoder = CreateVideoDecoder(m_codec, MakeBitmapFormat(m_width, m_height, FOURCC_I420, 12));
      m_picture.assign(PictureBytes(PixelLayout::I420, m_width, m_height), 0);
      m_pattern.assign(m_picture.size(), 0);
    }
    if (!m_decoder) return false;
    VIDEO_CODE_FRAME f;
    f.input = const_cast<BYTE*>(info.payload);
    f.inputLength = static_cast<DWORD>(info.payloadLength);
    f.output = m_picture.data();
    f.outputCapacity = static_cast<DWORD>(m_picture.size());
    if (!DecodeFrame(m_decoder, f)) return false;
    // Measured straight after decoding, so the flip and the pattern comparison below are not
    // included.
    line.callbackToDecodedMs = (NowUs() - callbackUs) / 1000.0;
    // Bottom-up sources come out of the decoder upside down; the barcode is read upright.
    std::vector<BYTE> luma(m_picture.begin(), m_picture.begin() + static_cast<size_t>(m_width) * m_height);
    // Swaps rows from the outside in: at height 480, row 0 with 479 up to row 239 with 240.
    if (info.head.bFlip == 0)
      for (int y = 0; y < m_height / 2; ++y)
        std::swap_ranges(luma.begin() + static_cast<long>(y) * m_width, luma.begin() + static_cast<long>(y + 1) * m_width,
                         luma.begin() + static_cast<long>(m_height - 1 - y) * m_width);
    uint32_t n = 0;
    if (!ReadTestPatternNumber(luma.data(), m_width, m_height, n)) return true;
    line.number = n;
    // The reference is regenerated from the number read out of the picture, so the check needs no
    // copy of the source picture. luma.size() limits the comparison to the Y plane, which comes
    // first in I420.
    GenerateTestPattern(n, m_width, m_height, PixelLayout::I420, false, m_pattern.data(), m_pattern.size());
    line.psnr = Psnr(luma.data(), m_pattern.data(), luma.size());
    return true;
  }
  ~CChecker() { DestroyVideoDecoder(m_decoder); }

 private:
  CVideoDecoder* m_decoder = nullptr;
  int m_codec = -1, m_width = 0, m_height = 0;
  std::vector<BYTE> m_picture, m_pattern;
};

void Usage(FILE* out = stdout) {
  std::fprintf(
      out,
      "usage: capenc_send [--device NAME] [--size WxH] [--fps N] [--codec h264|mpeg4] [--frames N]\n"
      "                   [--to HOST:PORT | --loopback] [--level 0-3] [--unpaced] [--qp Q]\n"
      "                   [--out cap.h264] [--log frames.csv] [--preview shot.png]\n"
      "  The named capture device (default \"Test pattern\"; VIDCORE_FAKE_DEVICES lists the fakes, and\n"
      "  is set to \"pattern,pattern-rgb-bottomup\" when empty) through a capture encoder; every frame\n"
      "  sent through an RTP session (paced at --level, or --unpaced). --loopback receives on a second\n"
      "  session, decodes and reads the barcode back; it fails (exit 1) when a frame is lost, decodes\n"
      "  below 35 dB PSNR-Y at the default quantiser, or the numbers do not rise.\n"
      "  --out: the coded stream (H.264 Annex B or MPEG-4 part 2); --log: a CSV line per frame;\n"
      "  --preview: the last picture of the preview window as PNG.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--codec", "--device", "--fps", "--frames", "--help", "--level", "--log", "--loopback", "--out", "--preview", "--qp", "--size", "--to", "--unpaced"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h")) {
    Usage();
    return 0;
  }
  // The final 0 means that a value already in the environment stays.
  setenv("VIDCORE_FAKE_DEVICES", "pattern,pattern-rgb-bottomup", 0);
  const std::string deviceName = OptionOr(argc, argv, "--device", "Test pattern");
  int width = 640, height = 480;
  if (std::sscanf(OptionOr(argc, argv, "--size", "640x480"), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
    std::fprintf(stderr, "capenc_send: bad --size\n");
    return 2;
  }
  const int fps = std::atoi(OptionOr(argc, argv, "--fps", "15"));
  const std::string codec = OptionOr(argc, argv, "--codec", "h264");
  const int frames = std::atoi(OptionOr(argc, argv, "--frames", "300"));
  const char* to = OptionOr(argc, argv, "--to", nullptr);
  const bool loopback = HasFlag(argc, argv, "--loopback");
  const int level = std::atoi(OptionOr(argc, argv, "--level", "1"));
  const bool unpaced = HasFlag(argc, argv, "--unpaced");
  const int qp = std::atoi(OptionOr(argc, argv, "--qp", "30"));
  const char* outPath = OptionOr(argc, argv, "--out", nullptr);
  const char* logPath = OptionOr(argc, argv, "--log", nullptr);
  const char* previewPath = OptionOr(argc, argv, "--preview", nullptr);
  if (frames <= 0 || (codec != "h264" && codec != "mpeg4") || (!to && !loopback)) {
    Usage();
    return 2;
  }
  for (const char* p : {outPath, logPath, previewPath}) {
    if (!p) continue;
    const std::filesystem::path parent = std::filesystem::path(p).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  }

  // Where to send.
  DWORD address = INADDR_LOOPBACK;
  WORD port = 0;
  if (to) {
    char host[64] = {};
    unsigned p = 0;
    in_addr a{};
    // %63 leaves room for the terminator in host[64]. inet_pton accepts only numeric addresses, so
    // a host name such as localhost is refused.
    if (std::sscanf(to, "%63[^:]:%u", host, &p) != 2 || p == 0 || p > 65535 || inet_pton(AF_INET, host, &a) != 1) {
      std::fprintf(stderr, "capenc_send: --to wants an IPv4 address and port\n");
      return 2;
    }
    address = ntohl(a.s_addr);
    port = static_cast<WORD>(p);
  }
  CRtpSession sender, receiver;
  if (sender.Create(20000, INADDR_LOOPBACK) != CRtpSession::RTP_OK && sender.Create(20000, 0) != CRtpSession::RTP_OK) {
    std::fprintf(stderr, "capenc_send: no UDP port for sending\n");
    return 1;
  }
  if (loopback) {
    if (receiver.Create(21000, INADDR_LOOPBACK) != CRtpSession::RTP_OK) {
      std::fprintf(stderr, "capenc_send: no UDP port for receiving\n");
      return 1;
    }
    // Create may have moved past 21000 if that port was taken, so the bound port is asked for.
    port = static_cast<WORD>(receiver.GetPort());
  }
  sender.AddDestination(address, port);
  sender.SetPacingLevel(static_cast<DWORD>(level));
  // An empty sleeper turns the pacing pauses into no-ops; the rest of the send path is the same.
  if (unpaced) sender.SetSleeper([](DWORD) {});

  // The device.
  unsigned device = 0;
  const unsigned count = VIDEO_CapDS_GetDevicesCount();
  char name[256];
  for (device = 0; device < count; ++device)
    if (VIDEO_CapDS_GetDeviceName(device, name, sizeof name) && deviceName == name) break;
  if (device == count) {
    std::fprintf(stderr, "capenc_send: no device \"%s\"\n", deviceName.c_str());
    return 1;
  }
  VIDEO_CapDS_GetVideoSizesCount(static_cast<unsigned short>(device));

  CPreviewHost preview;
  SetVideoWindowHost(&preview);
  VIDEO_Image_Quality(static_cast<short>(qp));
  Run run;
  run.wanted = frames;
  if (outPath) {
    run.out = std::fopen(outPath, "wb");
    if (!run.out) {
      std::fprintf(stderr, "capenc_send: cannot write %s\n", outPath);
      return 1;
    }
  }
  VIDEO_CAPENC_PARAM param;
  param.dwDevice = device;
  param.dwWidth = static_cast<uint32_t>(width);
  param.dwHeight = static_cast<uint32_t>(height);
  param.dwEncoder = codec == "h264" ? 1 : 0;
  param.dwRateControl = 0;
  param.dwFrameRate = static_cast<uint32_t>(fps);
  param.dwBitRate = 512000;
  param.dwKeyInterval = 18;
  // The address of run comes back to OnFrame as user, so run has to outlive the encoder, which
  // VIDEO_CapDS_Destroy ends further down.
  void* handle = VIDEO_CapDS_Create(param, &run, &OnFrame, kVideoAccessString);
  if (!handle) {
    std::fprintf(stderr, "capenc_send: the capture encoder did not start (see vidcore.log)\n");
    if (run.out) std::fclose(run.out);
    SetVideoWindowHost(nullptr);
    return 1;
  }
  run.encoder = static_cast<CVideoCapEncBase*>(handle);
  VIDEO_CapDS_SetLocalHwnd(handle, CPreviewHost::Window());
  VIDEO_CapDS_EnableDataCallback(handle, 1);

  std::atomic<bool> receiving{true};
  std::map<DWORD, int64_t> callbackTimes;
  std::mutex timesLock;
  std::thread receive;
  // Used by just one thread: the receive thread with --loopback, otherwise the main thread.
  CChecker checker;
  if (loopback) {
    receive = std::thread([&] {
      // Polls without blocking, drains the complete payloads and sleeps 1 ms only when there were
      // none. Once started, this thread alone uses the receiver, whose assembler has no lock.
      while (receiving.load()) {
        receiver.Poll();
        bool any = false;
        while (auto packet = receiver.TakeFrame()) {
          any = true;
          const BYTE* data = packet->Payload();
          const size_t length = packet->payloadLength;
          VideoFrameInfo info;
          if (ParseVideoFrame(data, length, info) != VideoFrameError::None) continue;
          int64_t callbackUs = 0;
          {
            std::lock_guard<std::mutex> g(timesLock);
            // The send loop stores this time before it calls SendFrame, so it is there when the
            // frame arrives.
            callbackUs = callbackTimes[info.head.dwSequence];
          }
          FrameLine line;
          // Decoding works on a local line outside run.lock, so the encoder callback and the send
          // loop are not held up.
          checker.Check(data, length, callbackUs, line);
          std::lock_guard<std::mutex> g(run.lock);
          FrameLine& l = run.lines[info.head.dwSequence];
          l.callbackToDecodedMs = line.callbackToDecodedMs;
          l.psnr = line.psnr;
          l.number = line.number;
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  // Send thread: here, on the main thread.
  int sent = 0;
  for (;;) {
    Sent s;
    {
      std::unique_lock<std::mutex> l(run.lock);
      // Wakes for a frame, for the end of the run, or after 30 s without either. An empty queue
      // then ends the loop, so a stalled device ends it too.
      run.ready.wait_for(l, std::chrono::seconds(30), [&] { return !run.queue.empty() || (run.done && run.queue.empty()); });
      if (run.queue.empty()) break;
      s = std::move(run.queue.front());
      run.queue.pop_front();
    }
    VideoFrameInfo info;
    ParseVideoFrame(s.frame.data(), s.frame.size(), info);
    // Such a frame keeps its row in the log but is not sent, and the summary leaves it out of lost
    // and bad.
    if (s.frame.size() > kCapEncMaxSendFrame) {
      std::lock_guard<std::mutex> g(run.lock);
      ++run.oversized;
      continue;
    }
    {
      std::lock_guard<std::mutex> g(timesLock);
      callbackTimes[info.head.dwSequence] = s.callbackUs;
    }
    sender.SendFrame(s.frame.data(), s.frame.size());
    ++sent;
    // Without a receiver the frame is decoded here, after sending, for its number and PSNR. The
    // decode time is not copied, so the log shows -1 for it.
    if (!loopback) {
      FrameLine line;
      checker.Check(s.frame.data(), s.frame.size(), s.callbackUs, line);
      std::lock_guard<std::mutex> g(run.lock);
      FrameLine& l = run.lines[info.head.dwSequence];
      l.psnr = line.psnr;
      l.number = line.number;
    }
  }
  VIDEO_CapDS_Destroy(handle);
  if (loopback) {
    // Wait (at most 2 s) for the last frames to arrive.
    const int64_t deadline = NowUs() + 2000000;
    for (;;) {
      {
        std::lock_guard<std::mutex> g(run.lock);
        bool all = true;
        // A row counts as settled once it has a decode time or is too big to be sent. A lost frame
        // keeps this false until the deadline.
        for (auto& [seq, line] : run.lines) all = all && (line.bytes > kCapEncMaxSendFrame || line.callbackToDecodedMs >= 0);
        if (all) break;
      }
      if (NowUs() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    receiving.store(false);
    // The summary below reads run.lines without the lock, which needs both the encoder destroyed
    // and this thread finished.
    receive.join();
  }
  if (run.out) std::fclose(run.out);
  if (previewPath) {
    const QImage last = preview.Last();
    if (last.isNull() || !last.save(QString::fromUtf8(previewPath), "PNG"))
      std::fprintf(stderr, "capenc_send: no preview picture written to %s\n", previewPath);
  }
  SetVideoWindowHost(nullptr);

  FILE* log = logPath ? std::fopen(logPath, "w") : nullptr;
  if (log) std::fprintf(log, "sequence,key,bytes,flip,capture_to_callback_ms,callback_to_decoded_ms,psnr_y,number\n");
  int bad = 0, lost = 0;
  long long lastNumber = -1;
  double minPsnr = 99;
  for (auto& [seq, l] : run.lines) {
    if (log)
      std::fprintf(log, "%u,%d,%zu,%d,%.3f,%.3f,%.2f,%lld\n", l.sequence, l.key, l.bytes, l.flip, l.captureToCallbackMs,
                   l.callbackToDecodedMs, l.psnr, l.number);
    if (!loopback || l.bytes > kCapEncMaxSendFrame) continue;
    // Covers frames that never arrived and frames that arrived but failed to decode; both leave
    // -1.
    if (l.callbackToDecodedMs < 0) {
      ++lost;
      continue;
    }
    // An unreadable barcode gives -1, which is never above lastNumber, so it counts as bad. For 5,
    // -1, 6 just the middle number breaks the order, because the comparison restarts from -1.
    if (l.number <= lastNumber || l.psnr < 35.0) ++bad;
    lastNumber = l.number;
    if (l.psnr < minPsnr) minPsnr = l.psnr;
  }
  if (log) std::fclose(log);
  std::printf("capenc_send: %d frames delivered, %d sent, %u above 64 KiB", run.delivered, sent, run.oversized);
  if (loopback) std::printf(", %d lost, %d bad, lowest PSNR-Y %.2f dB", lost, bad, minPsnr);
  std::printf("\n");
  // Too few delivered frames fail the run in either mode; loss and quality decide only with
  // --loopback.
  if (run.delivered < frames) return 1;
  return loopback && (lost || bad) ? 1 : 0;
}
