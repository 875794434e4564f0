// vidcore_bench: the H.264 codec against libavcodec driven directly in the same process (libx264
// with the same x264 parameters, libavcodec's H.264 decoder on one thread) on the same frames, and
// the colour converter against a bare sws_scale loop, in one run (ratios). Neither side reads or
// writes a file.
//   vidcore_bench [--frames N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "color_converter.h"
#include "direct_codec.h"
#include "test_pattern.h"
#include "video_codec.h"
#include "video_settings.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

// For each size, the pictures are generated up front and four loops are then timed one after
// another: our encoder, the peer's encoder, our decoder, the peer's decoder. Both decoders read
// the frames our encoder produced, so the encoding loop has to come first. The converter
// comparison runs once, after the last size.
int main(int argc, char** argv) {
  int frames = 150;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so max keeps at least one frame. A --frames
      // with no value after it falls through to the usage text and exit code 1.
      frames = std::max(1, std::atoi(argv[++i]));
    } else {
      std::printf("usage: vidcore_bench [--frames N]\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 1;
    }
  }
  const int sizes[3][2] = {{352, 288}, {640, 480}, {1280, 720}};
  std::printf("%-10s %10s %12s %7s %10s %12s %7s\n", "size", "enc fps", "libavcodec", "ratio", "dec fps", "libavcodec",
              "ratio");
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    const size_t bytes = PictureBytes(PixelLayout::I420, w, h);
    // The whole sequence is held in memory so that generating it stays outside the timings. An
    // I420 picture of 1280x720 takes 1382400 bytes, so 150 frames need about 207 MB.
    std::vector<BYTE> raw(bytes * frames);
    for (int i = 0; i < frames; ++i) GenerateTestPattern(i, w, h, PixelLayout::I420, false, raw.data() + i * bytes, bytes);

    VIDEO_ENC_PARAM p;
    // Rate control 0 is the constant quantiser, which is why the peer is also handed
    // kDefaultH264Quality below.
    p.rateControl = 0;
    p.frameRate = 15;
    p.keyInterval = 18;
    BITMAPINFOHEADER in;
    in.biWidth = w;
    in.biHeight = h;
    CVideoEncoder* enc = CreateVideoEncoder(VIDEO_CODEC_H264, in, p);
    CVideoDecoder* dec = CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(w, h, FOURCC_I420, 12));
    CDirectEncoder peerEnc;
    CDirectDecoder peerDec;
    if (!enc || !dec || !peerEnc.Open(VIDEO_CODEC_H264, w, h, p, vidcore::kDefaultH264Quality) || !peerDec.Open(VIDEO_CODEC_H264)) {
      std::fprintf(stderr, "vidcore_bench: a codec did not open at %dx%d\n", w, h);
      return 1;
    }
    std::vector<std::vector<BYTE>> coded(frames), peerCoded(frames);
    // The output buffer is twice the raw picture, which leaves room for a coded frame that comes
    // out larger than its input. Each call overwrites it.
    std::vector<BYTE> out(bytes * 2), picture(bytes);
    auto t = Clock::now();
    for (int i = 0; i < frames; ++i) {
      VIDEO_CODE_FRAME f;
      f.input = raw.data() + i * bytes;
      f.inputLength = static_cast<DWORD>(bytes);
      f.output = out.data();
      f.outputCapacity = static_cast<DWORD>(out.size());
      enc->Compress(f);
      // Each frame is copied out because the next Compress reuses the buffer. The copy counts in
      // our time; the peer's Encode likewise fills a vector for each frame.
      coded[i].assign(out.data(), out.data() + f.outputLength);
    }
    const double encFps = frames / Since(t);
    t = Clock::now();
    for (int i = 0; i < frames; ++i) peerEnc.Encode(raw.data() + i * bytes, peerCoded[i]);
    const double peerEncFps = frames / Since(t);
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
    // The peer decodes the same coded frames (ours), so both do the same work.
    std::vector<BYTE> peerPicture;
    t = Clock::now();
    for (int i = 0; i < frames; ++i) peerDec.Decode(coded[i].data(), coded[i].size(), peerPicture);
    const double peerDecFps = frames / Since(t);
    DestroyVideoEncoder(enc);
    DestroyVideoDecoder(dec);
    char name[16];
    std::snprintf(name, sizeof name, "%dx%d", w, h);
    // Ratios are our rate over the peer's, so above 1 means ours is faster: 300 fps against 240
    // prints 1.25.
    std::printf("%-10s %10.1f %12.1f %7.2f %10.1f %12.1f %7.2f\n", name, encFps, peerEncFps, encFps / peerEncFps, decFps,
                peerDecFps, decFps / peerDecFps);
  }

  // Converter: YUYV -> I420 at 640x480 through CVideoColorConverter and through a bare sws_scale loop.
  const int w = 640, h = 480, rounds = 300;
  std::vector<BYTE> yuyv(PictureBytes(PixelLayout::YUYV, w, h)), i420(PictureBytes(PixelLayout::I420, w, h));
  GenerateTestPattern(0, w, h, PixelLayout::YUYV, false, yuyv.data(), yuyv.size());
  CVideoColorConverter conv;
  // Init stays ahead of the clock, as sws_getContext does for the bare loop.
  conv.Init(PixelLayout::YUYV, PixelLayout::I420);
  auto t = Clock::now();
  for (int i = 0; i < rounds; ++i) conv.Convert(i420.data(), yuyv.data(), w, h);
  const double ours = rounds / Since(t);
  // Both sizes are the same, so nothing is scaled except chroma: YUYV carries it on every line,
  // I420 on every second one. The flags affect the cost of that resampling, so changing them
  // shifts the ratio.
  SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUYV422, w, h, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  const uint8_t* sp[4] = {yuyv.data(), nullptr, nullptr, nullptr};
  // YUYV is one packed plane of 2 bytes a pixel, so a row is 1280 bytes and the other three
  // entries stay unused.
  int ss[4] = {w * 2, 0, 0, 0};
  // The I420 planes lie back to back: Y takes 640 * 480 = 307200 bytes, U starts there and takes a
  // quarter of that, and V starts at 307200 * 5 / 4 = 384000 and ends at 460800.
  uint8_t* dp[4] = {i420.data(), i420.data() + w * h, i420.data() + w * h * 5 / 4, nullptr};
  int ds[4] = {w, w / 2, w / 2, 0};
  t = Clock::now();
  // The slice starts at row 0 and is h rows high, so each call converts the whole picture.
  for (int i = 0; i < rounds; ++i) sws_scale(ctx, sp, ss, 0, h, dp, ds);
  const double bare = rounds / Since(t);
  sws_freeContext(ctx);
  std::printf("converter YUYV->I420 640x480: %.0f pictures/s, bare sws_scale %.0f, ratio %.2f\n", ours, bare, ours / bare);
  return 0;
}
