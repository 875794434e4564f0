// subtitle_demo [--text T] [--roll N] [--hold S] [--shot DIR]: the subtitle window over a plain
// main window, and the subtitle dialog. Without --shot the dialog opens first (its OK shows the
// subtitle with the settings chosen there) and the window stays until Ctrl-C or it is closed.
// With --shot the demo runs on a clock of its own and writes the dialog (title_set.png) and the
// main window with the subtitle at two moments (subtitle_1.png after 2 s, subtitle_2.png after
// 6 s) into DIR, then ends; it runs offscreen or under xvfb-run.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "program_usage.h"
#include "dlg_title_set.h"
#include "stop_signal.h"
#include "subtitle_wnd.h"
#include "terminal_config.h"
#include "ui.h"
#include "ui_app.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: subtitle_demo [--text T] [--roll N] [--hold S] [--shot DIR]\n"
               "Shows the subtitle window scrolling over a main window, and the subtitle dialog.\n"
               "  --text T    the subtitle (default: a greeting)\n"
               "  --roll N    passes across the window (default 3; 0 selects --hold)\n"
               "  --hold S    seconds the subtitle stays when --roll is 0\n"
               "  --shot DIR  write title_set.png, subtitle_1.png and subtitle_2.png into DIR and end\n");
}

struct Options {
  std::string text = "欢迎参加视频会议 Welcome to the meeting";
  int roll = 3;
  int hold = 0;
  std::string shots;
};

// -1 to go on, else the exit code.
int Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--text") == 0 && more) {
      o.text = argv[++i];
    } else if (std::strcmp(argv[i], "--roll") == 0 && more) {
      o.roll = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--hold") == 0 && more) {
      o.hold = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--shot") == 0 && more) {
      o.shots = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    } else {
      ReportWrongArgument(argv[0], argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  if (o.roll < 0 || o.roll > kTitleRollMax || o.hold < 0 || o.hold > kTitleHoldMaxSeconds) {
    std::fprintf(stderr, "subtitle_demo: --roll takes 0..%d, --hold 0..%d\n", kTitleRollMax, kTitleHoldMaxSeconds);
    return 2;
  }
  return -1;
}

// The main window with the subtitle window drawn where it lies over it.
QImage MainWithSubtitle(CWnd& main, CSubtitleWnd& subtitle) {
  QImage shot = RenderToImage(&main);
  if (subtitle.IsWindowVisible()) {
    CRect mainRect, subRect;
    main.GetWindowRect(&mainRect);
    subtitle.GetWindowRect(&subRect);
    QPainter painter(&shot);
    painter.drawImage(subRect.left - mainRect.left, subRect.top - mainRect.top, RenderToImage(&subtitle));
  }
  return shot;
}

bool Save(const QImage& image, const std::string& path) {
  if (!image.save(QString::fromStdString(path))) {
    std::fprintf(stderr, "subtitle_demo: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

int Shots(const Options& o, TerminalSettings& settings, CWnd& main) {
  CManualClock clock(1000);
  CSubtitleWnd subtitle(&settings, &clock);
  if (!subtitle.Create(&main)) return 1;
  {
    CDlgTitleSet dialog(nullptr, &settings);
    if (!dialog.Create(IDD_TITLE_SET, nullptr)) return 1;
    SetDlgItemText(&dialog, IDC_TITLE_TEXT, o.text.c_str());
    UiPump();
    const bool saved = Save(RenderToImage(&dialog), o.shots + "/title_set.png");
    dialog.DestroyWindow();
    if (!saved) return 1;
  }
  subtitle.ShowSubtitle(o.text);
  int n = 0;
  for (DWORD at : {2000u, 6000u}) {
    while (clock.NowMs() < 1000 + at) {
      clock.Advance(kSubtitleTimerPeriodMs);
      subtitle.Step();
    }
    UiPump();
    std::printf("at %u ms: text left edge %d, passes %d, %s\n", at, subtitle.TextLeft(), subtitle.Passes(),
                subtitle.IsRunning() ? "running" : "stopped");
    if (!Save(MainWithSubtitle(main, subtitle), o.shots + "/subtitle_" + std::to_string(++n) + ".png")) return 1;
  }
  subtitle.DestroyWindow();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CStopSignal stop;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  if (const int code = Parse(argc, argv, o); code >= 0) return code;
  if (!o.shots.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.shots, ec);
    if (ec) {
      std::fprintf(stderr, "subtitle_demo: cannot create %s: %s\n", o.shots.c_str(), ec.message().c_str());
      return 1;
    }
  }
  QApplication app(argc, argv);
  UiInitialize();
  CWinApp winApp("confdesk");
  TerminalSettings settings;
  settings.TitleRollCount = o.roll;
  settings.TitleDelayTime = o.hold;
  CWnd main;
  main.CreateEx(0, nullptr, "confdesk 字幕", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(80, 60, 720, 420), nullptr, 0);
  AfxGetApp()->m_pMainWnd = &main;
  int result = 0;
  if (!o.shots.empty()) {
    result = Shots(o, settings, main);
  } else {
    CSubtitleWnd subtitle(&settings);
    subtitle.Create(&main);
    std::string text = o.text;
    CDlgTitleSet dialog(&main, &settings);
    if (dialog.DoModal() == IDOK && !dialog.Text().empty()) text = dialog.Text();
    subtitle.ShowSubtitle(text);
    std::printf("the subtitle scrolls; double-click it to stop; Ctrl-C or closing the window ends\n");
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (stop.Wait(0) || !::IsWindow(main.m_hWnd)) QCoreApplication::exit(0);
    });
    timer.start(50);
    QApplication::exec();
    subtitle.DestroyWindow();
  }
  if (::IsWindow(main.m_hWnd)) main.DestroyWindow();
  return result;
}
