// The document frame's logic on fake browser views: what it sends when a document is opened and
// browsed, what it applies of received records, the kind-1 address rewrite, and its data-control
// gate. Two frames joined by a loop of their records stand for the controlling terminal (A) and
// a member's (B).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "fake_browser_view.h"
#include "generated_skins.h"
#include "command_codes.h"
#include "login_info.h"
#include "member_table.h"
#include "server_dispatcher.h"
#include "terminal_config.h"
#include "ui_test_env.h"
#include "web_log.h"
#include "web_share_frame.h"
#include "web_share_view.h"
#include "web_share_view_man_view.h"

namespace {

// Runs document frames on fake browser views, so that the records a frame sends and the addresses
// it asks a browser to load can be compared exactly, with no network. A Terminal gathers its
// frame's outgoing records in `sent`, and DeliverTo feeds them to another frame's OnReceiveRecords
// and empties the list. The tests play the browser's part through Start, Post and direct changes
// to the fake's scroll. Frames read the globals g_LoginInfo and g_Settings, so a test sets the
// mode and port it needs before it opens a document.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct Terminal {
  uitest::CSpyWnd top;
  std::unique_ptr<CWebShareFrame> frame;
  std::vector<std::string> sent;

  explicit Terminal(int x) {
    top.CreateTop(CRect(x, 0, x + 640, 480));
    frame = std::make_unique<CWebShareFrame>();
    // The unique_ptr owns the frame, so destroying its window must not delete the object as well.
    frame->m_bAutoDelete = FALSE;
    // The sender copies the bytes of each record and reports success. It captures this Terminal's
    // address, so a Terminal has to stay where it was built.
    frame->SetRecordSender([this](const void* data, DWORD n) {
      sent.emplace_back(static_cast<const char*>(data), n);
      return TRUE;
    });
    EXPECT_TRUE(frame->CreateFrame(&top, CRect(0, 0, 640, 480)));
  }
  // Teardown runs from the inside out: the frame's window goes while its object still exists, and
  // the parent window goes last.
  ~Terminal() {
    frame->DestroyWindow();
    frame.reset();
    top.DestroyWindow();
  }
  CWebShareViewManView& Pages() { return *frame->GetManView(); }
  // The unchecked cast holds because the fixture installs the fake's factory before a Terminal
  // exists. A null view gives null, so callers can assert on the result.
  static CFakeBrowserView* Fake(CSharedPageView* v) { return v ? static_cast<CFakeBrowserView*>(v->Browser()) : nullptr; }
  CFakeBrowserView* Active() { return Fake(Pages().GetActiveView()); }
  // The first byte of a record is its code, which is enough to check what was sent and in which
  // order.
  std::vector<uint8_t> Codes() const {
    std::vector<uint8_t> codes;
    for (const auto& r : sent) codes.push_back(static_cast<uint8_t>(r[0]));
    return codes;
  }
  // The records this terminal sent, applied by the other one; cleared.
  void DeliverTo(Terminal& other) {
    // Records go over one by one, and each must be consumed whole: a smaller return value would
    // mean the receiver stopped on it.
    for (const auto& r : sent) EXPECT_EQ(other.frame->OnReceiveRecords(U(r), r.size()), r.size());
    sent.clear();
  }
  // Passes a whole block in one call and returns the number of bytes the frame consumed, which may
  // be less than the block's size.
  size_t Receive(const std::string& block) { return frame->OnReceiveRecords(U(block), block.size()); }
  // Sends the frame the notification its tab control would send, and returns the frame's answer;
  // -1 stands for a refusal in these tests.
  LRESULT TabNotify(UINT code) {
    NMHDR header;
    header.hwndFrom = frame->GetTabCtrl().GetSafeHwnd();
    header.idFrom = IDC_DOC_TABS;
    header.code = code;
    return frame->SendMessage(WM_NOTIFY, IDC_DOC_TABS, reinterpret_cast<LPARAM>(&header));
  }
};

