// Renderers and displays in real windows of the window layer (Qt offscreen): pictures upright in
// both row orders, held pictures shown without a copy, the scale-mode crops, the label box, layers
// between the window's paint and its children, and streaming renderers that never touch Qt off the
// UI thread.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <QPaintEvent>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "render_support.h"
#include "ui_test_env.h"
#include "ui_video_layer.h"
#include "vidcore.h"
#include "video_display.h"

using namespace render_test;
using uitest::CSpyWnd;

namespace {

const COLORREF kWindowPaint = RGB(200, 0, 0);
const COLORREF kChildPaint = RGB(0, 200, 0);

// A window that paints itself in one colour.
struct PaintedWindow : CSpyWnd {
  explicit PaintedWindow(COLORREF c) : colour(c) {
    onMessage = [this](UINT m, WPARAM, LPARAM, LRESULT*) {
      if (m != WM_PAINT) return false;
      CPaintDC dc(this);
      CRect r;
      GetClientRect(&r);
      dc.FillSolidRect(r.left, r.top, r.Width(), r.Height(), colour);
      return true;
    };
  }
  COLORREF colour;
};

QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// The pattern number read from part of a grab.
long long NumberIn(const QImage& grab, const QRect& r) {
  QImage part = grab.copy(r).convertToFormat(QImage::Format_RGB32);
  return ReadNumberRgb32(part.constBits(), part.width(), part.height(), static_cast<int>(part.bytesPerLine()));
}

std::vector<BYTE> PatternRgb32(uint32_t n, int w, int h, bool bottomUp) {
  std::vector<BYTE> p(PictureBytes(PixelLayout::RGB32, w, h));
  GenerateTestPattern(n, w, h, PixelLayout::RGB32, bottomUp, p.data(), p.size());
  return p;
}

std::vector<BYTE> Solid(int w, int h, BYTE r, BYTE g, BYTE b) {
  std::vector<BYTE> p(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = b;
    p[i + 1] = g;
    p[i + 2] = r;
    p[i + 3] = 0;
  }
  return p;
}

VIDEO_BITMAP_FORMAT Format(int w, int h) {
  VIDEO_BITMAP_FORMAT f;
  f.bmiHeader.biWidth = w;
  f.bmiHeader.biHeight = h;
  f.bmiHeader.biCompression = FOURCC_I420;
  return f;
}

// Pumps the UI thread until the condition holds (up to 20 s).
template <typename F>
bool PumpUntil(F done) {
  for (int i = 0; i < 10000; ++i) {
    uitest::Pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

struct PresentedLog {
  std::mutex lock;
  std::vector<UiVideoPresented> shown;
  PresentedLog() {
    UiVideoLayer_SetObserver([this](const UiVideoPresented& p) {
      std::lock_guard<std::mutex> l(lock);
      shown.push_back(p);
    });
  }
  ~PresentedLog() { UiVideoLayer_SetObserver(nullptr); }
  size_t Count() {
    std::lock_guard<std::mutex> l(lock);
    return shown.size();
  }
};

class RenderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wnd.CreateTop(CRect(0, 0, 400, 320)));
    uitest::Pump();
  }
  void TearDown() override {
    SetVideoShowScale(0);
    if (IsWindow(wnd.m_hWnd)) wnd.DestroyWindow();
    uitest::Pump();
  }
  PaintedWindow wnd{kWindowPaint};
};

TEST_F(RenderWindowTest, PicturesStandUprightInBothRowOrders) {
  for (int topFirst : {1, 0}) {
    CVideoDisplay display;
    ASSERT_EQ(display.Create(wnd.m_hWnd, Format(352, 288)), 1);
    display.SetWindowPos(RECT{0, 0, 352, 288});
    const uint32_t n = topFirst ? 1234 : 4321;
    auto picture = PatternRgb32(n, 352, 288, topFirst == 0);
    display.SetRowsTopFirst(topFirst);
    display.Draw(picture.data());
    QImage grab = RenderToImage(&wnd);
    EXPECT_EQ(NumberIn(grab, QRect(0, 0, 352, 288)), n) << "rows top first " << topFirst;
    // Beside the target the window's own paint shows.
    EXPECT_EQ(At(grab, 380, 10), Rgb(kWindowPaint));
  }
}

