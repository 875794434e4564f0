// doc_pair_demo: shared document pages between two terminals in one window each, A with data
// control and B following, joined by a loop of their records. A converted document is served by
// the fake file server's HTTP side on loopback, and "HttpServerPort" is set to its port, so each
// terminal loads the document from its own server although the shared list names another host.
// A opens the document, scrolls it, follows a link inside it and then opens a link to an outside
// page; B repeats each step. With --shot DIR both windows are saved after every step (run it
// under xvfb-run) and the program ends; otherwise the windows stay until SIGINT or SIGTERM.
#include <unistd.h>

#include <QApplication>
#include <QWebEnginePage>
#include <cstdio>
#include <string>

#include "demo_shots.h"
#include "doc_pair.h"
#include "fake_doc_site.h"
#include "fake_fileserver.h"
#include "fake_web_site.h"
#include "login_info.h"
#include "stop_signal.h"
#include "terminal_config.h"
#include "webengine_browser_view.h"

namespace {
constexpr int kStepMs = 15000;

void Usage(FILE* out) {
  std::fprintf(out,
      "usage: doc_pair_demo [--shot DIR]\n"
      "  Two document page frames (A opens and browses, B follows) joined by their records, with\n"
      "  a converted document on a fake file server on 127.0.0.1. --shot DIR saves both windows\n"
      "  after each step into DIR (created) and ends; run it under xvfb-run. Without it the\n"
      "  windows stay until SIGINT or SIGTERM. Each record A sends is printed.\n"
      "  Chromium does not start its sandbox as root: there, QTWEBENGINE_DISABLE_SANDBOX=1 in the\n"
      "  environment turns it off for this run (the tool never does so itself).\n");
}

std::string Describe(const std::string& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(r.data());
  char line[400];
  switch (p[0]) {
    case kDocPageData: {
      PageNavigateData nav;
      PageScrollData scroll;
      if (ParsePageNavigateData(p + 12, r.size() - 12, &nav, nullptr))
        std::snprintf(line, sizeof line, "0x10 page data: navigate to %.300s", nav.url.c_str());
      else if (ParsePageScrollData(p + 12, r.size() - 12, &scroll, nullptr))
        std::snprintf(line, sizeof line, "0x10 page data: scroll to %d,%d", scroll.left, scroll.top);
      else
        std::snprintf(line, sizeof line, "0x10 page data (%zu bytes)", r.size());
      return line;
    }
    case kDocOpenDocument: {
      DocRecordView v;
      if (ReadDocRecord(p, r.size(), &v) != WebRecordStatus::Ok) return "0x11 (unreadable)";
      std::snprintf(line, sizeof line, "0x11 open document: kind %u, \"%s\", %s", v.kind,
                    DocRecordText(v.caption).c_str(), DocRecordText(v.url).c_str());
      return line;
    }
    case kDocClosePage: return "0x12 close page";
    case kDocActivatePage: return "0x13 activate page";
    case kDocCloseAll: return "0x14 close all pages";
    default: return "unknown record";
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::string shots;
  if (const int code = ParseShotArguments(argc, argv, Usage, shots); code >= 0) return code;
  if (!MakeShotFolder("doc_pair_demo", shots)) return 1;
  CStopSignal stop;
  PrepareWebEngineApplication();
  QApplication app(argc, argv);
  UiInitialize();
  fakefs::CFakeFileServer site;
  if (!site.Start()) {
    std::fprintf(stderr, "doc_pair_demo: cannot listen on 127.0.0.1\n");
    return 1;
  }
  fakefs::AddFakeWebSite(site);
  fakefs::AddFakeDocument(site);
  g_LoginInfo.meetingMode = 2;  // a chaired meeting: records are sent
  g_LoginInfo.serverAddress = "127.0.0.1";
  g_Settings.HttpServerPort = site.HttpPort();
  UseWebEngineBrowserViews();
  int status = 0;
  {
    CDocPair pair;
    if (!pair.Create(620, 460)) {
      std::fprintf(stderr, "doc_pair_demo: the frames cannot be made\n");
      return 1;
    }
    int step = 0;
    size_t printed = 0;
    auto shoot = [&](const char* name) {
      pair.Run(400);  // let both pages paint
      for (; printed < pair.SentByA().size(); ++printed)
        std::printf("  A sent %s\n", Describe(pair.SentByA()[printed]).c_str());
      ++step;
      std::printf("step %d: %s; A at %s, B at %s\n", step, name, CDocPair::Location(pair.A()).c_str(),
                  CDocPair::Location(pair.B()).c_str());
      if (shots.empty()) return;
      for (int i = 0; i < 2; ++i) {
        const std::string file = shots + "/" + std::to_string(step) + (i ? "_B_" : "_A_") + name + ".png";
        if (!pair.Shot(i ? pair.B() : pair.A()).save(QString::fromStdString(file))) {
          std::fprintf(stderr, "doc_pair_demo: cannot write %s\n", file.c_str());
          status = 1;
        }
      }
    };
    auto both = [&](const std::string& target) {
      if (!pair.RunUntil([&] { return CDocPair::Location(pair.A()) == target && CDocPair::Location(pair.B()) == target; },
                         kStepMs)) {
        std::fprintf(stderr, "doc_pair_demo: %s did not open on both\n", target.c_str());
        status = 1;
      }
    };
    auto script = [&](const char* js) {
      if (QWebEnginePage* page = WebEnginePageOf(CDocPair::ActiveBrowser(pair.A())))
        page->runJavaScript(QString::fromUtf8(js));
    };
    std::printf("the shared list names %s; this terminal's own server is 127.0.0.1, web port %u\n",
                fakefs::FakeDocumentListUrl().c_str(), site.HttpPort());
    pair.A().OpenDocument(101, fakefs::FakeDocumentListUrl().c_str(), "季度报告", "/doc/report", kDocKindServer);
    both(fakefs::FakeDocumentUrl(site));
    shoot("document");
    BrowserScroll scroll;
    pair.RunUntil([&] { return CDocPair::ActiveBrowser(pair.A())->GetScroll(&scroll) && scroll.height > 3000; }, kStepMs);
    script("window.scrollTo(0, 1200);");
    if (!pair.RunUntil([&] { return CDocPair::ActiveBrowser(pair.B())->GetScroll(&scroll) && scroll.top == 1200; },
                       kStepMs)) {
      std::fprintf(stderr, "doc_pair_demo: B did not scroll\n");
      status = 1;
    }
    shoot("scrolled");
    script("document.getElementById('next').click();");
    both(fakefs::FakeDocumentUrl(site, "page2.htm"));
    shoot("page2");
    const std::string link = fakefs::FakeSiteUrl(site, "/site/index.html");
    pair.A().OpenDocument(102, link.c_str(), "Fake site", "", kDocKindLink);
    both(link);
    shoot("link");
    if (shots.empty()) {
      std::printf("the windows stay open: Ctrl-C ends\n");
      while (!stop.Wait(0) && QApplication::topLevelWidgets().size() > 0) pair.Run(100);
    }
  }
  site.Stop();
  return status;
}