// What a browser reports when a navigation starts (and completes).
void Start(CFakeBrowserView* view, const std::string& url) {
  BrowserNavigation n;
  n.url = url;
  // The event is raised while `location` still holds the previous address; the fake arrives at the
  // new one afterwards.
  view->events->OnNavigateStart(n);
  view->location = url;
}

// The payload follows a 12-byte header: code and padding, page id at offset 4, payload length at
// offset 8. A failed check does not end the test here, so the caller still gets a structure,
// possibly with default values.
PageNavigateData NavigationIn(const std::string& record) {
  PageNavigateData nav;
  EXPECT_EQ(static_cast<uint8_t>(record[0]), kDocPageData);
  EXPECT_TRUE(ParsePageNavigateData(U(record) + 12, record.size() - 12, &nav, nullptr));
  return nav;
}

class DocFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Being static, the skin folder is generated once per process and shared by the tests that
    // follow.
    static const std::string skins = uitest::MakeGeneratedSkinFolder("doc_frame");
    (void)skins;
    // Must come before the first Terminal, whose pages take their browsers from this factory.
    SetBrowserViewFactory(CFakeBrowserView::Factory());
    // Mode 2 is the chaired mode, in which a frame may send; a test for the other case sets 0
    // itself.
    g_LoginInfo.meetingMode = 2;
    g_LoginInfo.serverAddress = "127.0.0.1";
    g_Settings.HttpServerPort = 80;
    // The previous sink is kept so that TearDown can put it back; the lambda points into this
    // fixture and must not outlive it.
    oldSink = DocFrameLog().SetSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override {
    DocFrameLog().SetSink(oldSink);
    SetBrowserViewFactory(nullptr);
    g_LoginInfo.meetingMode = 0;
    g_Settings.HttpServerPort = 80;
  }
  // Matches any part of a line, so tests need not repeat the full wording of a log message.
  bool Logged(const std::string& part) const {
    for (const auto& l : logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> logs;
  CLogWriter::LineSink oldSink;
};

TEST_F(DocFrameTest, OpenDocumentSendsOpenAndActivateAndLoadsFromTheOwnServer) {
  Terminal a(0);
  a.frame->EnableControl(TRUE);
  a.frame->OpenDocument(41, "http://10.1.1.1/doc/a.htm", "季度报告", "/doc", kDocKindServer);
  ASSERT_EQ(a.Codes(), (std::vector<uint8_t>{kDocOpenDocument, kDocActivatePage}));
  const uint32_t id = a.frame->GetTabCtrl().GetCurSelId();
  // The caption travels as CP936 bytes, two for each of these four characters. The URL goes out as
  // it was given, with the original host, because every receiver puts in its own server.
  EXPECT_EQ(a.sent[0], BuildDocOpenRecord(id, 1, "\xbc\xbe\xb6\xc8\xb1\xa8\xb8\xe6", "http://10.1.1.1/doc/a.htm", "/doc"));
  EXPECT_EQ(a.sent[1], BuildDocPageIdRecord(kDocActivatePage, id));
  EXPECT_EQ(a.frame->GetTabCtrl().GetItemText(0), CString("季度报告"));
  ASSERT_NE(a.Active(), nullptr);
  ASSERT_EQ(a.Active()->navigations.size(), 1u);
  EXPECT_EQ(a.Active()->navigations[0].url, "http://127.0.0.1/doc/a.htm");
  // The document id 41 is kept with the view and is separate from the page id that the records
  // carry.
  EXPECT_EQ(a.Pages().GetActiveView()->GetDocumentId(), 41u);
}

TEST_F(DocFrameTest, OpenDocumentActivatesAnOpenOneOnlyWithControlAndReplacesAnother) {
  Terminal a(0);
  // A missing text does nothing at all.
  a.frame->EnableControl(TRUE);
  a.frame->OpenDocument(1, nullptr, "c", "p", 1);
  a.frame->OpenDocument(1, "http://h/a", nullptr, "p", 1);
  a.frame->OpenDocument(1, "http://h/a", "c", nullptr, 1);
  EXPECT_TRUE(a.sent.empty());
  EXPECT_EQ(a.Pages().GetPageCount(), 0);
  a.frame->OpenDocument(1, "http://h/one.htm", "one", "p", 1);
  const uint32_t first = a.frame->GetTabCtrl().GetCurSelId();
  // The same document again: only activated, and only with data control.
  a.sent.clear();
  a.frame->OpenDocument(1, "http://h/one.htm", "one", "p", 1);
  EXPECT_EQ(a.sent, (std::vector<std::string>{BuildDocPageIdRecord(kDocActivatePage, first)}));
  // Still one navigation: activating an open document does not load it again.
  EXPECT_EQ(a.Active()->navigations.size(), 1u);
  a.frame->EnableControl(FALSE);
  a.sent.clear();
  a.frame->OpenDocument(1, "http://h/one.htm", "one", "p", 1);
  EXPECT_TRUE(a.sent.empty());
  a.frame->EnableControl(TRUE);
  // Another document closes every page first.
  a.frame->OpenDocument(2, "http://example.org/two", "two", "", kDocKindLink);
  // Close-all comes first, so members drop the old page before they are told of the new one.
  EXPECT_EQ(a.Codes(), (std::vector<uint8_t>{kDocCloseAll, kDocOpenDocument, kDocActivatePage}));
  EXPECT_EQ(a.Pages().GetPageCount(), 1);
  // The new page has an id of its own; the old id no longer finds anything.
  EXPECT_EQ(a.Pages().FindPage(first), nullptr);
  EXPECT_EQ(a.frame->GetTabCtrl().GetItemCount(), 1);
  EXPECT_EQ(a.Active()->navigations.back().url, "http://example.org/two");
  // An empty URL, once the open check passed, opens nothing.
  a.sent.clear();
  a.frame->OpenDocument(3, "", "three", "p", 1);
  EXPECT_TRUE(a.sent.empty());
  // The page of document 2 is still there, so a call that opens nothing does not close the earlier
  // document either.
  EXPECT_EQ(a.Pages().GetPageCount(), 1);
}

TEST_F(DocFrameTest, KindOneAddressesTakeTheOwnServerWithItsWebPort) {
  const struct {
    WORD port;
    uint8_t kind;
    const char* url;
    const char* opened;  // "" nothing opened
  } cases[] = {
      {80, 1, "http://10.1.1.1/a/b.htm", "http://127.0.0.1/a/b.htm"},
      {8080, 1, "http://10.1.1.1/a/b.htm", "http://127.0.0.1:8080/a/b.htm"},
      {80, 1, "http://10.1.1.1:81/a", "http://127.0.0.1/a"},
      {80, 1, "10.1.1.1/a", ""},
      {80, 1, "://10.1.1.1/a", ""},
      {80, 1, "http://10.1.1.1", ""},
      {80, 2, "http://10.1.1.1:81/a", "http://10.1.1.1:81/a"},
      {80, 2, "file:///etc/passwd", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " port " + std::to_string(c.port));
    // The port is set before the frames exist, and a fresh pair per row keeps pages and pooled
    // views of one case out of the next.
    g_Settings.HttpServerPort = c.port;
    Terminal a(0), b(700);
    a.frame->EnableControl(TRUE);
    a.frame->OpenDocument(5, c.url, "doc", "p", c.kind);
    a.DeliverTo(b);
    for (Terminal* t : {&a, &b}) {
      // The page exists on both sides even where the address cannot be used; it is just never
      // navigated.
      ASSERT_EQ(t->Pages().GetPageCount(), 1);
      const auto& navs = t->Fake(t->Pages().GetPage(0))->navigations;
      if (*c.opened) {
        ASSERT_EQ(navs.size(), 1u);
        EXPECT_EQ(navs[0].url, c.opened);
      } else {
        EXPECT_TRUE(navs.empty());
      }
    }
  }
}

TEST_F(DocFrameTest, FirstNavigationOfANewOrResetViewIsNotSentAndEveryLaterStartIs) {
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.frame->OpenDocument(1, "http://10.1.1.1/d/1.htm", "one", "p", 1);
  CFakeBrowserView* view = a.Active();
  // Drops the open and activate records, so that B, which receives the list later, never learns of
  // this first page.
  a.sent.clear();
  Start(view, "http://127.0.0.1/d/1.htm");  // the document's own load
  EXPECT_TRUE(a.sent.empty());
  Start(view, "http://127.0.0.1/d/2.htm");
  Start(view, "http://127.0.0.1/d/2.htm");  // every start, the same URL too
  ASSERT_EQ(a.sent.size(), 2u);
  EXPECT_EQ(NavigationIn(a.sent[0]).url, "http://127.0.0.1/d/2.htm");
  // Offset 4 holds the page id, little-endian; it ties the navigation to the tab it happened in.
  EXPECT_EQ(GetU32(U(a.sent[0]) + 4), a.frame->GetTabCtrl().GetCurSelId());
  // Another document reuses the pooled view: the reset's blank load and the document's own load
  // are not sent, the link after them is.
  a.frame->OpenDocument(2, "http://10.1.1.1/d/other.htm", "other", "p", 1);
  // The same pointer shows that the view came back from the pool. That is why its count of unsent
  // starts has to begin anew: a reused view has one more start to swallow, the blank page.
  ASSERT_EQ(a.Active(), view);
  EXPECT_EQ(a.Codes().back(), kDocActivatePage);
  // The list was not cleared, so it still holds the two navigations of the first page in front of
  // the new document's records.
  const size_t opened = a.sent.size();
  Start(view, "about:blank");
  Start(view, "http://127.0.0.1/d/other.htm");
  EXPECT_EQ(a.sent.size(), opened);
  Start(view, "http://127.0.0.1/d/other2.htm");
  ASSERT_EQ(a.sent.size(), opened + 1);
  // B, opened from the record, follows with the rewritten address and sends nothing itself.
  a.DeliverTo(b);
  ASSERT_NE(b.Active(), nullptr);
  const auto& navs = b.Active()->navigations;
  // The two navigations for the first page name an id B does not know and leave no trace. What
  // remains is the load from the open record and the one link after it.
  ASSERT_EQ(navs.size(), 2u);
  EXPECT_EQ(navs[0].url, "http://127.0.0.1/d/other.htm");
  EXPECT_EQ(navs[1].url, "http://127.0.0.1/d/other2.htm");
  Start(b.Active(), "http://127.0.0.1/d/other.htm");
  // A frame with control would send this second start. B has none, which keeps the two terminals
  // from echoing each other's navigations.
  Start(b.Active(), "http://127.0.0.1/d/other2.htm");
  EXPECT_TRUE(b.sent.empty());
}

TEST_F(DocFrameTest, OutsideChairedModeNothingIsSentWhileReceivedRecordsApply) {
  g_LoginInfo.meetingMode = 0;
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.frame->OpenDocument(1, "http://10.1.1.1/d/1.htm", "one", "p", 1);
  Start(a.Active(), "http://127.0.0.1/d/1.htm");
  Start(a.Active(), "http://127.0.0.1/d/2.htm");
  a.Active()->scroll.top = 300;
  uitest::Advance(100);
  EXPECT_TRUE(a.sent.empty());
  // A does have control here, so the 0 comes from the mode alone.
  EXPECT_EQ(a.frame->SendPageData(1, U(std::string("x")), 1), 0);
  EXPECT_EQ(a.frame->SendOpenDocument(1, "http://h/", "c", "p", 1), 0);
  const std::string block = BuildDocOpenRecord(5, 2, "five", "http://example.org/5", "p") +
                            BuildDocPageIdRecord(kDocActivatePage, 5) +
                            BuildDocPageDataRecord(5, BuildPageScrollData({0, 700, 0, 0}));
  EXPECT_EQ(b.Receive(block), block.size());
  // The activate record has to stand between the open and the scroll for B.Active() to be this
  // page; received records apply in the order of the block.
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), 5u);
  EXPECT_EQ(b.Active()->navigations.at(0).url, "http://example.org/5");
  EXPECT_EQ(b.Active()->scroll.top, 700);
  // Chaired but without control: page data and open-document answer 1 and send nothing.
  g_LoginInfo.meetingMode = 2;
  EXPECT_EQ(b.frame->SendPageData(5, U(std::string("x")), 1), 1);
  EXPECT_EQ(b.frame->SendOpenDocument(5, "http://h/", "c", "p", 1), 1);
  EXPECT_TRUE(b.sent.empty());
}