TEST_F(RenderWindowTest, ScaleModesCropThePictureKeepingItsTopLeft) {
  PresentedLog log;
  struct Case {
    short mode;
    int w, h, shownW, shownH;
  } cases[] = {{1, 352, 288, 352, 264}, {2, 352, 288, 352, 198}, {1, 320, 240, 320, 240}, {0, 352, 288, 352, 288}};
  for (const Case& c : cases) {
    SetVideoShowScale(c.mode);
    CVideoDisplay display;
    ASSERT_EQ(display.Create(wnd.m_hWnd, Format(c.w, c.h)), 1);
    display.SetWindowPos(RECT{0, 0, 352, 288});
    display.SetRowsTopFirst(1);
    auto picture = PatternRgb32(55, c.w, c.h, false);
    display.Draw(picture.data());
    std::lock_guard<std::mutex> l(log.lock);
    ASSERT_FALSE(log.shown.empty());
    EXPECT_EQ(log.shown.back().picture.width(), c.shownW) << "mode " << c.mode;
    EXPECT_EQ(log.shown.back().picture.height(), c.shownH) << "mode " << c.mode;
  }
  // The crop fills the whole target: its top rows (the barcode) stay on top.
  SetVideoShowScale(1);
  CVideoDisplay display;
  display.Create(wnd.m_hWnd, Format(352, 288));
  display.SetWindowPos(RECT{0, 0, 352, 264});
  display.SetRowsTopFirst(1);
  auto picture = PatternRgb32(77, 352, 288, false);
  display.Draw(picture.data());
  EXPECT_EQ(NumberIn(RenderToImage(&wnd), QRect(0, 0, 352, 264)), 77);
}

TEST_F(RenderWindowTest, HeldTopFirstPicturesAreShownInPlaceAndLetGoOnceReplaced) {
  struct Case {
    short mode;
    int topFirst;
    int shownH;
    bool inPlace;
  } cases[] = {{0, 1, 288, true}, {1, 1, 264, true}, {0, 0, 288, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " top first " << c.topFirst);
    SetVideoShowScale(c.mode);
    CVideoDisplay display;
    ASSERT_EQ(display.Create(wnd.m_hWnd, Format(352, 288)), 1);
    display.SetWindowPos(RECT{0, 0, 352, c.shownH});
    display.SetRowsTopFirst(c.topFirst);
    const uint32_t n = 900 + c.mode * 10 + c.topFirst;
    auto pixels = std::make_shared<std::vector<BYTE>>(PatternRgb32(n, 352, 288, c.topFirst == 0));
    const BYTE* where = pixels->data();
    std::weak_ptr<std::vector<BYTE>> watch = pixels;
    {
      PresentedLog log;
      display.Draw(where, std::shared_ptr<const BYTE>(pixels, where));
      std::lock_guard<std::mutex> l(log.lock);
      ASSERT_EQ(log.shown.size(), 1u);
      EXPECT_EQ(log.shown[0].picture.constBits() == where, c.inPlace);
      EXPECT_EQ(log.shown[0].picture.height(), c.shownH);
    }
    pixels.reset();
    // Shown in place, the layer holds the presenter's buffer; copied, nothing does.
    EXPECT_EQ(watch.expired(), !c.inPlace);
    EXPECT_EQ(NumberIn(RenderToImage(&wnd), QRect(0, 0, 352, c.shownH)), n);
    // The next picture takes its place: the held buffer is let go at once (no paint is running).
    auto next = PatternRgb32(n + 1, 352, 288, c.topFirst == 0);
    display.Draw(next.data());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(NumberIn(RenderToImage(&wnd), QRect(0, 0, 352, c.shownH)), n + 1);
  }
  // A destroyed layer lets go of its held picture too.
  SetVideoShowScale(0);
  CVideoDisplay display;
  ASSERT_EQ(display.Create(wnd.m_hWnd, Format(352, 288)), 1);
  display.SetRowsTopFirst(1);
  auto pixels = std::make_shared<std::vector<BYTE>>(PatternRgb32(5, 352, 288, false));
  std::weak_ptr<std::vector<BYTE>> watch = pixels;
  display.Draw(pixels->data(), std::shared_ptr<const BYTE>(pixels, pixels->data()));
  pixels.reset();
  EXPECT_FALSE(watch.expired());
  display.Destroy();
  EXPECT_TRUE(watch.expired());
}

