// screen_demo: the screen-broadcast pane live. Starts the fake deskcast relay in-process, shows a
// moving pattern on the X screen, and lets one pane broadcast that screen and receive it back
// through the relay (the real libdeskcast.so), fitted and then unscaled and scrolled.
//   screen_demo [--shot DIR] [--seconds N]
// Needs an X display for the capture (run it under xvfb-run). With --shot the pane runs offscreen
// (so it does not show up in its own capture) and screen.png, fit.png and unscaled.png are written
// to DIR; without it the pane is a window on that display until N seconds (default 30) or Ctrl-C.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "program_usage.h"
#include "demo_shots.h"
#include "collab_host.h"
#include "fake_deskcast_relay.h"
#include "login_info.h"
#include "screen_broadcast_dlg.h"
#include "screen_capture.h"
#include "stop_signal.h"
#include "terminal_config.h"
#include "ui.h"
#include "ui_app.h"
#include "x11_screen_painter.h"

namespace {

// Sets the pace of the pattern and also the demo's clock, as the run time is counted in ticks.
constexpr int kTickMs = 100;

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: screen_demo [--shot DIR] [--seconds N]\n"
               "Broadcasts the X screen (a moving pattern) through an in-process relay and shows it in the\n"
               "screen-broadcast pane. Run under xvfb-run. --shot DIR writes screen.png, fit.png and\n"
               "unscaled.png (the pane then runs offscreen) and ends.\n");
}

class CDemoHost : public ICollabHost {
 public:
  void SelectDataTab(int tab) override { std::printf("host: data tab %d selected\n", tab); }
  void OnScreenBroadcastChanged(BOOL on) override {
    std::printf("host: screen broadcast %s\n", on ? "began" : "ended");
  }
};

// The moving pattern: a colour gradient with a square that crosses it.
deskcast::ScreenFrame PatternAt(int width, int height, int step) {
  deskcast::ScreenFrame f;
  f.Resize(width, height);
  // The square moves 12 pixels right and 5 down per step and wraps on each axis by itself. On an
  // 800 by 600 screen sx returns to 0 at step 60 (720 % 720), and sy stays between 200 and 399.
  // std::max keeps the divisor above zero on a very small screen.
  const int sx = (step * 12) % std::max(1, width - 80);
  const int sy = height / 3 + (step * 5) % std::max(1, height / 3);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = f.Row(y);
    for (int x = 0; x < width; ++x) {
      const bool square = x >= sx && x < sx + 80 && y >= sy && y < sy + 80;
      // The bytes are blue, green, red, which is how Format_RGB32 reads them on a little-endian
      // machine. The square is therefore red, and the red channel behind it makes a 32-pixel
      // chequerboard: x = 40, y = 0 gives an odd sum and 0xC0.
      row[x * 4 + 0] = square ? 0x20 : static_cast<uint8_t>(x * 255 / width);
      row[x * 4 + 1] = square ? 0x20 : static_cast<uint8_t>(y * 255 / height);
      row[x * 4 + 2] = square ? 0xE0 : static_cast<uint8_t>(((x / 32 + y / 32) & 1) ? 0xC0 : 0x60);
    }
  }
  return f;
}

// Start builds the chain from painter to capture, relay and pane; after that the work is done in
// Tick, on the event loop's thread, until Finish leaves the loop. The object must be destroyed
// while QApplication and CWinApp still exist, because the destructor uses both layers.
class CDemo {
 public:
  CDemo(std::string shots, int seconds, CStopSignal* stop) : m_shots(std::move(shots)), m_stop(stop) {
    // 20 seconds become 200 ticks.
    m_ticksLeft = seconds * 1000 / kTickMs;
  }

  bool Start(const std::string& display) {
    std::string error;
    auto capture = deskcast::CX11ScreenCapture::Open(display.c_str(), &error);
    if (!capture) {
      std::fprintf(stderr, "screen_demo: %s (run it under xvfb-run)\n", error.c_str());
      return false;
    }
    m_width = capture->Width();
    m_height = capture->Height();
    m_capture = std::move(capture);
    m_painter = std::make_unique<CX11ScreenPainter>(display);
    // The pattern is put up before the broadcast begins, and in the captured screen's own size.
    m_painter->Show(PatternAt(m_width, m_height, 0));
    if (!m_relay.Start()) {
      std::fprintf(stderr, "screen_demo: the relay cannot listen\n");
      return false;
    }
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_LoginInfo.conferenceId = 1;
    g_LoginInfo.ownUserId = 100;
    // The relay picks its port in Start, so the address, ids and port are filled in after that and
    // before the pane starts to broadcast.
    g_Settings.deskcastPort = m_relay.Port();
    std::printf("screen %d x %d on %s, relay 127.0.0.1:%u\n", m_width, m_height, display.c_str(), m_relay.Port());
    SetCollabHost(&m_host);
    m_main.CreateEx(0, nullptr, "屏幕广播", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(40, 40, 840, 600), nullptr, 0);
    AfxGetApp()->m_pMainWnd = &m_main;
    m_pane = std::make_unique<CDlgScreenBroadcast>(&m_main);
    m_pane->Create(&m_main);
    CRect client;
    m_main.GetClientRect(&client);
    m_pane->MoveWindow(&client);
    m_pane->ShowWindow(SW_SHOW);
    // Receiving is tried only once the broadcast runs. On failure the destructor still undoes
    // whatever was started.
    if (!m_pane->StartBroadcast() || !m_pane->StartReceive()) return false;
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start(kTickMs);
    return true;
  }