// A text that is too long costs just that field, not the record: the page is still added and the
// walk goes on. With a caption of 260 bytes the tab is blank but the page loads; with a URL of 260
// bytes the tab is named but nothing loads.
TEST_F(DocFrameTest, ReceivedTextsOutsideOneTo259BytesAreReadAsEmpty) {
  Terminal b(0);
  std::string block = BuildDocOpenRecord(1, 2, std::string(260, 'c'), "http://example.org/a", "p") +
                      BuildDocOpenRecord(2, 2, "two", std::string(260, 'u'), "p") +
                      BuildDocOpenRecord(3, 2, "\xce\xc4\xb5\xb5\xff", "http://example.org/3", "");
  EXPECT_EQ(b.Receive(block), block.size());
  ASSERT_EQ(b.Pages().GetPageCount(), 3);
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemText(0), CString(""));
  EXPECT_EQ(b.Fake(b.Pages().FindPage(1))->navigations.at(0).url, "http://example.org/a");
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemText(1), CString("two"));
  EXPECT_TRUE(b.Fake(b.Pages().FindPage(2))->navigations.empty());
  // The four leading bytes decode to two characters, and the lone 0xFF at the end becomes a
  // question mark instead of spoiling the whole caption.
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemText(2), CString("文档?"));
  EXPECT_TRUE(b.Pages().GetActiveView() == nullptr) << "a received page is not activated";
}

