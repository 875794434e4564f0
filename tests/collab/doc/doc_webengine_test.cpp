// The document pages end to end on Qt WebEngine: two document frames in one process joined by a
// loop of their records (A with data control, B following), the converted document served by the
// fake file server's HTTP side on its free port, and "HttpServerPort" set to that port. The
// shared list names the document on another host; each terminal loads it from its own server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QWebEnginePage>
#include <filesystem>

#include "doc_pair.h"
#include "fake_doc_site.h"
#include "fake_fileserver.h"
#include "fake_web_site.h"
#include "login_info.h"
#include "terminal_config.h"
#include "web_log.h"
#include "webengine_browser_view.h"
#include "scratch_folder.h"

namespace {

constexpr int kWaitMs = 20000;

fakefs::CFakeFileServer* g_site = nullptr;
CDocPair* g_pair = nullptr;

void RunScript(CWebShareFrame& frame, const char* script) {
  QWebEnginePage* page = WebEnginePageOf(CDocPair::ActiveBrowser(frame));
  ASSERT_NE(page, nullptr);
  page->runJavaScript(QString::fromUtf8(script));
}

bool BothAt(const std::string& url) {
  return CDocPair::Location(g_pair->A()) == url && CDocPair::Location(g_pair->B()) == url;
}

// The navigations A sent from the record at `from` on.
std::vector<std::string> SentNavigations(size_t from) {
  std::vector<std::string> urls;
  const auto& sent = g_pair->SentByA();
  for (size_t i = from; i < sent.size(); ++i) {
    const auto* r = reinterpret_cast<const uint8_t*>(sent[i].data());
    PageNavigateData nav;
    if (r[0] == kDocPageData && ParsePageNavigateData(r + 12, sent[i].size() - 12, &nav, nullptr)) urls.push_back(nav.url);
  }
  return urls;
}

// The records A sent from `from` on, as their codes and sizes.
std::string Codes(size_t from) {
  std::string out;
  for (size_t i = from; i < g_pair->SentByA().size(); ++i)
    out += std::to_string(static_cast<uint8_t>(g_pair->SentByA()[i][0])) + "/" +
           std::to_string(g_pair->SentByA()[i].size()) + " ";
  return out;
}

TEST(DocWebEngine, KindOneDocumentLoadsFromTheOwnServerAndBFollowsItsScrollAndLinks) {
  const size_t before = g_pair->SentByA().size();
  g_pair->A().OpenDocument(101, fakefs::FakeDocumentListUrl().c_str(), "季度报告", "/doc/report", kDocKindServer);
  const std::string index = fakefs::FakeDocumentUrl(*g_site);
  ASSERT_TRUE(g_pair->RunUntil([&] { return BothAt(index); }, kWaitMs))
      << "A at " << CDocPair::Location(g_pair->A()) << ", B at " << CDocPair::Location(g_pair->B());
  EXPECT_EQ(g_pair->B().GetTabCtrl().GetItemText(0), CString("季度报告"));
  EXPECT_EQ(g_pair->B().GetTabCtrl().GetCurSelId(), g_pair->A().GetTabCtrl().GetCurSelId());
  // The page is laid out (its tall contents known) before it is scrolled.
  BrowserScroll a;
  ASSERT_TRUE(g_pair->RunUntil(
      [&] { return CDocPair::ActiveBrowser(g_pair->A())->GetScroll(&a) && a.height > 3000; }, kWaitMs));
  RunScript(g_pair->A(), "window.scrollTo(0, 1500);");
  BrowserScroll b;
  ASSERT_TRUE(g_pair->RunUntil([&] { return CDocPair::ActiveBrowser(g_pair->B())->GetScroll(&b) && b.top == 1500; },
                               kWaitMs))
      << "B at " << b.top << "; A sent " << Codes(before);
  RunScript(g_pair->A(), "document.getElementById('next').click();");
  const std::string page2 = fakefs::FakeDocumentUrl(*g_site, "page2.htm");
  ASSERT_TRUE(g_pair->RunUntil([&] { return BothAt(page2); }, kWaitMs)) << "B at " << CDocPair::Location(g_pair->B());
  // The document's own load was not sent; the link was, once.
  EXPECT_EQ(SentNavigations(before), std::vector<std::string>{page2});
}

TEST(DocWebEngine, ALinkOpensUnchangedOnBothAfterTheDocumentPagesClose) {
  const size_t before = g_pair->SentByA().size();
  const std::string link = fakefs::FakeSiteUrl(*g_site, "/site/index.html");
  g_pair->A().OpenDocument(102, link.c_str(), link.c_str(), "", kDocKindLink);
  ASSERT_TRUE(g_pair->RunUntil([&] { return BothAt(link); }, kWaitMs)) << "B at " << CDocPair::Location(g_pair->B());
  ASSERT_LT(before, g_pair->SentByA().size());
  EXPECT_EQ(static_cast<uint8_t>(g_pair->SentByA()[before][0]), kDocCloseAll);
  EXPECT_EQ(g_pair->B().GetManView()->GetPageCount(), 1);
  EXPECT_TRUE(SentNavigations(before).empty());
}

class SiteEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_site = new fakefs::CFakeFileServer;
    ASSERT_TRUE(g_site->Start());
    fakefs::AddFakeWebSite(*g_site);
    fakefs::AddFakeDocument(*g_site);
    g_LoginInfo.meetingMode = 2;
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_Settings.HttpServerPort = g_site->HttpPort();
    UseWebEngineBrowserViews();
    g_pair = new CDocPair;
    ASSERT_TRUE(g_pair->Create(560, 420));
  }
  void TearDown() override {
    delete g_pair;
    g_pair = nullptr;
    QApplication::processEvents();
    g_site->Stop();
    delete g_site;
    g_site = nullptr;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Chromium will not start its sandbox as root; only then, and only for this test, it goes.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  CScratchFolder home{"doc_webengine"};
  if (home.Dir().empty()) return 2;
  setenv("CONFDESK_HOME", home.Dir().c_str(), 1);
  int status;
  {
    PrepareWebEngineApplication();
    QApplication app(argc, argv);
    UiInitialize();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SiteEnvironment);
    status = RUN_ALL_TESTS();
  }
  return status;
}
