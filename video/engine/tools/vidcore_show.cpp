// vidcore_show: a window like the video wall with two labelled renderers of libvidcore.so fed
// H.264 pattern frames, and a placeholder cell the window paints itself.
//
//   vidcore_show [--shot out.png] [--drop 20,21] [--scale 1|2] [--bottomup] [--log]
//
// --shot feeds frames 1 to 31 (key frames 1, 16 and 31), waits until both renderers show frame 31,
// writes the window's grab as PNG and exits; without it the frames run at 15 per second until the
// window is closed or the program gets SIGINT/SIGTERM.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "program_usage.h"
#include "test_pattern.h"
#include "tool_args.h"
#include "ui.h"
#include "ui_video_layer.h"
#include "vidcore.h"
#include "video_codec.h"
#include "video_frame_head.h"

namespace {

// Shows pattern frames from encoder to screen with two threads. The feeder thread codes each frame
// at two sizes and writes it to one renderer per size, while the main thread runs the Qt event
// loop that paints the window and a 20 ms timer. With --shot an observer reads the pattern number
// back out of each presented picture, and the timer grabs the window once both numbers are 31. Any
// side ends the run by setting g_stop, which the feeder and the timer both watch. The feeder is
// joined before the renderers and the window are destroyed.
constexpr UINT WM_VIDEO_STATUS = WM_USER + 103;
constexpr int kCellW = 352, kCellH = 288, kGap = 8;
// With a key interval of 15 the key frames are 1, 16 and 31, so the last frame of a shot decodes
// without earlier ones and can be written repeatedly.
constexpr DWORD kShotFrames = 31;
constexpr DWORD kKeyInterval = 15;

// Atomic because the signal handler, the main thread and the feeder all touch it. The handler does
// nothing but this store; the poll timer notices it and leaves the event loop.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop.store(true); }

void Usage(FILE* out = stdout) {
  std::fprintf(
      out,
      "usage: vidcore_show [--shot out.png] [--drop N,N,...] [--scale 0|1|2] [--bottomup] [--log]\n"
      "  Shows two renderers of libvidcore.so fed H.264 pattern frames beside a placeholder cell.\n"
      "  --shot FILE  feed frames 1-31, write the window as PNG when both show frame 31, exit\n"
      "  --drop LIST  sequence numbers never written (the renderers wait for the next key frame)\n"
      "  --scale N    VIDEO_Show_Scale: 1 crops to 4:3, 2 to 16:9\n"
      "  --bottomup   pictures with rows bottom first (bFlip 0)\n"
      "  --log        print the notifications the window receives\n");
}

// Cells stand in one row with a gap on every side: index 0 starts at x = 8, index 1 at 368 and
// index 2 at 728, which ends at 1080.
RECT Cell(int index) {
  const int x = kGap + index * (kCellW + kGap);
  return RECT{x, kGap, x + kCellW, kGap + kCellH};
}

class CShowWnd : public CWnd {
 public:
  // Filled by main before the feeder thread starts and not changed afterwards, which is why the
  // feeder can index it without a lock.
  std::vector<uint32_t> renderers;
  bool log = false;

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(client.left, client.top, client.Width(), client.Height(), RGB(32, 32, 32));
    // The third cell has no video: the window paints its placeholder.
    RECT cell = Cell(2);
    dc.FillSolidRect(cell.left, cell.top, kCellW, kCellH, RGB(90, 90, 90));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(230, 230, 230));
    dc.DrawText("No video", -1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // Returning TRUE reports the background as erased, so no default erase follows.
  BOOL OnEraseBkgnd(CDC* dc) override {
    for (uint32_t r : renderers) VIDEO_Render_OnEraseBk(r);
    return TRUE;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_VIDEO_STATUS) {
      if (log) {
        // The low 16 bits hold the frames and the high 16 bits the rate: 0x0100000F prints as 15
        // frames, 256 kbit/s.
        const DWORD v = static_cast<DWORD>(lParam);
        if (v == 0)
          std::printf("renderer %u: new stream format\n", static_cast<unsigned>(wParam));
        else
          std::printf("renderer %u: %u frames, %u kbit/s\n", static_cast<unsigned>(wParam), v & 0xFFFF, v >> 16);
        std::fflush(stdout);
      }
      return 0;
    }
    if (message == WM_CLOSE) {
      // The close is not passed on to CWnd: the window has to outlive the feeder, so main destroys
      // it after the join.
      g_stop.store(true);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Codes pattern frames for one renderer, with their headers.
class CFeed {
 public:
  // Prepares one I420 encoder for a fixed picture size. Creation can fail, so the caller checks
  // Ok() before Next(), which uses the encoder without a test.
  CFeed(int width, int height, bool bottomUp) : m_width(width), m_height(height), m_bottomUp(bottomUp) {
    BITMAPINFOHEADER in;
    in.biWidth = width;
    in.biHeight = height;
    in.biBitCount = 12;
    in.biCompression = FOURCC_I420;
    VIDEO_ENC_PARAM param;
    param.keyInterval = kKeyInterval;
    m_encoder = CreateVideoEncoder(VIDEO_CODEC_H264, in, param);
    m_picture.resize(PictureBytes(PixelLayout::I420, width, height));
    // Next() codes from byte 16 onwards, which leaves exactly twice the raw picture size as output
    // capacity.
    m_coded.resize(m_picture.size() * 2 + 16);
  }
  ~CFeed() { DestroyVideoEncoder(m_encoder); }
  bool Ok() const { return m_encoder != nullptr; }

  // The frame of pattern `number` with sequence number `number`; empty when nothing was coded.
  std::vector<BYTE> Next(DWORD number) {
    GenerateTestPattern(number, m_width, m_height, PixelLayout::I420, m_bottomUp, m_picture.data(), m_picture.size());
    VIDEO_CODE_FRAME f;
    f.input = m_picture.data();
    f.inputLength = static_cast<DWORD>(m_picture.size());
    f.output = m_coded.data() + 16;
    f.outputCapacity = static_cast<DWORD>(m_coded.size() - 16);
    if (!m_encoder->Compress(f) || f.outputLength == 0) return {};
    VIDEO_FRAME_HEAD head;
    head.dwSequence = number;
    head.bFlip = m_bottomUp ? 0 : 1;
    // 7 stays in place when none of the codes 0 to 6 stands for this width and height; the header
    // carries both dimensions as well.
    int code = 7, w, h;
    for (int c = 0; c < 7; ++c)
      if (VideoSizeFromCode(c, w, h) && w == m_width && h == m_height) code = c;
    // The key flag comes from what the encoder reports for this frame, not from counting the
    // interval here.
    head.bFlags = MakeVideoFlags(f.key != 0, VIDEO_CODEC_H264, code);
    head.wWidth = static_cast<WORD>(m_width);
    head.wHeight = static_cast<WORD>(m_height);
    BYTE header[16];
    // Only the n bytes really written go in front of the coded data, not the whole 16-byte buffer.
    const size_t n = WriteVideoFrameHead(head, header, sizeof header);
    std::vector<BYTE> frame(header, header + n);
    frame.insert(frame.end(), f.output, f.output + f.outputLength);
    return frame;
  }

 private:
  int m_width, m_height;
  bool m_bottomUp;
  CVideoEncoder* m_encoder = nullptr;
  std::vector<BYTE> m_picture;
  std::vector<BYTE> m_coded;
};

// The pattern number an upright picture shows, or -1.
long long PictureNumber(const QImage& picture) {
  QImage img = picture.convertToFormat(QImage::Format_RGB32);
  // The pattern number is read from brightness alone, so the RGB pixels are turned back into a
  // tightly packed luma plane and U and V are discarded.
  std::vector<BYTE> luma(static_cast<size_t>(img.width()) * img.height());
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QRgb p = img.pixel(x, y);
      BYTE Y, U, V;
      Bt601FromRgb(qRed(p), qGreen(p), qBlue(p), Y, U, V);
      luma[static_cast<size_t>(y) * img.width() + x] = Y;
    }
  uint32_t n = 0;
  return ReadTestPatternNumber(luma.data(), img.width(), img.height(), n) ? n : -1;
}

// Splits at commas and skips empty items, so "20,,21" gives 20 and 21. Text that is no number
// becomes 0, which matches nothing because frames count from 1.
std::set<DWORD> ParseDropList(const char* text) {
  std::set<DWORD> out;
  if (!text) return out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.insert(static_cast<DWORD>(std::strtoul(item.c_str(), nullptr, 10)));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) return Usage(stdout), 0;
  if (const std::string wrong = UnknownOption(argc, argv, {"--bottomup", "--drop", "--help", "--log", "--scale", "--shot"}); !wrong.empty())
    return ReportProblem(argv[0], wrong), Usage(stderr), 2;
  if (HasFlag(argc, argv, "--help") || HasFlag(argc, argv, "-h")) {
    Usage();
    return 0;
  }
  const char* shot = FindOption(argc, argv, "--shot");
  const std::set<DWORD> drop = ParseDropList(FindOption(argc, argv, "--drop"));
  const char* scale = FindOption(argc, argv, "--scale");
  const bool bottomUp = HasFlag(argc, argv, "--bottomup");

  QApplication app(argc, argv);
  // The event loop should end only through the poll timer's exit call, so that the shutdown steps
  // after app.exec() run in their order.
  QApplication::setQuitOnLastWindowClosed(false);
  UiInitialize();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (scale) VIDEO_Show_Scale(static_cast<short>(std::atoi(scale)));

  CShowWnd wnd;
  wnd.log = HasFlag(argc, argv, "--log");
  // Three cells and four gaps make 1088 pixels across; one cell and two gaps make 304 down.
  const int width = 3 * kCellW + 4 * kGap, height = kCellH + 2 * kGap;
  if (!wnd.CreateEx(0, nullptr, "vidcore_show", WS_POPUP | WS_VISIBLE, CRect(40, 40, 40 + width, 40 + height),
                    nullptr, 0)) {
    std::fprintf(stderr, "vidcore_show: cannot create the window\n");
    return 1;
  }
  const char* labels[2] = {"Camera 1", "Camera 2 - 320 x 240"};
  for (int i = 0; i < 2; ++i) {
    uint32_t r = VIDEO_Render_Create(wnd.m_hWnd, kVideoAccessString);
    if (!r) {
      std::fprintf(stderr, "vidcore_show: renderer refused\n");
      return 1;
    }
    RECT cell = Cell(i);
    VIDEO_Render_SetWindowPos(r, cell);
    VIDEO_Render_DrawText(r, labels[i]);
    // The parameter comes back as wParam, so the log numbers the renderers 1 and 2.
    VIDEO_Render_SetNotify(r, wnd.m_hWnd, WM_VIDEO_STATUS, static_cast<DWORD_PTR>(i + 1));
    wnd.renderers.push_back(r);
  }

  // The last frame number each renderer showed (from the window layer's observer).
  std::mutex shownLock;
  // -1 means nothing shown yet. The observer writes these and the poll timer reads them, both
  // under shownLock.
  std::vector<long long> lastShown(2, -1);
  if (shot) {
    UiVideoLayer_SetObserver([&](const UiVideoPresented& p) {
      // Reading the number walks every pixel, so it is done before the lock is taken.
      const long long n = PictureNumber(p.picture);
      std::lock_guard<std::mutex> l(shownLock);
      // Renderer 1 shows 352 x 288 pictures, renderer 2 320 x 240 ones (before any crop).
      const int index = p.picture.width() == kCellW ? 0 : 1;
      lastShown[index] = n;
    });
  }

  std::thread feeder([&] {
    CFeed cif(352, 288, bottomUp), qvga(320, 240, bottomUp);
    CFeed* feeds[2] = {&cif, &qvga};
    if (!cif.Ok() || !qvga.Ok()) {
      std::fprintf(stderr, "vidcore_show: no H.264 encoder\n");
      g_stop.store(true);
      return;
    }
    std::vector<BYTE> last[2];
    // n keeps growing during the repeats below, so in a shot the branch for n above 31 stays taken
    // until g_stop is set.
    for (DWORD n = 1; !g_stop.load(); ++n) {
      if (shot && n > kShotFrames) {
        // A busy renderer drops frames its queue has no room for: the last key frame is offered
        // again until the grab is taken.
        for (int i = 0; i < 2; ++i)
          VIDEO_Render_Write(wnd.renderers[i], last[i].data(), static_cast<DWORD>(last[i].size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        std::vector<BYTE> frame = feeds[i]->Next(n);
        // A dropped frame has been coded already, so the encoder moves on as if the frame had been
        // lost on the way. Dropping 20 and 21 leaves the renderers waiting until key frame 31.
        if (frame.empty() || drop.count(n)) continue;
        VIDEO_Render_Write(wnd.renderers[i], frame.data(), static_cast<DWORD>(frame.size()));
        // Moved only after the write, since the move empties the vector.
        last[i] = std::move(frame);
      }
      // 66 ms gives about 15 frames a second, slightly fewer with the coding time added; a shot
      // only needs to get through its frames quickly.
      std::this_thread::sleep_for(std::chrono::milliseconds(shot ? 15 : 66));
    }
  });

  int result = 0;
  QTimer poll;
  int waited = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (g_stop.load()) {
      QCoreApplication::exit(0);
      return;
    }
    if (!shot) return;
    bool done;
    {
      std::lock_guard<std::mutex> l(shownLock);
      done = lastShown[0] == kShotFrames && lastShown[1] == kShotFrames;
    }
    // Ticks are counted only while the frames are outstanding; the 1000th falls through to the
    // failure report.
    if (!done && ++waited < 1000) return;  // 20 s at most
    if (!done) {
      std::fprintf(stderr, "vidcore_show: frame %u did not show (last %lld, %lld)\n", kShotFrames, lastShown[0],
                   lastShown[1]);
      result = 1;
    } else {
      std::filesystem::path out(shot);
      std::error_code ec;
      if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), ec);
      QImage grab = RenderToImage(&wnd);
      if (!grab.save(QString::fromUtf8(shot), "PNG")) {
        std::fprintf(stderr, "vidcore_show: cannot write %s\n", shot);
        result = 1;
      } else {
        std::printf("vidcore_show: %s (%d x %d)\n", shot, grab.width(), grab.height());
      }
    }
    g_stop.store(true);
    QCoreApplication::exit(0);
  });
  poll.start(20);
  app.exec();

  // Set again here so the feeder stops whichever way the event loop ended; otherwise the join
  // could wait forever.
  g_stop.store(true);
  feeder.join();
  // The observer refers to local variables of main, so it is removed before they go away.
  UiVideoLayer_SetObserver(nullptr);
  for (uint32_t r : wnd.renderers) VIDEO_Render_Destroy(r);
  wnd.DestroyWindow();
  return result;
}