TEST_F(DocFrameTest, ReceivedNavigationsAreCheckedAndKindOneIsRewritten) {
  g_Settings.HttpServerPort = 8080;
  Terminal b(0);
  std::string block = BuildDocOpenRecord(8, 1, "doc", "http://10.1.1.1/d/1.htm", "p") +
                      BuildDocOpenRecord(8, 1, "again", "http://10.1.1.1/d/x.htm", "p");
  EXPECT_EQ(b.Receive(block), block.size());
  // The second open record is consumed but changes nothing, so the first caption and address
  // stand.
  EXPECT_EQ(b.Pages().GetPageCount(), 1) << "a repeated id";
  EXPECT_TRUE(Logged("open already"));
  CFakeBrowserView* view = b.Fake(b.Pages().FindPage(8));
  // Forgets the load from the open record, so that the list holds just what the following records
  // cause.
  view->navigations.clear();
  auto navigate = [&](const std::string& url, const std::string& frame = "", const std::string& headers = "") {
    PageNavigateData nav;
    nav.flags = 0x40;
    nav.url = url;
    nav.frame = frame;
    nav.headers = headers;
    // Post data goes along when a case passes headers; the other cases are plain navigations.
    nav.postData = headers.empty() ? "" : "a=1";
    const std::string r = BuildDocPageDataRecord(8, BuildPageNavigateData(nav));
    EXPECT_EQ(b.Receive(r), r.size());
  };
  navigate("javascript://x/alert(1)");  // rewritten, its scheme kept, and refused
  navigate("http://10.1.1.1/d/framed.htm", "main");
  navigate("http://10.1.1.1");
  // Three refusals for three reasons: the scheme, a named target frame, and an address with no
  // path after its host.
  EXPECT_TRUE(view->navigations.empty());
  EXPECT_TRUE(Logged("javascript://127.0.0.1:8080/alert(1)"));
  EXPECT_TRUE(Logged("frame \"main\""));
  EXPECT_TRUE(Logged("names no host and path"));
  navigate("http://10.1.1.1/d/post", "", "Cookie: s=1\r\nContent-Type: application/x-www-form-urlencoded\r\n");
  ASSERT_EQ(view->navigations.size(), 1u);
  EXPECT_EQ(view->navigations[0].url, "http://127.0.0.1:8080/d/post");
  // Of the received headers just Content-Type gets through to the browser; the Cookie line is
  // dropped.
  EXPECT_EQ(view->navigations[0].headers, "Content-Type: application/x-www-form-urlencoded\r\n");
  EXPECT_EQ(view->navigations[0].postData, "a=1");
  EXPECT_EQ(view->navigations[0].flags, 0u) << "received flags are not used";
}

