// vidcore_render_bench: the renderer's drawing side against bare Qt and libavcodec loops on the same
// frames, in one run (ratios).
//   - decode and convert to 32-bit RGB per frame (CVideoDecoder) against a bare libavcodec decode
//     plus sws_scale loop, taking turns over the sequence five times (the median ratio);
//   - the time of video layers per round, the presents (on a renderer's thread in the terminal)
//     and the GUI thread's paint apart: 16 layers of 352 x 288 in one window, and one 1280 x 720
//     picture in a 1920 x 1080 window, against QPainter::drawImage of the same pictures into the
//     same rectangles. A present is what a renderer does around its decoder call: it takes a
//     buffer from its picture pool, the decoder writes the picture there (here a copy of the
//     decoded picture stands for it, not timed: that is the decode row's time), and the layer is
//     handed the held buffer. The peer draws pictures written that round too (a copy into its own
//     two buffers a cell, not timed), and, beside it, the same pictures every round, which stay in
//     the processor's cache. Ours and the peer take turns in blocks of 10 rounds; the ratios are
//     the medians over the blocks (a load spike on a shared machine moves one block, not the figure).
//   vidcore_render_bench [--frames N] [--rounds N]
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "picture_pool.h"
#include "test_pattern.h"
#include "ui.h"
#include "ui_video_layer.h"
#include "video_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::vector<std::vector<BYTE>> EncodeFrames(int w, int h, int frames) {
  BITMAPINFOHEADER in;
  in.biWidth = w;
  in.biHeight = h;
  in.biBitCount = 12;
  in.biCompression = FOURCC_I420;
  VIDEO_ENC_PARAM p;
  p.keyInterval = 18;
  CVideoEncoder* enc = CreateVideoEncoder(VIDEO_CODEC_H264, in, p);
  std::vector<std::vector<BYTE>> coded;
  if (!enc) return coded;
  std::vector<BYTE> picture(PictureBytes(PixelLayout::I420, w, h)), out(picture.size() * 2);
  for (int i = 0; i < frames; ++i) {
    GenerateTestPattern(static_cast<uint32_t>(i), w, h, PixelLayout::I420, false, picture.data(), picture.size());
    VIDEO_CODE_FRAME f;
    f.input = picture.data();
    f.inputLength = static_cast<DWORD>(picture.size());
    f.output = out.data();
    f.outputCapacity = static_cast<DWORD>(out.size());
    if (enc->Compress(f) && f.outputLength) coded.emplace_back(out.data(), out.data() + f.outputLength);
  }
  DestroyVideoEncoder(enc);
  return coded;
}

// Ours: the renderer's decoder producing 32-bit RGB. Seconds per frame; the pictures into `out`.
double DecodeOurs(int w, int h, const std::vector<std::vector<BYTE>>& coded, std::vector<QImage>& out) {
  CVideoDecoder* dec = CreateVideoDecoder(VIDEO_CODEC_H264, MakeBitmapFormat(w, h, BI_RGB, 32));
  if (!dec) return -1;
  std::vector<BYTE> rgb(static_cast<size_t>(w) * h * 4 + 1024);
  double seconds = 0;  // in Decompress only: keeping pictures for the paint runs is not timed
  for (auto& c : coded) {
    VIDEO_CODE_FRAME f;
    f.input = const_cast<BYTE*>(c.data());
    f.inputLength = static_cast<DWORD>(c.size());
    f.output = rgb.data();
    f.outputCapacity = static_cast<DWORD>(rgb.size());
    const auto t = Clock::now();
    const int decoded = dec->Decompress(f);
    seconds += Since(t);
    if (decoded && out.size() < 16) out.push_back(QImage(rgb.data(), w, h, QImage::Format_RGB32).copy());
  }
  const double s = seconds / coded.size();
  DestroyVideoDecoder(dec);
  return s;
}

