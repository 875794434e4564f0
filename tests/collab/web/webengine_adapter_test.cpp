// The WebEngine adapter against the fake site: two frames in one process joined by a loop of
// their records (A with data control, B following), under a virtual X server. One program, its
// cases in sequence on one QApplication; each case on a tiny page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWidget>
#include <filesystem>

#include "fake_fileserver.h"
#include "fake_web_site.h"
#include "login_info.h"
#include "web_frame.h"
#include "web_log.h"
#include "web_pair.h"
#include "web_view.h"
#include "web_view_man_view.h"
#include "webengine_browser_view.h"
#include "scratch_folder.h"

namespace {

constexpr int kWaitMs = 20000;

// The site and the pair of frames are built once and shared by all cases, so posts and sent
// records pile up from case to case. A case therefore opens its own page first and looks at its
// own paths or at records from a noted index on.
fakefs::CFakeFileServer* g_site = nullptr;
CWebPair* g_pair = nullptr;
std::vector<std::string> g_logs;

std::string Url(const std::string& path) { return fakefs::FakeSiteUrl(*g_site, path); }

bool Logged(const std::string& part) {
  for (const auto& l : g_logs)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Runs a script in the active page of a frame.
void RunScript(CWebFrame& frame, const char* script) {
  // The script runs asynchronously, so this returns before its effect shows and callers wait with
  // RunUntil. A failed ASSERT leaves only this helper; the test that called it goes on.
  QWebEnginePage* page = WebEnginePageOf(CWebPair::ActiveBrowser(frame));
  ASSERT_NE(page, nullptr);
  page->runJavaScript(QString::fromUtf8(script));
}

// A opens the page and both terminals show it.
void OpenOnBoth(const std::string& path) {
  // Waits for B as well as A, because a script that ran on A before B had arrived could mix its
  // records with those of the page still opening.
  g_pair->Go(Url(path));
  const std::string url = Url(path);
  ASSERT_TRUE(g_pair->RunUntil([&] { return CWebPair::Location(g_pair->A()) == url && CWebPair::Location(g_pair->B()) == url; },
                               kWaitMs))
      << "A at " << CWebPair::Location(g_pair->A()) << ", B at " << CWebPair::Location(g_pair->B());
}

size_t PostsTo(const std::string& path) {
  size_t n = 0;
  // The comparison adds 1 for a post to exactly this path and 0 otherwise.
  for (const auto& p : g_site->HttpPosts()) n += p.path == path;
  return n;
}

TEST(WebEngineAdapter, FormPostReachesTheSiteFromBothWithTheSameBodyAndALaterLinkGoesAsUrl) {
  OpenOnBoth("/site/form.html");
  RunScript(g_pair->A(), "document.getElementById('send').click();");
  // The two posts come from A's own submit and from B repeating it from the record. Exactly two
  // are demanded further down, so a repeated submit would fail there.
  ASSERT_TRUE(g_pair->RunUntil([] { return PostsTo("/site/posted") >= 2; }, kWaitMs)) << PostsTo("/site/posted");
  std::vector<fakefs::CFakeFileServer::HttpPost> posts;
  for (const auto& p : g_site->HttpPosts())
    if (p.path == "/site/posted") posts.push_back(p);
  ASSERT_EQ(posts.size(), 2u);
  // In form encoding a space is + and an ampersand inside a value is %26. B must pass these bytes
  // on unchanged; encoding them again would alter the body.
  EXPECT_EQ(posts[0].body, "name=a+b%26c&n=42&go=1");
  EXPECT_EQ(posts[1].body, posts[0].body);
  EXPECT_EQ(posts[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(posts[1].contentType, posts[0].contentType);
  // B has to stand on the posted page before A follows the link, so that the two navigations are
  // checked one after the other.
  ASSERT_TRUE(g_pair->RunUntil([] { return CWebPair::Location(g_pair->B()) == Url("/site/posted"); }, kWaitMs));
  RunScript(g_pair->A(), "document.getElementById('next').click();");
  ASSERT_TRUE(g_pair->RunUntil([] { return CWebPair::Location(g_pair->B()) == Url("/site/next.html"); }, kWaitMs));
  // Still two: following the link sent neither terminal's form again.
  EXPECT_EQ(PostsTo("/site/posted"), 2u);
  PageNavigateData last;
  const std::string& record = g_pair->SentByA().back();
  ASSERT_TRUE(ParsePageNavigateData(reinterpret_cast<const uint8_t*>(record.data()) + 12, record.size() - 12, &last, nullptr));
  EXPECT_EQ(last.url, Url("/site/next.html"));
  EXPECT_TRUE(last.postData.empty());
}

TEST(WebEngineAdapter, PasswordFormGoesAsItsUrlOnly) {
  OpenOnBoth("/site/login.html");
  // Only records from this index on belong to this case; earlier cases have left theirs in the
  // same list.
  const size_t before = g_pair->SentByA().size();
  RunScript(g_pair->A(), "document.getElementById('send').click();");
  ASSERT_TRUE(g_pair->RunUntil([] { return CWebPair::Location(g_pair->B()) == Url("/site/session"); }, kWaitMs));
  // B reaches the same address, but by a plain request without a body, so the site sees just one
  // post.
  EXPECT_EQ(PostsTo("/site/session"), 1u) << "only A posted";
  for (size_t i = before; i < g_pair->SentByA().size(); ++i)
    EXPECT_EQ(g_pair->SentByA()[i].find("secret"), std::string::npos);
}

TEST(WebEngineAdapter, ScrollingATallPageOnAMovesB) {
  OpenOnBoth("/site/tall.html");
  RunScript(g_pair->A(), "window.scrollTo(0, 1500);");
  BrowserScroll b;
  // The position is asked from B's browser itself, so this covers the whole way from A's scroll
  // through the record to the page B shows.
  ASSERT_TRUE(g_pair->RunUntil(
      [&] { return CWebPair::ActiveBrowser(g_pair->B())->GetScroll(&b) && b.top == 1500; }, kWaitMs))
      << "B at " << b.top;
}

TEST(WebEngineAdapter, WindowOpenAfterAClickOpensASecondTabOnBoth) {
  OpenOnBoth("/site/popup.html");
  // A scripted window.open without a click is refused. The script runs when the page gets to it:
  // the click comes only after the refusal, or the script's window would take the click's place.
  g_logs.clear();
  RunScript(g_pair->A(), "window.open('/site/next.html');");
  ASSERT_TRUE(g_pair->RunUntil([] { return Logged("new window refused (no click before it)"); }, kWaitMs));
  EXPECT_EQ(g_pair->A().GetManView()->GetPageCount(), 1);
  // A real mouse event on the input widget is needed here. A click made by script would not pass
  // through the input handling that remembers a click.
  QWidget* input = WebEngineInputWidgetOf(CWebPair::ActiveBrowser(g_pair->A()));
  ASSERT_NE(input, nullptr);
  QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(40, 40));
  // A opens its page at once, but B follows only when the records arrive, so both counts are
  // awaited together.
  ASSERT_TRUE(g_pair->RunUntil(
      [] { return g_pair->A().GetManView()->GetPageCount() == 2 && g_pair->B().GetManView()->GetPageCount() == 2; },
      kWaitMs));
  ASSERT_TRUE(g_pair->RunUntil([] { return CWebPair::Location(g_pair->B()) == Url("/site/index.html"); }, kWaitMs))
      << CWebPair::Location(g_pair->B());
  EXPECT_EQ(g_pair->B().GetTabCtrl().GetCurSelId(), g_pair->A().GetTabCtrl().GetCurSelId());
}

TEST(WebEngineAdapter, BRefusesScriptAndFileUrlsAndCancelsADownload) {
  OpenOnBoth("/site/index.html");
  const uint32_t page = g_pair->B().GetTabCtrl().GetCurSelId();
  // Hands the record directly to B. A's own checks are thus left out, and what is refused here is
  // refused by the receiver.
  auto send = [&](const std::string& url) {
    PageNavigateData nav;
    nav.url = url;
    const std::string r = BuildWebPageDataRecord(page, BuildPageNavigateData(nav));
    g_pair->B().OnReceiveRecords(reinterpret_cast<const uint8_t*>(r.data()), r.size());
  };
  g_logs.clear();
  send("javascript:document.title='owned'");
  send("file:///etc/passwd");
  // A refusal shows no event to wait for. The pause gives a navigation that had wrongly started
  // time to change the location.
  g_pair->Run(300);
  EXPECT_EQ(CWebPair::Location(g_pair->B()), Url("/site/index.html"));
  EXPECT_TRUE(Logged("javascript:document.title"));
  EXPECT_TRUE(Logged("file:///etc/passwd"));
  // The address itself is acceptable, so B starts to load it. It is stopped only when the browser
  // turns the answer into a download.
  send(Url("/site/download.bin"));
  ASSERT_TRUE(g_pair->RunUntil([] { return Logged("download of"); }, kWaitMs));
  EXPECT_TRUE(Logged("cancelled"));
}

// Sets up what all cases share, in order of need: the site before the addresses, then the log, the
// mode and the browser views before the frames that use them.
class SiteEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_site = new fakefs::CFakeFileServer;
    ASSERT_TRUE(g_site->Start());
    fakefs::AddFakeWebSite(*g_site);
    WebFrameLog().SetSink([](const std::string& line) {
      g_logs.push_back(line);
      fprintf(stderr, "WebFrame: %s\n", line.c_str());
    });
    g_LoginInfo.meetingMode = 2;
    UseWebEngineBrowserViews();
    g_pair = new CWebPair;
    ASSERT_TRUE(g_pair->Create(560, 420));
  }
  void TearDown() override {
    // The frames go before the site. Events they leave behind are handled while the server still
    // exists, and the pointers are cleared so that no later use finds a deleted object.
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
  // The last argument 0 keeps flags that are already set in the environment.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  // Declared before the block with the application, so the folder outlives everything that may
  // still write to it on closing.
  CScratchFolder home{"webengine_adapter"};
  if (home.Dir().empty()) return 2;
  setenv("CONFDESK_HOME", home.Dir().c_str(), 1);
  int status;
  {
    // Must come before the QApplication, since Qt WebEngine needs its preparation done before the
    // application object exists.
    PrepareWebEngineApplication();
    QApplication app(argc, argv);
    UiInitialize();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SiteEnvironment);
    // The environment registered above is owned by GoogleTest and its SetUp runs inside this call,
    // when the application already exists. The status is kept outside the block so that the
    // application is destroyed before main returns it.
    status = RUN_ALL_TESTS();
  }
  return status;
}