TEST_F(DocFrameTest, UnknownIdsAreConsumedAndPartialOrUnknownRecordsStop) {
  Terminal b(0);
  std::string r = BuildDocOpenRecord(1, 2, "one", "http://example.org/1", "p");
  ASSERT_EQ(b.Receive(r), r.size());
  // Two records back to back, then a partial one: the bytes before it are counted.
  r = BuildDocPageDataRecord(99, BuildPageScrollData({})) + BuildDocPageIdRecord(kDocActivatePage, 99) +
      BuildDocPageIdRecord(kDocClosePage, 1).substr(0, 6);
  // The scroll record takes 12 + 20 = 32 bytes and the activate record 8. Both name the unknown
  // page 99 and are passed over; the 6 bytes left are short of a full 8-byte close record, so page
  // 1 stays open.
  EXPECT_EQ(b.Receive(r), 32u + 8u);
  EXPECT_EQ(b.Pages().GetPageCount(), 1);
  // 0 means that no tab is selected: page 1 was opened but not activated, and 99 does not exist.
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), 0u);
  // A record for another pane stops the walk where it starts.
  r = BuildDocPageIdRecord(kDocActivatePage, 1) + BuildWebPageIdRecord(kWebActivatePage, 1);
  EXPECT_EQ(b.Receive(r), 8u);
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), 1u);
  EXPECT_TRUE(Logged("record code 0x23 unknown"));
  // The same foreign record alone, through the span overload: nothing is consumed.
  EXPECT_EQ(b.frame->OnReceiveRecords(std::span<const BYTE>(U(r) + 8, 8)), 0u);
  // Close and close-all.
  r = BuildDocPageIdRecord(kDocClosePage, 1) + BuildDocCloseAllRecord();
  // 8 bytes for the close and 1 for the close-all, which is accepted although no page is left by
  // then.
  EXPECT_EQ(b.Receive(r), 9u);
  EXPECT_EQ(b.Pages().GetPageCount(), 0);
  // A closed page's view is kept in the pool for the next document.
  EXPECT_EQ(b.Pages().GetPoolCount(), 1);
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemCount(), 0);
}