// Peer: libavcodec's decoder and one sws_scale to BGRA, nothing else.
double DecodeBare(int w, int h, const std::vector<std::vector<BYTE>>& coded) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  if (avcodec_open2(ctx, codec, nullptr) < 0) return -1;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::vector<BYTE> rgb(static_cast<size_t>(w) * h * 4);
  std::vector<std::vector<BYTE>> padded;
  for (auto& c : coded) {
    padded.emplace_back(c);
    padded.back().resize(c.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  const auto t = Clock::now();
  for (size_t i = 0; i < coded.size(); ++i) {
    pkt->data = padded[i].data();
    pkt->size = static_cast<int>(coded[i].size());
    if (avcodec_send_packet(ctx, pkt) < 0) continue;
    while (avcodec_receive_frame(ctx, frame) == 0) {
      sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
      int dstStride[4] = {w * 4, 0, 0, 0};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    }
  }
  const double s = Since(t) / coded.size();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return s;
}

struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

struct PaintResult {
  double ours;     // seconds per round: present all, then paint
  double present;  // of which the presents (taking a pool buffer, handing it over held; a renderer's thread)
  double bare;     // seconds per round of drawImage into an image of the window's size
  double cached;   // the same, drawing the same pictures every round (they stay in the cache)
  double ratio;        // the median over the blocks of ours over the bare drawing
  double paintRatio;   // the median over the blocks of the paint alone over the bare drawing
  double cachedRatio;  // the paint alone over the drawing of cached pictures
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// `cells` layers of the pictures' size tiled in a window of winW x winH.
PaintResult Paint(const std::vector<QImage>& pictures, int winW, int winH, const std::vector<QRect>& cells, int rounds) {
  CWnd wnd;
  wnd.CreateEx(0, nullptr, "bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, winW, winH), nullptr, 0);
  UiPump();
  std::vector<uint32_t> layers;
  for (const QRect& c : cells) {
    uint32_t l = UiVideoLayer_Create(wnd.m_hWnd);
    UiVideoLayer_SetTarget(l, RECT{c.left(), c.top(), c.right() + 1, c.bottom() + 1});
    layers.push_back(l);
  }
  PaintCounter counter;
  wnd.GetWidget()->installEventFilter(&counter);
  std::vector<CPicturePool> pools(layers.size());  // one a renderer
  QImage target(winW, winH, QImage::Format_RGB32);
  // The bare drawing's own pictures, two a cell taken in turn, as a decoder beside it would write them.
  std::vector<std::array<QImage, 2>> fresh(cells.size());
  // Ours and the bare drawing take turns in blocks of 10 rounds, so both see the same load.
  double ours = 0, present = 0, bare = 0, cached = 0;
  std::vector<double> ratios, paintRatios, cachedRatios;
  for (int r0 = 0; r0 < rounds; r0 += 10) {
    const int r1 = std::min(rounds, r0 + 10);
    double filling = 0, blockPresent = 0;
    auto t = Clock::now();
    for (int r = r0; r < r1; ++r) {
      const auto p0 = Clock::now();
      for (size_t i = 0; i < layers.size(); ++i) {
        const QImage& img = pictures[(r + i) % pictures.size()];
        const size_t bytes = static_cast<size_t>(img.sizeInBytes());
        std::shared_ptr<BYTE> buffer = pools[i].Take(bytes);
        if (!buffer) continue;
        const auto f0 = Clock::now();
        std::memcpy(buffer.get(), img.constBits(), bytes);  // the decoder's output in the terminal
        filling += Since(f0);
        UiVideoPicture p;
        p.pixels = buffer.get();
        p.width = img.width();
        p.height = img.height();
        p.stride = static_cast<int>(img.bytesPerLine());
        p.hold = std::move(buffer);
        UiVideoLayer_Present(layers[i], p);
      }
      blockPresent += Since(p0);
      // What the terminal's event loop does on its wake-up: deliver the posted repaints and the
      // paint they cause (not UiPump's rounds of timers, idle work and empty polls).
      const int painted = counter.paints;
      for (int k = 0; k < 1000 && counter.paints == painted; ++k) {
        QCoreApplication::sendPostedEvents();
        if (counter.paints == painted) QCoreApplication::processEvents();
      }
    }
    const double blockOurs = Since(t) - filling;
    blockPresent -= filling;
    // The bare drawing of pictures written this round, like ours: a decoder leaves each picture
    // in memory it has just written (the copy that stands for it is not timed on either side).
    double bareFilling = 0;
    t = Clock::now();
    for (int r = r0; r < r1; ++r) {
      const auto f0 = Clock::now();
      for (size_t i = 0; i < cells.size(); ++i) {
        const QImage& img = pictures[(r + i) % pictures.size()];
        QImage& mine = fresh[i][r % 2];
        if (mine.size() != img.size()) mine = QImage(img.size(), QImage::Format_RGB32);
        std::memcpy(mine.bits(), img.constBits(), static_cast<size_t>(img.sizeInBytes()));
      }
      bareFilling += Since(f0);
      QPainter painter(&target);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      for (size_t i = 0; i < cells.size(); ++i) painter.drawImage(cells[i], fresh[i][r % 2]);
    }
    const double blockBare = Since(t) - bareFilling;
    // And of the same pictures every round, which stay in the processor's cache.
    t = Clock::now();
    for (int r = r0; r < r1; ++r) {
      QPainter painter(&target);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      for (size_t i = 0; i < cells.size(); ++i) painter.drawImage(cells[i], pictures[(r + i) % pictures.size()]);
    }
    const double blockCached = Since(t);
    ours += blockOurs;
    present += blockPresent;
    bare += blockBare;
    cached += blockCached;
    ratios.push_back(blockOurs / blockBare);
    paintRatios.push_back((blockOurs - blockPresent) / blockBare);
    cachedRatios.push_back((blockOurs - blockPresent) / blockCached);
  }
  if (counter.paints < rounds) std::printf("(only %d paints in %d rounds)\n", counter.paints, rounds);
  for (uint32_t l : layers) UiVideoLayer_Destroy(l);
  wnd.DestroyWindow();
  UiPump();
  return {ours / rounds,       present / rounds,    bare / rounds,         cached / rounds,
          Median(ratios),       Median(paintRatios), Median(cachedRatios)};
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 60, rounds = 500;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  if (std::strcmp(argc > 1 ? argv[1] : "", "--help") == 0) {
    std::printf("usage: vidcore_render_bench [--frames N] [--rounds N]\n");
    return 0;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  UiInitialize();

  std::printf("%-10s %14s %14s %8s\n", "size", "decode+RGB ms", "bare ms", "ratio");
  std::vector<QImage> cif, hd;
  const int sizes[2][2] = {{352, 288}, {1280, 720}};
  for (const auto& s : sizes) {
    auto coded = EncodeFrames(s[0], s[1], frames);
    if (coded.empty()) return 1;
    // Ours and the bare loop take turns over the whole sequence, five times each.
    double ours = 0, bare = 0;
    std::vector<double> ratios;
    for (int turn = 0; turn < 5; ++turn) {
      std::vector<QImage> unused;
      const double o = DecodeOurs(s[0], s[1], coded, turn == 0 ? (s[0] == 352 ? cif : hd) : unused);
      const double b = DecodeBare(s[0], s[1], coded);
      if (o < 0 || b <= 0) return 1;
      ours += o / 5;
      bare += b / 5;
      ratios.push_back(o / b);
    }
    std::printf("%4dx%-5d %14.3f %14.3f %8.2f\n", s[0], s[1], ours * 1000, bare * 1000, Median(ratios));
  }

  std::vector<QRect> grid;
  for (int i = 0; i < 16; ++i) grid.push_back(QRect((i % 4) * 352, (i / 4) * 288, 352, 288));
  PaintResult wall = Paint(cif, 4 * 352, 4 * 288, grid, rounds);
  PaintResult full = Paint(hd, 1920, 1080, {QRect(0, 0, 1920, 1080)}, rounds);
  std::printf("%-28s %9s %8s %8s %8s %8s %7s %7s %7s\n", "layers", "ms/round", "present", "paint", "bare ms",
              "cached", "ratio", "paint", "cached");
  const auto row = [](const char* name, const PaintResult& r) {
    std::printf("%-28s %9.3f %8.3f %8.3f %8.3f %8.3f %7.2f %7.2f %7.2f\n", name, r.ours * 1000, r.present * 1000,
                (r.ours - r.present) * 1000, r.bare * 1000, r.cached * 1000, r.ratio, r.paintRatio, r.cachedRatio);
  };
  row("16 x 352x288 in 1408x1152", wall);
  row("1280x720 in 1920x1080", full);
  std::printf("ratio: present and paint over the bare drawing of pictures written that round (as a decoder leaves\n"
              "them); paint: the GUI thread's paint alone over it (the presents run on the renderers' threads in the\n"
              "terminal); cached: the paint alone over the bare drawing of the same pictures every round, which stay\n"
              "in the cache; each the median over blocks of 10 rounds, ours and the bare drawings taking turns\n");
  return 0;
}