TEST_F(RenderWindowTest, PresentsToManyLayersOfAWindowRepaintEveryTarget) {
  // The repaint the presents post to the UI thread is shared by the window's layers: it must
  // still cover every layer that presented (a popup: client and widget coordinates agree).
  struct PaintSpy : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } spy;
  std::vector<std::unique_ptr<CVideoDisplay>> displays;
  std::vector<QRect> targets;
  for (int i = 0; i < 4; ++i) {
    displays.push_back(std::make_unique<CVideoDisplay>());
    ASSERT_EQ(displays.back()->Create(wnd.m_hWnd, Format(160, 120)), 1);
    const RECT t = {(i % 2) * 200, (i / 2) * 160, (i % 2) * 200 + 160, (i / 2) * 160 + 120};
    displays.back()->SetWindowPos(t);
    targets.push_back(QRect(t.left, t.top, 160, 120));
  }
  uitest::Pump();
  wnd.GetWidget()->installEventFilter(&spy);
  for (int round = 0; round < 3; ++round) {
    spy.painted = QRegion();
    // From another thread, as renderers present.
    std::thread presenter([&] {
      for (int i = 0; i < 4; ++i) {
        auto picture = PatternRgb32(round * 4 + i, 160, 120, false);
        displays[i]->SetRowsTopFirst(1);
        displays[i]->Draw(picture.data());
      }
    });
    presenter.join();
    EXPECT_TRUE(PumpUntil([&] {
      for (const QRect& t : targets)
        if (!spy.painted.contains(t)) return false;
      return true;
    })) << "round " << round;
  }
  wnd.GetWidget()->removeEventFilter(&spy);
}

TEST_F(RenderWindowTest, LabelIsABoxAtTheTopLeftOnTargetsOf100By70AndUp) {
  const QRgb label = qRgb(0x18, 0x50, 0xAC);
  auto picture = Solid(352, 288, 0, 0, 0);
  CVideoDisplay display;
  ASSERT_EQ(display.Create(wnd.m_hWnd, Format(352, 288)), 1);
  display.SetText("Room 1");
  display.SetWindowPos(RECT{0, 0, 352, 288});
  display.SetRowsTopFirst(1);
  display.Draw(picture.data());
  QImage grab = RenderToImage(&wnd);
  EXPECT_EQ(At(grab, 1, 1), label);
  int white = 0, boxRight = 0;
  for (int x = 0; x < 352; ++x) {
    if (At(grab, x, 1) == label) boxRight = x + 1;
    for (int y = 0; y < 30; ++y)
      if (qRed(grab.pixel(x, y)) > 200 && qGreen(grab.pixel(x, y)) > 200 && qBlue(grab.pixel(x, y)) > 200) ++white;
  }
  EXPECT_GT(white, 10);
  EXPECT_GE(boxRight, 30);
  EXPECT_LT(boxRight, 200);
  EXPECT_EQ(boxRight % 2, 0);
  EXPECT_EQ(At(grab, 1, 100), qRgb(0, 0, 0));
  // Below 100 pixels wide the label is not shown.
  display.SetWindowPos(RECT{0, 0, 99, 80});
  grab = RenderToImage(&wnd);
  EXPECT_EQ(At(grab, 1, 1), qRgb(0, 0, 0));
  display.SetWindowPos(RECT{0, 0, 120, 69});
  grab = RenderToImage(&wnd);
  EXPECT_EQ(At(grab, 1, 1), qRgb(0, 0, 0));
  display.SetWindowPos(RECT{0, 0, 100, 70});
  grab = RenderToImage(&wnd);
  EXPECT_EQ(At(grab, 1, 1), label);
  // A long text on a small target is never wider than the picture.
  display.SetText(std::string(300, 'W').c_str());
  grab = RenderToImage(&wnd);
  EXPECT_NE(At(grab, 101, 1), label);
}

TEST_F(RenderWindowTest, LayersLieOverTheWindowsPaintAndUnderItsChildren) {
  PaintedWindow child{kChildPaint};
  ASSERT_TRUE(child.CreateChild(&wnd, CRect(150, 60, 250, 110), 5));
  CVideoDisplay left, right;
  ASSERT_EQ(left.Create(wnd.m_hWnd, Format(160, 120)), 1);
  ASSERT_EQ(right.Create(wnd.m_hWnd, Format(160, 120)), 1);
  left.SetWindowPos(RECT{0, 0, 160, 120});
  right.SetWindowPos(RECT{200, 0, 360, 120});
  auto blue = Solid(160, 120, 0, 0, 255);
  auto white = Solid(160, 120, 255, 255, 255);
  left.Draw(blue.data());
  right.Draw(white.data());
  // A target below 2 x 2 shows nothing.
  CVideoDisplay tiny;
  ASSERT_EQ(tiny.Create(wnd.m_hWnd, Format(160, 120)), 1);
  tiny.SetWindowPos(RECT{10, 200, 11, 201});
  tiny.Draw(white.data());
  QImage grab = RenderToImage(&wnd);
  EXPECT_EQ(At(grab, 10, 10), qRgb(0, 0, 255));
  EXPECT_EQ(At(grab, 300, 10), qRgb(255, 255, 255));
  EXPECT_EQ(At(grab, 180, 10), Rgb(kWindowPaint));
  EXPECT_EQ(At(grab, 155, 70), Rgb(kChildPaint));
  EXPECT_EQ(At(grab, 210, 70), Rgb(kChildPaint));
  EXPECT_EQ(At(grab, 10, 200), Rgb(kWindowPaint));
  // A destroyed layer leaves the window's paint.
  left.Destroy();
  grab = RenderToImage(&wnd);
  EXPECT_EQ(At(grab, 10, 10), Rgb(kWindowPaint));
}