TEST_F(DocFrameTest, AtMostSixteenPagesAreOpen) {
  Terminal b(0);
  std::string block;
  // One more than fits. The last record is refused but still counts as consumed, so a full frame
  // does not hold up the records behind it.
  for (uint32_t id = 1; id <= 17; ++id) block += BuildDocOpenRecord(id, 2, "p", "http://example.org/", "");
  EXPECT_EQ(b.Receive(block), block.size());
  EXPECT_EQ(b.Pages().GetPageCount(), kMaxDocPages);
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemCount(), kMaxDocPages);
  EXPECT_EQ(b.Pages().FindPage(17), nullptr);
  EXPECT_TRUE(Logged("refused"));
}

TEST_F(DocFrameTest, PasswordFormsGoAsUrlOnlyAndOversizedRecordsAreNotSent) {
  Terminal a(0);
  a.frame->EnableControl(TRUE);
  a.frame->OpenDocument(1, "http://10.1.1.1/d/form.htm", "form", "p", 1);
  CFakeBrowserView* view = a.Active();
  // Uses up the document's own load, the one start that is not sent; without it the first Post
  // would go missing.
  Start(view, "http://127.0.0.1/d/form.htm");
  a.sent.clear();
  // The last argument marks a form with a password field.
  view->Post("http://127.0.0.1/d/login", "user=u&pw=secret", true);
  view->Post("http://127.0.0.1/d/posted", "name=a+b");
  ASSERT_EQ(a.sent.size(), 2u);
  PageNavigateData nav = NavigationIn(a.sent[0]);
  EXPECT_EQ(nav.url, "http://127.0.0.1/d/login");
  // The members' pages still move to the address, but the form's contents never leave the
  // terminal.
  EXPECT_TRUE(nav.postData.empty());
  EXPECT_EQ(nav.flags, 0u);
  EXPECT_EQ(a.sent[0].find("secret"), std::string::npos);
  nav = NavigationIn(a.sent[1]);
  EXPECT_EQ(nav.postData, "name=a+b");
  // 0x40 goes with a navigation that carries post data; the password form above was sent with 0.
  EXPECT_EQ(nav.flags, 0x40u);
  EXPECT_EQ(nav.headers, "Content-Type: application/x-www-form-urlencoded\r\n");
  a.sent.clear();
  view->Post("http://127.0.0.1/d/upload", std::string(40000, 'x'));
  // A body of 40000 bytes makes the record too large, and then the navigation is dropped whole
  // rather than sent without its data.
  EXPECT_TRUE(a.sent.empty());
  EXPECT_TRUE(Logged("does not fit"));
}

