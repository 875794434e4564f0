// web_pair_demo: shared web browsing between two terminals in one window each, A with data
// control and B following, joined by a loop of their records, against the fake site of the fake
// file server on loopback. A opens the site, posts its form, follows a link, scrolls a tall page
// and opens a pop-up; B repeats each step. With --shot DIR both windows are saved after every
// step (run it under xvfb-run) and the program ends; otherwise the windows stay until SIGINT,
// SIGTERM or the last window closes.
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>
#include <cstdio>
#include <string>

#include "demo_shots.h"
#include "fake_fileserver.h"
#include "fake_web_site.h"
#include "login_info.h"
#include "stop_signal.h"
#include "web_frame.h"
#include "web_pair.h"
#include "web_view_man_view.h"
#include "webengine_browser_view.h"

namespace {
constexpr int kStepMs = 15000;

void Usage(FILE* out) {
  std::fprintf(out,
      "usage: web_pair_demo [--shot DIR]\n"
      "  Two web browsing frames (A browses, B follows) joined by their records, against a fake\n"
      "  site on 127.0.0.1. --shot DIR saves both windows after each step into DIR (created) and\n"
      "  ends; run it under xvfb-run. Without it the windows stay until SIGINT or SIGTERM.\n"
      "  Chromium does not start its sandbox as root: there, QTWEBENGINE_DISABLE_SANDBOX=1 in the\n"
      "  environment turns it off for this run (the tool never does so itself).\n");
}
}  // namespace

int main(int argc, char** argv) {
  std::string shots;
  if (const int code = ParseShotArguments(argc, argv, Usage, shots); code >= 0) return code;
  if (!MakeShotFolder("web_pair_demo", shots)) return 1;
  CStopSignal stop;
  PrepareWebEngineApplication();
  QApplication app(argc, argv);
  UiInitialize();
  fakefs::CFakeFileServer site;
  if (!site.Start()) {
    std::fprintf(stderr, "web_pair_demo: cannot listen on 127.0.0.1\n");
    return 1;
  }
  fakefs::AddFakeWebSite(site);
  g_LoginInfo.meetingMode = 2;  // a chaired meeting: records are sent
  UseWebEngineBrowserViews();
  int status = 0;
  {
    CWebPair pair;
    if (!pair.Create(620, 460)) {
      std::fprintf(stderr, "web_pair_demo: the frames cannot be made\n");
      return 1;
    }
    int step = 0;
    auto url = [&](const char* path) { return fakefs::FakeSiteUrl(site, path); };
    auto shoot = [&](const char* name) {
      pair.Run(400);  // let both pages paint
      ++step;
      std::printf("step %d: %s; A at %s, B at %s\n", step, name, CWebPair::Location(pair.A()).c_str(),
                  CWebPair::Location(pair.B()).c_str());
      if (shots.empty()) return;
      for (int i = 0; i < 2; ++i) {
        const std::string file = shots + "/" + std::to_string(step) + (i ? "_B_" : "_A_") + name + ".png";
        if (!pair.Shot(i ? pair.B() : pair.A()).save(QString::fromStdString(file))) {
          std::fprintf(stderr, "web_pair_demo: cannot write %s\n", file.c_str());
          status = 1;
        }
      }
    };
    auto both = [&](const std::string& target) {
      if (!pair.RunUntil([&] { return CWebPair::Location(pair.A()) == target && CWebPair::Location(pair.B()) == target; },
                         kStepMs)) {
        std::fprintf(stderr, "web_pair_demo: %s did not open on both\n", target.c_str());
        status = 1;
      }
    };
    auto script = [&](const char* js) {
      if (QWebEnginePage* page = WebEnginePageOf(CWebPair::ActiveBrowser(pair.A())))
        page->runJavaScript(QString::fromUtf8(js));
    };
    pair.Go(url("/site/index.html"));
    both(url("/site/index.html"));
    shoot("start");
    pair.Go(url("/site/form.html"));
    both(url("/site/form.html"));
    script("document.getElementById('send').click();");
    both(url("/site/posted"));
    shoot("posted");
    std::printf("posts received by the site: %zu\n", site.HttpPosts().size());
    script("document.getElementById('next').click();");
    both(url("/site/next.html"));
    pair.Go(url("/site/tall.html"));
    both(url("/site/tall.html"));
    script("window.scrollTo(0, 1500);");
    BrowserScroll scroll;
    pair.RunUntil([&] { return CWebPair::ActiveBrowser(pair.B())->GetScroll(&scroll) && scroll.top == 1500; }, kStepMs);
    shoot("scrolled");
    pair.Go(url("/site/popup.html"));
    both(url("/site/popup.html"));
    if (QWidget* input = WebEngineInputWidgetOf(CWebPair::ActiveBrowser(pair.A())))
      QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(40, 40));
    pair.RunUntil([&] { return pair.B().GetManView()->GetPageCount() == 2; }, kStepMs);
    both(url("/site/index.html"));
    shoot("popup");
    if (shots.empty()) {
      std::printf("the windows stay open: Ctrl-C ends\n");
      while (!stop.Wait(0) && QApplication::topLevelWidgets().size() > 0) pair.Run(100);
    }
  }
  site.Stop();
  return status;
}
