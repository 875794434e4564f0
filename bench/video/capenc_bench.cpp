// capenc_bench: vidcore's capture encoder on the test pattern (15 fps, frames sent unpaced through an
// RTP session over loopback and decoded on the other side) beside a bare loop over the same
// pictures (YUYV to I420 with libswscale, H.264 coding with x264 at the same settings, decoding with
// libavcodec; no threads or queues), at 640 x 480 and 1280 x 720, in one run. Prints CPU per frame,
// capture-to-callback and capture-to-decoded latency, and the ratios (goal: within 10 %).
//   capenc_bench [--frames N]
#include <arpa/inet.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "capture_registry.h"
#include "color_converter.h"
#include "rtp_session.h"
#include "test_pattern.h"
#include "vidcore.h"
#include "video_cap_enc.h"
#include "video_codec.h"
#include "video_frame_head.h"

namespace {

// The steady clock never steps back, so differences between two calls are valid durations. OnFrame
// subtracts GetPictureIntakeUs() from this value, so both have to come from the same clock.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Takes its argument by value because sorting reorders it and the caller's samples should stay in
// order. An even count gives the upper of the two middle values: {1, 2, 3, 4} picks index 2, which
// is 3. No samples give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// All values are in milliseconds. Both latencies count from the start of a picture, so toDecoded
// includes toCallback's share and is not the decoding time alone.
struct Result {
  double cpuPerFrame = 0;
  double toCallback = 0;
  double toDecoded = 0;
};

// Rate control, frame rate and key interval repeat what RunBare puts in its VIDEO_ENC_PARAM.
// Change them in both places, or the ratios compare different encodings.
VIDEO_CAPENC_PARAM Param(unsigned device, int w, int h) {
  VIDEO_CAPENC_PARAM p;
  p.dwDevice = device;
  p.dwWidth = static_cast<uint32_t>(w);
  p.dwHeight = static_cast<uint32_t>(h);
  p.dwEncoder = 1;
  p.dwRateControl = 0;
  p.dwFrameRate = 15;
  p.dwBitRate = 512000;
  p.dwKeyInterval = 18;
  return p;
}

// Shared by the encoder's callback, the receiving thread and the main thread, with lock guarding
// the counters and vectors. The two pointers are set before callbacks are enabled and are read
// without the lock.
struct PipelineRun {
  std::mutex lock;
  CVideoCapEncBase* encoder = nullptr;
  CRtpSession* sender = nullptr;
  std::vector<double> toCallback;
  // The receiving thread uses a frame's dwSequence as the index here, which holds only while
  // sequences start at 0 and each recorded callback adds exactly one entry.
  std::vector<int64_t> intake;  // by sequence
  int frames = 0, wanted = 0;
  double cpuFirst = 0, cpuLast = 0;
};

// Counts the calling thread only, so two readings can be subtracted only when both were taken on
// the same thread.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int32_t OnFrame(void* user, unsigned char* frame, uint32_t length, unsigned char key) {
  auto* run = static_cast<PipelineRun*>(user);
  const int64_t intake = run->encoder->GetPictureIntakeUs();
  std::lock_guard<std::mutex> g(run->lock);
  if (run->frames >= run->wanted) return 0;
  // Worker CPU from the first callback to the last, sending included.
  const double cpu = ThreadCpuMs();
  // The first callback only sets the base, so the coding of the first frame falls outside the
  // measured span.
  if (run->frames == 0) run->cpuFirst = cpu;
  run->cpuLast = cpu;
  ++run->frames;
  // The latency is taken before SendFrame, so sending does not count in it. The intake entry is
  // also stored before the frame leaves, so the receiving side finds it.
  run->toCallback.push_back((NowUs() - intake) / 1000.0);
  run->intake.push_back(intake);
  // A frame over the limit is not sent, but it has already been counted and given its intake
  // entry, so later sequences still match their index.
  if (length <= kCapEncMaxSendFrame) run->sender->SendFrame(frame, length);
  return 0;
}