TEST_F(DocFrameTest, WithoutDataControlTabsRefuseInputIsSwallowedAndNewWindowsAreRefused) {
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.frame->OpenDocument(1, "http://10.1.1.1/d/1.htm", "one", "p", 1);
  a.DeliverTo(b);
  // The refusal covers closing a tab as well as both steps of changing the selection, so a member
  // cannot drift away from the shared page.
  for (UINT code : {ZQTCN_CLOSE, TCN_SELCHANGING, TCN_SELCHANGE}) EXPECT_EQ(b.TabNotify(code), -1);
  EXPECT_EQ(b.Pages().GetPageCount(), 1);
  CSharedPageView* mine = a.Pages().GetActiveView();
  CSharedPageView* theirs = b.Pages().GetPage(0);
  // Left button and keys depend on data control; the right button is swallowed either way.
  const struct {
    BrowserInput input;
    bool swallowedWithout, swallowedWith;
  } inputs[] = {
      {BrowserInput::LeftDown, true, false},  {BrowserInput::LeftUp, true, false},
      {BrowserInput::LeftDouble, true, false}, {BrowserInput::Key, true, false},
      {BrowserInput::RightDown, true, true},  {BrowserInput::RightUp, true, true},
      {BrowserInput::RightDouble, true, true},
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(static_cast<int>(in.input));
    EXPECT_EQ(theirs->OnInput(in.input), in.swallowedWithout);
    EXPECT_EQ(mine->OnInput(in.input), in.swallowedWith);
  }
  // A window the page wants to open is refused even after a click with control.
  EXPECT_EQ(mine->OnNewWindow(), nullptr);
  EXPECT_EQ(a.Pages().GetPageCount(), 1);
  // With control the close button closes the page everywhere.
  a.frame->GetTabCtrl().SendMessage(WM_COMMAND, ZQTabCtrl::kCloseButton, 0);
  // DeliverTo emptied the list after the open, so the close record stands alone. A's own tab
  // closes without waiting for an answer.
  EXPECT_EQ(a.Codes(), (std::vector<uint8_t>{kDocClosePage}));
  a.DeliverTo(b);
  EXPECT_EQ(b.Pages().GetPageCount(), 0);
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemCount(), 0);
}

