// vidcore_bench: the H.264 codec against the ffmpeg command line with the same x264 settings on the
// same frames, and the colour converter against a bare sws_scale loop, in one run (ratios).
//   vidcore_bench [--frames N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "color_converter.h"
#include "test_pattern.h"
#include "video_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs an ffmpeg command with -benchmark and returns the real time of its own work from its
// report ("bench: utime=... rtime=1.234s"), so process start-up is not counted; -1 on failure.
double RunFfmpegTimed(const std::string& cmd) {
  FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  double rtime = -1;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    if (const char* r = std::strstr(line, "rtime=")) rtime = std::atof(r + 6);
  }
  if (pclose(pipe) != 0) return -1;
  return rtime;
}

// A private temporary folder, removed with what it holds when the bench ends.
struct TempFolder {
  std::string path;
  TempFolder() {
    char pattern[] = "/tmp/vidcore_bench.XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int frames = 150;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
  const bool haveFfmpeg = std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  TempFolder temp;
  if (temp.path.empty()) {
    std::fprintf(stderr, "vidcore_bench: no temporary folder\n");
    return 1;
  }
  const int sizes[3][2] = {{352, 288}, {640, 480}, {1280, 720}};
  std::printf("%-10s %12s %12s %8s %12s %12s %8s\n", "size", "enc fps", "ffmpeg enc", "ratio", "dec fps", "ffmpeg dec", "ratio");
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    const size_t bytes = PictureBytes(PixelLayout::I420, w, h);
    std::vector<BYTE> raw(bytes * frames);
    for (int i = 0; i < frames; ++i) GenerateTestPattern(i, w, h, PixelLayout::I420, false, raw.data() + i * bytes, bytes);
    const std::string rawPath = temp.path + "/frames.yuv", h264Path = temp.path + "/frames.h264";
    std::ofstream(rawPath, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));

    VIDEO_ENC_PARAM p;
    p.rateControl = 0;
    p.frameRate = 15;
    p.keyInterval = 18;
    BITMAPINFOHEADER in;
    in.biWidth = w;
    in.biHeight = h;
    CVideoEncoder* enc = CreateVideoEncoder(VIDEO_CODEC_H264, in, p);
    CVideoDecoder* dec = CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(w, h, FOURCC_I420, 12));
    if (!enc || !dec) return 1;
    std::vector<std::vector<BYTE>> coded(frames);
    std::vector<BYTE> out(bytes * 2), picture(bytes);
    auto t = Clock::now();
    for (int i = 0; i < frames; ++i) {
      VIDEO_CODE_FRAME f;
      f.input = raw.data() + i * bytes;
      f.inputLength = static_cast<DWORD>(bytes);
      f.output = out.data();
      f.outputCapacity = static_cast<DWORD>(out.size());
      enc->Compress(f);
      coded[i].assign(out.data(), out.data() + f.outputLength);
    }
    const double encFps = frames / Since(t);
    t = Clock::now();
    for (int i = 0; i < frames; ++i) {
      VIDEO_CODE_FRAME f;
      f.input = coded[i].data();
      f.inputLength = static_cast<DWORD>(coded[i].size());
      f.output = picture.data();
      f.outputCapacity = static_cast<DWORD>(picture.size());
      dec->Decompress(f);
    }
    const double decFps = frames / Since(t);
    DestroyVideoEncoder(enc);
    DestroyVideoDecoder(dec);

    double ffEnc = -1, ffDec = -1;
    if (haveFfmpeg) {
      char cmd[1024];
      std::snprintf(cmd, sizeof cmd,
                    "ffmpeg -hide_banner -nostats -benchmark -y -f rawvideo -pix_fmt yuv420p -s %dx%d -r 15 -i %s -c:v libx264 -x264-params "
                    "threads=2:sliced-threads=1:rc-lookahead=0:sync-lookahead=0:mbtree=0:ref=1:bframes=0:keyint=18:"
                    "min-keyint=15:cabac=1:partitions=i8x8,p8x8,b8x8:8x8dct=1:direct=auto:me=umh:subme=1:fast-pskip=1:"
                    "nr=0:qp=30:qcomp=1.0 -f h264 %s",
                    w, h, rawPath.c_str(), h264Path.c_str());
      const double e = RunFfmpegTimed(cmd);
      if (e > 0) ffEnc = frames / e;
      std::snprintf(cmd, sizeof cmd, "ffmpeg -hide_banner -nostats -benchmark -threads 1 -i %s -f null -", h264Path.c_str());
      const double d = RunFfmpegTimed(cmd);
      if (d > 0) ffDec = frames / d;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%dx%d", w, h);
    std::printf("%-10s %12.1f %12.1f %8.2f %12.1f %12.1f %8.2f\n", name, encFps, ffEnc, ffEnc > 0 ? encFps / ffEnc : 0.0, decFps,
                ffDec, ffDec > 0 ? decFps / ffDec : 0.0);
  }
  if (!haveFfmpeg) std::printf("(ffmpeg not found: no peer figures)\n");

  // Converter: YUYV -> I420 at 640x480 through CVideoColorConverter and through a bare sws_scale loop.
  const int w = 640, h = 480, rounds = 300;
  std::vector<BYTE> yuyv(PictureBytes(PixelLayout::YUYV, w, h)), i420(PictureBytes(PixelLayout::I420, w, h));
  GenerateTestPattern(0, w, h, PixelLayout::YUYV, false, yuyv.data(), yuyv.size());
  CVideoColorConverter conv;
  conv.Init(PixelLayout::YUYV, PixelLayout::I420);
  auto t = Clock::now();
  for (int i = 0; i < rounds; ++i) conv.Convert(i420.data(), yuyv.data(), w, h);
  const double ours = rounds / Since(t);
  SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUYV422, w, h, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  const uint8_t* sp[4] = {yuyv.data(), nullptr, nullptr, nullptr};
  int ss[4] = {w * 2, 0, 0, 0};
  uint8_t* dp[4] = {i420.data(), i420.data() + w * h, i420.data() + w * h * 5 / 4, nullptr};
  int ds[4] = {w, w / 2, w / 2, 0};
  t = Clock::now();
  for (int i = 0; i < rounds; ++i) sws_scale(ctx, sp, ss, 0, h, dp, ds);
  const double bare = rounds / Since(t);
  sws_freeContext(ctx);
  std::printf("converter YUYV->I420 640x480: %.0f pictures/s, bare sws_scale %.0f, ratio %.2f\n", ours, bare, ours / bare);
  return 0;
}