// Collects Qt's warnings while renderers stream.
std::mutex g_qtLock;
std::vector<std::string> g_qtMessages;
void CollectQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  std::lock_guard<std::mutex> l(g_qtLock);
  g_qtMessages.push_back(text.toStdString());
}

TEST_F(RenderWindowTest, StreamingRenderersUseNoQtOffTheUiThreadAndSurviveTheirWindow) {
  CPatternCoder coder;
  ASSERT_TRUE(coder.Ok());
  std::vector<std::vector<BYTE>> frames;
  for (DWORD s = 1; s <= 30; ++s) frames.push_back(coder.Frame(s, true, s));
  PresentedLog log;
  QtMessageHandler old = qInstallMessageHandler(CollectQtMessage);
  uint32_t h[4];
  for (int i = 0; i < 4; ++i) {
    h[i] = VIDEO_Render_Create(wnd.m_hWnd, kVideoAccessString);
    ASSERT_NE(h[i], 0u);
    VIDEO_Render_SetWindowPos(h[i], RECT{(i % 2) * 200, (i / 2) * 160, (i % 2) * 200 + 176, (i / 2) * 160 + 144});
    VIDEO_Render_DrawText(h[i], "peer");
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] {
      for (size_t k = 0; !stop.load(); ++k) {
        auto& f = frames[k % frames.size()];
        VIDEO_Render_Write(h[i], f.data(), static_cast<DWORD>(f.size()));
        VIDEO_Render_OnEraseBk(h[i]);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
      }
    });
  // Twelve pictures in all, and the first renderer's among them (on a loaded machine the others
  // may show theirs before it shows one).
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> l(log.lock);
    return log.shown.size() >= 12 && std::any_of(log.shown.begin(), log.shown.end(), [](const UiVideoPresented& p) {
             return p.target.left == 0 && p.target.top == 0;
           });
  }));
  QImage grab = RenderToImage(&wnd);
  EXPECT_GE(NumberIn(grab, QRect(0, 0, 176, 144)), 1);
  // The window goes while they stream; they go on without drawing.
  wnd.DestroyWindow();
  uitest::Pump();
  const size_t afterWindow = log.Count();
  for (int i = 0; i < 20; ++i) uitest::Pump();
  for (auto x : h) VIDEO_Render_Destroy(x);
  stop = true;
  for (auto& t : writers) t.join();
  uitest::Pump();
  EXPECT_LE(log.Count(), afterWindow + 4);  // at most a picture each that was on its way
  qInstallMessageHandler(old);
  std::lock_guard<std::mutex> l(g_qtLock);
  for (auto& m : g_qtMessages) ADD_FAILURE() << "Qt said: " << m;
  g_qtMessages.clear();
}

TEST_F(RenderWindowTest, RendererMadeAndDestroyedOnAThreadTheUiThreadJoins) {
  CPatternCoder coder;
  ASSERT_TRUE(coder.Ok());
  auto frame = coder.Frame(1, true, 9);
  PresentedLog log;
  // The UI thread waits in join without pumping: nothing the renderer does may wait for it.
  std::thread player([&] {
    uint32_t r = VIDEO_Render_Create(wnd.m_hWnd, kVideoAccessString);
    VIDEO_Render_SetNotify(r, wnd.m_hWnd, WM_USER + 103, 1);
    for (int i = 0; i < 5; ++i) VIDEO_Render_Write(r, frame.data(), static_cast<DWORD>(frame.size()));
    for (int i = 0; i < 10000 && log.Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    VIDEO_Render_OnEraseBk(r);
    VIDEO_Render_SetWindowPos(r, RECT{0, 0, 100, 100});
    VIDEO_Render_Destroy(r);
  });
  player.join();
  uitest::Pump();
  EXPECT_GE(log.Count(), 1u);
}

}  // namespace