  // Also runs after a Start that failed early, when m_pane may still be null. Both directions stop
  // while the window exists, and the relay stops last so that the pane does not lose its peer
  // first.
  ~CDemo() {
    if (m_pane) {
      m_pane->StopReceive();
      m_pane->StopBroadcast();
      m_pane->DestroyWindow();
    }
    AfxGetApp()->m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    SetCollabHost(nullptr);
    m_relay.Stop();
  }

  int result = 0;

 private:
  void Tick() {
    ++m_step;
    m_painter->Show(PatternAt(m_width, m_height, m_step));
    // Wait(0) only polls. The tick is counted down even while no picture has arrived, so a silent
    // relay cannot keep the demo running.
    if (m_stop->Wait(0) || --m_ticksLeft <= 0) return Finish();
    if (m_shots.empty()) return;
    int w = 0, h = 0;
    // The width stays 0 until a picture has come back through the relay, which holds back the
    // first shot.
    DeskcastLibrary().GetScreenInfo(w, h);
    if (w == 0) return;  // no picture yet
    // Steps are counted from the start of the timer, not from the previous stage. If the first
    // picture comes at step 14, "fit" is taken then and "unscaled" at step 20.
    if (m_stage == 0 && m_step >= 10) {
      Shot("fit");
      deskcast::ScreenFrame screen;
      m_capture->Grab(&screen);
      // QImage only wraps the pixels here, so the frame has to live until save returns.
      QImage(screen.pixels.data(), screen.width, screen.height, screen.width * 4, QImage::Format_RGB32)
          .save(QString::fromStdString(m_shots + "/screen.png"));
      std::printf("wrote %s/screen.png\n", m_shots.c_str());
      // The same messages that a click and the scroll bars would send; the view is switched to
      // original size before it is scrolled.
      m_pane->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SCREEN_ORIGINAL, BN_CLICKED), 0);
      m_pane->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), 0);
      m_pane->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
      m_stage = 1;
    } else if (m_stage == 1 && m_step >= 20) {
      Shot("unscaled");
      // Scroll positions are in units of 8 pixels across and 4 down: a position of 10, 5 prints as
      // 80, 20.
      std::printf("pane scrolled to %d, %d pixels; relay forwarded %llu messages\n", m_pane->HorzPos() * 8,
                  m_pane->VertPos() * 4, static_cast<unsigned long long>(m_relay.MessagesForwarded()));
      Finish();
    }
  }

  void Shot(const char* name) {
    const std::string path = m_shots + "/" + name + ".png";
    if (RenderToImage(&m_main).save(QString::fromStdString(path))) std::printf("wrote %s\n", path.c_str());
    else result = 1;
  }

  void Finish() {
    m_timer.stop();
    QCoreApplication::exit(result);  // quit() would first ask every window to close
  }

  std::string m_shots;
  CStopSignal* m_stop;
  int m_ticksLeft = 0;
  int m_step = 0;
  int m_stage = 0;
  int m_width = 0, m_height = 0;
  std::unique_ptr<deskcast::CX11ScreenCapture> m_capture;
  std::unique_ptr<CX11ScreenPainter> m_painter;
  fakedeskcast::CFakeDeskcastRelay m_relay;
  CDemoHost m_host;
  CWnd m_main;
  // Declared after m_main, its parent, so that it is destroyed before it.
  std::unique_ptr<CDlgScreenBroadcast> m_pane;
  QTimer m_timer;
};

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;  // before any thread starts
  // Line buffering makes each line appear at once even when the output goes to a pipe or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string shots;
  int seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) {
      shots = argv[++i];
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
      // atoi yields 0 for text that is not a number, so that is refused here as well. Zero thus
      // remains free to mean "not given" below.
      if (seconds < 1 || seconds > 3600) {
        Usage(stderr);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    } else {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "screen_demo: no X display to capture (run it under xvfb-run)\n");
    return 1;
  }
  if (!MakeShotFolder("screen_demo", shots)) return 1;
  if (seconds == 0) seconds = shots.empty() ? 30 : 20;
  // Copied before setenv below, which may make the pointer from getenv stale.
  const std::string displayName = display;
  // With shots the pane stays off the screen it captures.
  if (!shots.empty()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  UiInitialize();
  CWinApp winApp("confdesk");
  int result = 1;
  {
    // The inner block destroys the demo before winApp and app. The result remains 1 when Start
    // fails.
    CDemo demo(shots, seconds, &stop);
    if (demo.Start(displayName)) {
      QApplication::exec();
      result = demo.result;
    }
  }
  return result;
}