TEST_F(DocFrameTest, ScrollChangesAreSentOnTheTimerAndMoveTheMembersPage) {
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.frame->OpenDocument(1, "http://10.1.1.1/d/tall.htm", "tall", "p", 1);
  a.DeliverTo(b);
  // Left, top, width and height; just the top, 640, is followed further down.
  a.Active()->scroll = {0, 640, 800, 4000};
  uitest::Advance(100);
  uitest::Advance(100);
  // One record for two steps of the clock: a position that has been sent is not sent again while
  // the page stays put.
  ASSERT_EQ(a.sent.size(), 1u);
  PageScrollData s;
  ASSERT_TRUE(ParsePageScrollData(U(a.sent[0]) + 12, a.sent[0].size() - 12, &s, nullptr));
  EXPECT_EQ(s.top, 640);
  a.DeliverTo(b);
  EXPECT_EQ(b.Fake(b.Pages().GetPage(0))->scroll.top, 640);
}

// The dispatcher hands the frame the 0x1_ blocks of the broadcast data and the own data control.
TEST_F(DocFrameTest, DispatcherRoutesDocumentBlocksAndDataControlHere) {
  Terminal b(0);
  // The dispatcher works on these local objects; the frame goes on reading the globals set by the
  // fixture.
  LoginInfo login;
  login.ownUserId = 1;
  login.meetingMode = 2;
  CMemberTable members(login);
  members.AddMember(1, "me", 2);
  TerminalSettings settings;
  // The document frame is the sole pane filled in, so the blocks below have nowhere else to go.
  DispatchPanes panes;
  panes.documentFrame = b.frame.get();
  CServerDispatcher dispatcher(DispatchState{login, members, settings, nullptr}, panes, DispatchEntryPoints{});
  auto message = [](WORD code, size_t length, const std::string& body, size_t at) {
    // Zero-filled and at least `length` long, but grown if the body would run past it. The code
    // fills the first two bytes, the body starts at `at`.
    std::string m(std::max(length, at + body.size()), '\0');
    PutU16(reinterpret_cast<uint8_t*>(m.data()), code);
    m.replace(at, body.size(), body);
    return m;
  };
  auto dispatch = [&](const std::string& m) { return dispatcher.DispatchServerMessage(U(m), m.size()); };
  const std::string block = BuildDocOpenRecord(9, 2, "nine", "http://example.org/9", "p") +
                            BuildDocPageIdRecord(kDocActivatePage, 9);
  std::string data = message(CMD_DATA, 4 + block.size(), block, 4);
  // Bytes 2 and 3 hold the block's length, and the records start right after them at offset 4.
  PutU16(reinterpret_cast<uint8_t*>(data.data()) + 2, static_cast<uint16_t>(block.size()));
  EXPECT_TRUE(dispatch(data));
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), 9u);
  EXPECT_EQ(b.Active()->navigations.at(0).url, "http://example.org/9");
  EXPECT_FALSE(b.frame->HasControl());
  // The length 5 is given because the text contains NULs and would otherwise end after its first
  // byte. The first four bytes hold 1, equal to ownUserId, and the fifth is the state: 2 gives
  // control, 0 in the next message takes it away.
  EXPECT_TRUE(dispatch(message(CMD_DATA_CONTROL_STATE, 12, std::string("\x01\0\0\0\x02", 5), 4)));
  EXPECT_TRUE(b.frame->HasControl());
  EXPECT_TRUE(dispatch(message(CMD_DATA_CONTROL_STATE, 12, std::string("\x01\0\0\0\0", 5), 4)));
  EXPECT_FALSE(b.frame->HasControl());
}

}  // namespace