Result RunPipeline(unsigned device, int w, int h, int frames) {
  PipelineRun run;
  run.wanted = frames;
  CRtpSession sender, receiver;
  sender.Create(22000, INADDR_LOOPBACK);
  receiver.Create(23000, INADDR_LOOPBACK);
  sender.AddDestination(INADDR_LOOPBACK, static_cast<WORD>(receiver.GetPort()));
  sender.SetSleeper([](DWORD) {});
  run.sender = &sender;
  std::vector<double> toDecoded;
  std::atomic<bool> receiving{true};
  std::thread receive([&] {
    CVideoDecoder* decoder = CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(w, h, FOURCC_I420, 12));
    std::vector<BYTE> picture(PictureBytes(PixelLayout::I420, w, h));
    while (receiving.load()) {
      receiver.Poll();
      bool any = false;
      // Takes out everything that is complete before sleeping. The 200 microsecond pause follows
      // only a round that found nothing, which keeps the polling delay added to toDecoded small.
      while (auto p = receiver.TakeFrame()) {
        any = true;
        VideoFrameInfo info;
        // A frame that fails to parse or decode gives no sample, so toDecoded can hold fewer
        // values than toCallback.
        if (ParseVideoFrame(p->Payload(), p->payloadLength, info) != VideoFrameError::None) continue;
        VIDEO_CODE_FRAME f;
        f.input = const_cast<BYTE*>(info.payload);
        f.inputLength = static_cast<DWORD>(info.payloadLength);
        f.output = picture.data();
        f.outputCapacity = static_cast<DWORD>(picture.size());
        if (!DecodeFrame(decoder, f)) continue;
        std::lock_guard<std::mutex> g(run.lock);
        if (info.head.dwSequence < run.intake.size()) toDecoded.push_back((NowUs() - run.intake[info.head.dwSequence]) / 1000.0);
      }
      if (!any) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    DestroyVideoDecoder(decoder);
  });
  VIDEO_CapDS_GetVideoSizesCount(static_cast<unsigned short>(device));
  void* handle = VIDEO_CapDS_Create(Param(device, w, h), &run, &OnFrame, kVideoAccessString);
  if (!handle) {
    std::fprintf(stderr, "capenc_bench: the capture encoder did not start\n");
    // std::exit does not destroy locals. A plain return here would destroy the receive thread
    // while it is still joinable, and that calls std::terminate.
    std::exit(1);
  }
  // Has to be set before the data callback is enabled below, because OnFrame dereferences it
  // without a check.
  run.encoder = static_cast<CVideoCapEncBase*>(handle);
  // The start switched de-interlacing on; the bare loop does not de-interlace.
  VIDEO_Image_EnableAvertInterleaved(0);
  VIDEO_CapDS_EnableDataCallback(handle, 1);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(run.lock);
      if (run.frames >= frames) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  VIDEO_CapDS_Destroy(handle);
  // Gives frames still on their way time to arrive and be decoded before the receiver stops. The
  // join then makes toDecoded readable without the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  receiving.store(false);
  receive.join();
  Result r;
  // The span from first to last callback covers one frame fewer than were counted: 60 frames give
  // 59. main allows no fewer than 10 frames, so the divisor is at least 9.
  r.cpuPerFrame = (run.cpuLast - run.cpuFirst) / (frames - 1);
  r.toCallback = Median(run.toCallback);
  r.toDecoded = Median(toDecoded);
  return r;
}

Result RunBare(int w, int h, int frames) {
  // All pictures are generated up front to keep that work out of the timings. At 1280 x 720 a YUYV
  // picture takes about 1.8 MB, so 60 of them need about 110 MB.
  std::vector<std::vector<BYTE>> yuyv(frames);
  for (int i = 0; i < frames; ++i) {
    yuyv[i].resize(PictureBytes(PixelLayout::YUYV, w, h));
    GenerateTestPattern(static_cast<uint32_t>(i), w, h, PixelLayout::YUYV, false, yuyv[i].data(), yuyv[i].size());
  }
  CVideoColorConverter converter;
  converter.Init(PixelLayout::YUYV, PixelLayout::I420);
  BITMAPINFOHEADER in;
  in.biWidth = w;
  in.biHeight = h;
  in.biBitCount = 12;
  in.biCompression = FOURCC_I420;
  VIDEO_ENC_PARAM ep;
  ep.rateControl = 0;
  ep.frameRate = 15;
  ep.keyInterval = 18;
  CVideoEncoder* encoder = CreateVideoEncoder(VIDEO_CODEC_H264, in, ep);
  CVideoDecoder* decoder = CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(w, h, FOURCC_I420, 12));
  std::vector<BYTE> i420(PictureBytes(PixelLayout::I420, w, h)), coded(2 * 1024 * 1024), decoded(i420.size());
  std::vector<double> encodeMs, decodeMs;
  double cpu = 0;
  for (int i = 0; i < frames; ++i) {
    const double c0 = ThreadCpuMs();
    const int64_t t0 = NowUs();
    converter.Convert(i420.data(), yuyv[i].data(), w, h);
    VIDEO_CODE_FRAME f;
    f.input = i420.data();
    f.inputLength = static_cast<DWORD>(i420.size());
    f.output = coded.data();
    f.outputCapacity = static_cast<DWORD>(coded.size());
    encoder->Compress(f);
    const int64_t t1 = NowUs();
    // CPU time stops before decoding, because the pipeline decodes on another thread whose CPU is
    // not counted either.
    cpu += ThreadCpuMs() - c0;
    VIDEO_CODE_FRAME d;
    d.input = coded.data();
    d.inputLength = f.outputLength;
    d.output = decoded.data();
    d.outputCapacity = static_cast<DWORD>(decoded.size());
    DecodeFrame(decoder, d);
    const int64_t t2 = NowUs();
    encodeMs.push_back((t1 - t0) / 1000.0);
    // Measured from t0 and not t1, so it covers conversion, coding and decoding, like the
    // pipeline's time from intake to decoded picture.
    decodeMs.push_back((t2 - t0) / 1000.0);
  }
  DestroyVideoEncoder(encoder);
  DestroyVideoDecoder(decoder);
  Result r;
  r.cpuPerFrame = cpu / frames;
  r.toCallback = Median(encodeMs);
  r.toDecoded = Median(decodeMs);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 60;
  // Stopping one short of argc keeps argv[i + 1] valid, so a trailing --frames without a value is
  // ignored. Values below 10 and text that atoi reads as 0 both become 10.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(10, std::atoi(argv[i + 1]));
  // Set before the first VIDEO_CapDS call, so that the variable is already there when devices are
  // counted.
  setenv("VIDCORE_FAKE_DEVICES", "pattern", 1);
  unsigned device = 0;
  char name[128];
  for (unsigned n = VIDEO_CapDS_GetDevicesCount(); device < n; ++device)
    if (VIDEO_CapDS_GetDeviceName(device, name, sizeof name) && std::strcmp(name, "Test pattern") == 0) break;
  std::printf("capenc_bench: %d frames of the test pattern at 15 fps, H.264 at quantiser 30\n", frames);
  std::printf("%-9s %-9s %12s %16s %16s\n", "size", "", "cpu ms/frame", "to callback ms", "to decoded ms");
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
    const Result bare = RunBare(w, h, frames);
    const Result pipe = RunPipeline(device, w, h, frames);
    char size[16];
    std::snprintf(size, sizeof size, "%dx%d", w, h);
    std::printf("%-9s %-9s %12.2f %16.2f %16.2f\n", size, "bare", bare.cpuPerFrame, bare.toCallback, bare.toDecoded);
    std::printf("%-9s %-9s %12.2f %16.2f %16.2f\n", size, "pipeline", pipe.cpuPerFrame, pipe.toCallback, pipe.toDecoded);
    // Pipeline over bare: 1.05 means the pipeline takes 5 % more, and the goal allows up to 1.10.
    std::printf("%-9s %-9s %12.2f %16.2f %16.2f\n", size, "ratio", pipe.cpuPerFrame / bare.cpuPerFrame,
                pipe.toCallback / bare.toCallback, pipe.toDecoded / bare.toDecoded);
  }
  std::printf("cpu: CPU of the thread that converts and codes (the worker, the bare loop's thread; x264's slice\n"
              "threads not counted); latencies are medians (the pipeline's from the picture's intake).\n");
  return 0;
}
