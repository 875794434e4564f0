// The web frame's logic on fake browser views: what it sends for each action, what it applies of
// received records, and its data-control gate. Two frames joined by a loop of their records stand
// for the controlling terminal (A) and a member's (B).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "fake_browser_view.h"
#include "generated_skins.h"
#include "login_info.h"
#include "ui_test_env.h"
#include "web_frame.h"
#include "web_log.h"
#include "web_view.h"
#include "web_view_man_view.h"

namespace {

// The pointer borrows the string's bytes, so it is good only while that string lives unchanged. A
// temporary passed this way lasts to the end of the full call expression.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// One simulated participant: a top window, the web frame inside it and a log of what the frame
// tried to send. Nothing reaches another terminal by itself; a test moves the records with
// DeliverTo, so it decides when the other side sees them.
struct Terminal {
  uitest::CSpyWnd top;
  std::unique_ptr<CWebFrame> frame;
  // One element for each call of the record sender, in sending order. Tests clear it to look only
  // at what a later action adds.
  std::vector<std::string> sent;

  // The window is 640 wide, so terminals made at x = 0 and x = 700 do not overlap.
  explicit Terminal(int x) {
    top.CreateTop(CRect(x, 0, x + 640, 480));
    frame = std::make_unique<CWebFrame>();
    // The unique_ptr owns the frame and still holds it after DestroyWindow. A frame that also
    // deleted itself with its window would be freed twice.
    frame->m_bAutoDelete = FALSE;
    // The lambda keeps a pointer to this Terminal, so the object must stay where it was built. It
    // is set before CreateFrame, so even a record sent during creation would be kept. The constant
    // TRUE means that a test never sees a failed send.
    frame->SetRecordSender([this](const void* data, DWORD n) {
      sent.emplace_back(static_cast<const char*>(data), n);
      return TRUE;
    });
    EXPECT_TRUE(frame->CreateFrame(&top, CRect(0, 0, 640, 480)));
  }
  ~Terminal() {
    // The frame's window goes first, then the frame object, and its parent window last, so the
    // frame never outlives the parent it was created in.
    frame->DestroyWindow();
    frame.reset();
    top.DestroyWindow();
  }
  CWebViewManView& Pages() { return *frame->GetManView(); }
  // The unchecked cast holds because SetUp installs the fake factory before a test builds its
  // Terminals. A null view gives null, so a lookup of a closed page can be passed straight in.
  CFakeBrowserView* Fake(CWebView* v) { return v ? static_cast<CFakeBrowserView*>(v->Browser()) : nullptr; }
  CFakeBrowserView* Active() { return Fake(Pages().GetActiveView()); }
  std::vector<uint8_t> Codes() const {
    std::vector<uint8_t> codes;
    // The first byte of a record is its code, which is enough to check the order of actions
    // without parsing the rest.
    for (const auto& r : sent) codes.push_back(static_cast<uint8_t>(r[0]));
    return codes;
  }
  void Go(const std::string& address) {
    frame->GetAddressBox().SetWindowText(address.c_str());
    frame->OpenAddress();
  }
  // The records this terminal sent, applied by the other one; cleared.
  void DeliverTo(Terminal& other) {
    // Each record goes in as a block of its own and has to be consumed whole. A return below its
    // size would mean that the receiver stopped at it as partial or unknown.
    for (const auto& r : sent) EXPECT_EQ(other.frame->OnReceiveRecords(U(r), r.size()), r.size());
    sent.clear();
  }
  // Imitates a notification from the tab control and returns the frame's answer. SendMessage
  // returns only after handling, so the header can live on the stack. A result of -1 is what the
  // frame gives when it refuses the action.
  LRESULT TabNotify(UINT code) {
    NMHDR header;
    header.hwndFrom = frame->GetTabCtrl().GetSafeHwnd();
    header.idFrom = IDC_WEB_TABS;
    header.code = code;
    return frame->SendMessage(WM_NOTIFY, IDC_WEB_TABS, reinterpret_cast<LPARAM>(&header));
  }
};

class WebFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Being static, the skin folder is made by the first test that runs and shared by the later
    // ones in this process.
    static const std::string skins = uitest::MakeGeneratedSkinFolder("web_frame");
    (void)skins;
    SetBrowserViewFactory(CFakeBrowserView::Factory());
    // With mode 2 a frame that has data control sends its records. The discussion test sets 0
    // instead and sees nothing sent.
    g_LoginInfo.meetingMode = 2;
    // The sink points at this fixture, so TearDown has to put the old one back before the fixture
    // goes. Terminals are locals of the test body and are gone by then, so lines logged while they
    // close still land in logs.
    oldSink = WebFrameLog().SetSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override {
    WebFrameLog().SetSink(oldSink);
    SetBrowserViewFactory(nullptr);
    g_LoginInfo.meetingMode = 0;
  }
  // Finds a substring in any line since the test began or last cleared logs, so it does not tell
  // which action wrote the line.
  bool Logged(const std::string& part) const {
    for (const auto& l : logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> logs;
  CLogWriter::LineSink oldSink;
};

// Decodes the payload of a page-data record. The payload starts at byte 12, after the code with
// its padding (0 to 3), the page id (4 to 7) and the length (8 to 11). The checks are EXPECTs
// because a function that returns a value cannot use ASSERT; after a failure the caller still gets
// a navigation, perhaps an empty one.
PageNavigateData NavigationIn(const std::string& record) {
  PageNavigateData nav;
  EXPECT_EQ(static_cast<uint8_t>(record[0]), kWebPageData);
  EXPECT_TRUE(ParsePageNavigateData(U(record) + 12, record.size() - 12, &nav, nullptr));
  return nav;
}

TEST_F(WebFrameTest, GoSendsCloseAllNewPageActivateThenTheNavigationOnce) {
  Terminal a(0);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/start");
  // Opening the address announces only the page. The navigation record waits until the browser
  // reports the address as complete, further down.
  ASSERT_EQ(a.Codes(), (std::vector<uint8_t>{kWebCloseAll, kWebNewPage, kWebActivatePage}));
  CFakeBrowserView* view = a.Active();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->navigations.size(), 1u);
  EXPECT_EQ(view->navigations[0].url, "http://127.0.0.1/start");
  EXPECT_TRUE(view->navigations[0].postData.empty());
  const uint32_t id = a.frame->GetTabCtrl().GetCurSelId();
  // Until the browser reports a title, the tab shows this placeholder.
  EXPECT_EQ(a.frame->GetTabCtrl().GetItemText(0), CString("正在打开..."));
  view->Complete("http://127.0.0.1/start");
  view->Complete("http://127.0.0.1/start");  // the same URL again: not sent again
  // Three page records plus one navigation make 4, although Complete ran twice.
  ASSERT_EQ(a.sent.size(), 4u);
  EXPECT_EQ(NavigationIn(a.sent[3]).url, "http://127.0.0.1/start");
  EXPECT_EQ(NavigationIn(a.sent[3]).flags, 0u);
  // Bytes 4 to 7 hold the page id, which lets the receiver find the page the navigation belongs
  // to.
  EXPECT_EQ(GetU32(U(a.sent[3]) + 4), id);
}

TEST_F(WebFrameTest, MemberFollowsPagesPostsAndScrollsAndKeepsItsTabsInStep) {
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/form");
  a.Active()->Complete("http://127.0.0.1/form");
  a.Active()->Post("http://127.0.0.1/posted", "name=a+b&x=1");
  a.Active()->Complete("http://127.0.0.1/next");  // a plain link after the post
  // B gets everything in one go: close all, new page, activate, then three navigations. It must
  // apply them in that order, since the navigations name a page that the second record creates.
  a.DeliverTo(b);
  ASSERT_EQ(b.Pages().GetPageCount(), 1);
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), a.frame->GetTabCtrl().GetCurSelId());
  const auto& navs = b.Active()->navigations;
  ASSERT_EQ(navs.size(), 3u);
  EXPECT_EQ(navs[0].url, "http://127.0.0.1/form");
  EXPECT_EQ(navs[1].url, "http://127.0.0.1/posted");
  EXPECT_EQ(navs[1].postData, "name=a+b&x=1");
  EXPECT_EQ(navs[1].headers, "Content-Type: application/x-www-form-urlencoded\r\n");
  EXPECT_EQ(navs[1].flags, 0u);  // received flags are not used
  EXPECT_EQ(navs[2].url, "http://127.0.0.1/next");
  // The form data of the post before it must not cling to a later plain link, or B would submit
  // the form a second time.
  EXPECT_TRUE(navs[2].postData.empty());
  // B applies but never sends: it has no data control.
  b.Active()->Complete("http://127.0.0.1/next");
  EXPECT_TRUE(b.sent.empty());
}

TEST_F(WebFrameTest, PasswordFormIsSentAsItsUrlOnly) {
  Terminal a(0);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/login");
  a.sent.clear();
  // The third argument marks the form as one with a password field. The record still goes out, so
  // the member moves to the same address, but without body and headers.
  a.Active()->Post("http://127.0.0.1/session", "user=u&password=secret", true);
  ASSERT_EQ(a.sent.size(), 1u);
  const PageNavigateData nav = NavigationIn(a.sent[0]);
  EXPECT_EQ(nav.url, "http://127.0.0.1/session");
  EXPECT_EQ(nav.flags, 0u);
  EXPECT_TRUE(nav.postData.empty());
  EXPECT_TRUE(nav.headers.empty());
  // Searching the raw record also catches the password in places that the parser does not return.
  EXPECT_EQ(a.sent[0].find("secret"), std::string::npos);
  EXPECT_TRUE(Logged("password"));
}

TEST_F(WebFrameTest, ARecordOverTheCommandLimitIsNotSent) {
  Terminal a(0);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/big");
  a.sent.clear();
  a.Active()->Post("http://127.0.0.1/upload", std::string(40000, 'x'));
  EXPECT_TRUE(a.sent.empty());
  // The size counts the whole record: 12 bytes of record header, 20 of payload header, 23 of URL,
  // 49 of content-type header and 40000 of body make 40104.
  EXPECT_TRUE(Logged("a record of 40104 bytes does not fit")) << (logs.empty() ? "" : logs.back());
  // The body fills what the other parts leave: the URL is 22 bytes here, so 32764 - 12 - 20 - 22 -
  // 49 = 32661. The record is then exactly 32764 bytes and still goes out.
  a.Active()->Post("http://127.0.0.1/small", std::string(32764 - 12 - 20 - 22 - 49, 'x'));
  ASSERT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(a.sent[0].size(), 32764u);
}

TEST_F(WebFrameTest, WithoutDataControlTabsRefuseAndInputIsSwallowed) {
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/one");
  // Gives B a page of its own; without one the refusals below would have nothing to act on.
  a.DeliverTo(b);
  // MFC refreshes the enabled state of bar items from this idle message. No idle loop runs here,
  // so it is sent by hand to both bars before their states are read.
  for (Terminal* t : {&a, &b}) t->frame->GetToolBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  EXPECT_FALSE(b.frame->GetAddressBox().IsWindowEnabled());
  EXPECT_TRUE(a.frame->GetAddressBox().IsWindowEnabled());
  CSkinToolBar& bar = b.frame->GetToolBar();
  for (UINT id : {ID_WEB_BACK, ID_WEB_FORWARD, ID_WEB_STOP, ID_WEB_REFRESH, ID_WEB_GO}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(bar.GetButtonStyle(bar.CommandToIndex(id)) & TBBS_DISABLED);
    // A may use Stop, Refresh and Go at once. Back and Forward stay disabled even with data
    // control, because its browser has not yet reported any history to move through.
    EXPECT_EQ(bool(a.frame->GetToolBar().GetButtonStyle(bar.CommandToIndex(id)) & TBBS_DISABLED),
              id == ID_WEB_BACK || id == ID_WEB_FORWARD);
  }
  // The -1 answers both the close and the two selection notices, so B can neither close a tab nor
  // switch to another one.
  for (UINT code : {ZQTCN_CLOSE, TCN_SELCHANGING, TCN_SELCHANGE}) EXPECT_EQ(b.TabNotify(code), -1);
  EXPECT_EQ(b.Pages().GetPageCount(), 1);
  const struct {
    BrowserInput input;
    bool swallowedWithout, swallowedWith;
  } inputs[] = {
      {BrowserInput::LeftDown, true, false},  {BrowserInput::LeftUp, true, false},
      {BrowserInput::LeftDouble, true, false}, {BrowserInput::Key, true, false},
      {BrowserInput::RightDown, true, true},  {BrowserInput::RightUp, true, true},
      {BrowserInput::RightDouble, true, true},
  };
  // Left button and key input passes only with data control, while right button input is swallowed
  // on both sides.
  for (const auto& in : inputs) {
    SCOPED_TRACE(static_cast<int>(in.input));
    EXPECT_EQ(b.Active()->events->OnInput(in.input), in.swallowedWithout);
    EXPECT_EQ(a.Active()->events->OnInput(in.input), in.swallowedWith);
  }
  // Enter in B's address box opens nothing.
  b.frame->GetAddressBox().SetWindowText("http://127.0.0.1/other");
  // No message loop runs in the test, so the key press is handed directly to the place where the
  // frame would see it before dispatch.
  MSG enter{};
  enter.hwnd = b.frame->GetAddressBox().GetSafeHwnd();
  enter.message = WM_KEYDOWN;
  enter.wParam = VK_RETURN;
  b.frame->PreTranslateMessage(&enter);
  EXPECT_TRUE(b.sent.empty());
  // The count is 0 from the start: A's page never completed, so DeliverTo carried the three page
  // records and no navigation.
  EXPECT_EQ(b.Active()->navigations.size(), 0u);
}

TEST_F(WebFrameTest, PopupsNeedAClickAndKeepAtMostTwoPages) {
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/p");
  CWebView* first = a.Pages().GetActiveView();
  EXPECT_EQ(first->OnNewWindow(), nullptr);  // no click before it
  EXPECT_EQ(a.Pages().GetPageCount(), 1);
  // A left click that is let through is remembered by the page and permits one new window.
  ASSERT_FALSE(first->OnInput(BrowserInput::LeftDown));
  IBrowserView* second = first->OnNewWindow();
  ASSERT_NE(second, nullptr);
  // Opening the window uses the click up, so a second pop-up would need another click.
  EXPECT_FALSE(first->IsClicked());
  EXPECT_EQ(a.Pages().GetPageCount(), 2);
  const uint32_t secondId = a.frame->GetTabCtrl().GetCurSelId();
  const uint32_t firstId = first->GetPageId();
  // The pop-up's page is current; a click in it and a third pop-up close the first page.
  CWebView* current = a.Pages().GetActiveView();
  EXPECT_EQ(current->Browser(), second);
  current->OnInput(BrowserInput::LeftDown);
  a.sent.clear();
  // With two pages open, the third needs room. The page that gives way is the first one, not the
  // page that asked for the window, which must survive its own request.
  ASSERT_NE(current->OnNewWindow(), nullptr);
  EXPECT_EQ(a.Pages().GetPageCount(), 2);
  EXPECT_EQ(a.Pages().FindPage(firstId), nullptr);
  EXPECT_NE(a.Pages().FindPage(secondId), nullptr);
  ASSERT_GE(a.sent.size(), 3u);
  // The close goes out before the new page, so a member that applies the records in order also
  // stays at two pages.
  EXPECT_EQ(a.Codes(), (std::vector<uint8_t>{kWebClosePage, kWebNewPage, kWebActivatePage}));
  EXPECT_EQ(GetU32(U(a.sent[0]) + 4), firstId);
  // Without data control a clicked page opens nothing.
  b.frame->EnableControl(FALSE);
  a.frame->EnableControl(FALSE);
  CWebView* now = a.Pages().GetActiveView();
  // Losing data control matters at once: this click no longer counts, although the same page could
  // open windows a moment ago.
  now->OnInput(BrowserInput::LeftDown);
  EXPECT_EQ(now->OnNewWindow(), nullptr);
}

TEST_F(WebFrameTest, DiscussionModeSendsNothingWhileReceivedRecordsApply) {
  g_LoginInfo.meetingMode = 0;
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/d");
  a.Active()->Complete("http://127.0.0.1/d");
  EXPECT_TRUE(a.sent.empty());
  // Calling the send function directly gives 0 as well, so the mode is checked there and not only
  // in the page actions.
  EXPECT_EQ(a.frame->SendPageData(1, U(std::string("x")), 1), 0);
  const std::string block = BuildWebPageIdRecord(kWebNewPage, 5) + BuildWebPageIdRecord(kWebActivatePage, 5);
  // Receiving depends neither on the mode nor on data control: B has no control, and both 8-byte
  // records are applied. The return value is the number of bytes consumed, here 16.
  EXPECT_EQ(b.frame->OnReceiveRecords(U(block), block.size()), block.size());
  EXPECT_EQ(b.Pages().GetPageCount(), 1);
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), 5u);
}

TEST_F(WebFrameTest, ClosedPagesViewIsReusedFromThePool) {
  Terminal b(0);
  // The list of made views is shared by all terminals, so the test compares growth and not an
  // absolute count.
  const size_t madeBefore = CFakeBrowserView::Made().size();
  std::string block = BuildWebPageIdRecord(kWebNewPage, 1) + BuildWebPageIdRecord(kWebActivatePage, 1);
  b.frame->OnReceiveRecords(U(block), block.size());
  CFakeBrowserView* view = b.Active();
  ASSERT_NE(view, nullptr);
  block = BuildWebPageIdRecord(kWebClosePage, 1);
  b.frame->OnReceiveRecords(U(block), block.size());
  EXPECT_EQ(b.Pages().GetPageCount(), 0);
  EXPECT_EQ(b.Pages().GetPoolCount(), 1);
  // The view is reset once on its way into the pool, so that the next page does not start with the
  // old one's state.
  EXPECT_EQ(view->resets, 1);
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemCount(), 0);
  block = BuildWebPageIdRecord(kWebNewPage, 2);
  b.frame->OnReceiveRecords(U(block), block.size());
  // Page 2 is created but not activated, so it is looked up by id. It gets the very view that page
  // 1 gave back, which is why only one view was made for both.
  EXPECT_EQ(b.Fake(b.Pages().FindPage(2)), view);
  EXPECT_EQ(CFakeBrowserView::Made().size(), madeBefore + 1);
  EXPECT_EQ(b.Pages().GetPoolCount(), 0);
}

TEST_F(WebFrameTest, ScrollChangesAreSentOncePerChangeOnTheTimerTicks) {
  Terminal a(0);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/tall");
  a.sent.clear();
  CFakeBrowserView* view = a.Active();
  uitest::Advance(100);
  EXPECT_TRUE(a.sent.empty());
  // The fields are left, top, width and height. Changing the fake's values sends nothing by
  // itself; the frame notices the change when its timer next reads them.
  view->scroll = {0, 640, 800, 4000};
  uitest::Advance(50);
  EXPECT_TRUE(a.sent.empty()) << "not before the tick";
  // 50 + 50 completes the 100 ms period, so this step brings the tick that sends. The two after it
  // find the same values and add nothing.
  uitest::Advance(50);
  uitest::Advance(100);
  uitest::Advance(100);
  ASSERT_EQ(a.sent.size(), 1u);
  PageScrollData s;
  ASSERT_TRUE(ParsePageScrollData(U(a.sent[0]) + 12, a.sent[0].size() - 12, &s, nullptr));
  EXPECT_EQ(s.top, 640);
  EXPECT_EQ(s.height, 4000);
  // A change in one field alone is enough for a new record.
  view->scroll.left = 30;
  uitest::Advance(100);
  EXPECT_EQ(a.sent.size(), 2u);
}

TEST_F(WebFrameTest, ReceivedScrollMovesTheMembersPage) {
  Terminal b(0);
  // Page 3 is never activated. Data records are addressed by page id, so a page in the background
  // follows too.
  const std::string block = BuildWebPageIdRecord(kWebNewPage, 3) + BuildWebPageDataRecord(3, BuildPageScrollData({0, 900, 0, 0}));
  EXPECT_EQ(b.frame->OnReceiveRecords(U(block), block.size()), block.size());
  EXPECT_EQ(b.Fake(b.Pages().FindPage(3))->scroll.top, 900);
}

TEST_F(WebFrameTest, FileAddressDoesNothing) {
  Terminal a(0);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/keep");
  a.sent.clear();
  a.Go("file:///etc/passwd");
  // The address is refused before the close-all that normally opens a new address, so the page
  // already open stays.
  EXPECT_TRUE(a.sent.empty());
  EXPECT_EQ(a.Pages().GetPageCount(), 1);
  EXPECT_TRUE(Logged("file:///etc/passwd"));
}

TEST_F(WebFrameTest, ClosingTheCurrentTabSendsCloseThenActivatesThePreviousOne) {
  Terminal a(0), b(700);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/1");
  CWebView* first = a.Pages().GetActiveView();
  first->OnInput(BrowserInput::LeftDown);
  ASSERT_NE(first->OnNewWindow(), nullptr);
  // Puts B at two pages and empties the list, so the codes below come from closing the tab alone.
  a.DeliverTo(b);
  const uint32_t second = a.frame->GetTabCtrl().GetCurSelId();
  a.frame->GetTabCtrl().SendMessage(WM_COMMAND, ZQTabCtrl::kCloseButton, 0);
  // The activate record names the page that becomes current. Without it a member would have to
  // guess which page follows the closed one.
  EXPECT_EQ(a.Codes(), (std::vector<uint8_t>{kWebClosePage, kWebActivatePage}));
  EXPECT_EQ(GetU32(U(a.sent[0]) + 4), second);
  EXPECT_EQ(GetU32(U(a.sent[1]) + 4), first->GetPageId());
  EXPECT_EQ(a.Pages().GetActiveView(), first);
  a.DeliverTo(b);
  EXPECT_EQ(b.Pages().GetPageCount(), 1);
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), first->GetPageId());
  EXPECT_EQ(b.Pages().GetActiveView()->GetPageId(), first->GetPageId());
}

TEST_F(WebFrameTest, ReceivedRecordsThatDoNotCheckOutAreIgnored) {
  Terminal b(0);
  std::string block = BuildWebPageIdRecord(kWebNewPage, 8) + BuildWebPageIdRecord(kWebNewPage, 8);
  // A refused record is still consumed, so a duplicate id does not hold up the records behind it.
  // Both count here: 8 + 8 = 16.
  EXPECT_EQ(b.frame->OnReceiveRecords(U(block), block.size()), block.size());
  EXPECT_EQ(b.Pages().GetPageCount(), 1) << "an id already open";
  EXPECT_TRUE(Logged("open already"));
  CFakeBrowserView* view = b.Fake(b.Pages().FindPage(8));
  // Sends page 8 one navigation built from the given parts, with a small body only when headers
  // are given. Each must be consumed whole, whether or not the page follows it.
  auto navigate = [&](const std::string& url, const std::string& frame = "", const std::string& headers = "") {
    PageNavigateData nav;
    nav.url = url;
    nav.frame = frame;
    nav.headers = headers;
    nav.postData = headers.empty() ? "" : "a=1";
    const std::string r = BuildWebPageDataRecord(8, BuildPageNavigateData(nav));
    EXPECT_EQ(b.frame->OnReceiveRecords(U(r), r.size()), r.size());
  };
  navigate("javascript:alert(document.cookie)");
  navigate("file:///etc/passwd");
  navigate("http://127.0.0.1/framed", "main");
  EXPECT_TRUE(view->navigations.empty());
  EXPECT_TRUE(Logged("javascript:alert"));
  EXPECT_TRUE(Logged("frame \"main\""));
  navigate("http://127.0.0.1/ok", "", "Cookie: s=1\r\nContent-Type: application/x-www-form-urlencoded\r\n");
  ASSERT_EQ(view->navigations.size(), 1u);
  // Of the two headers received only the content type reaches the browser; the cookie line is
  // dropped.
  EXPECT_EQ(view->navigations[0].headers, "Content-Type: application/x-www-form-urlencoded\r\n");
  // A 300-byte URL length and an unknown payload kind: logged, consumed, nothing done.
  std::string bad = BuildPageNavigateData({0, std::string(300, 'u'), "", "", ""});
  // The length 4 is passed explicitly because the literal contains zero bytes, which would
  // otherwise end the string after its first character.
  std::string r = BuildWebPageDataRecord(8, bad) + BuildWebPageDataRecord(8, std::string("\x07\0\0\0", 4));
  logs.clear();
  EXPECT_EQ(b.frame->OnReceiveRecords(U(r), r.size()), r.size());
  EXPECT_EQ(view->navigations.size(), 1u);
  EXPECT_TRUE(Logged("exceed 259"));
  EXPECT_TRUE(Logged("kind 7"));
  // Records for pages this terminal does not have are consumed and ignored; a partial one stops.
  r = BuildWebPageDataRecord(99, BuildPageScrollData({})) + BuildWebPageIdRecord(kWebActivatePage, 99) +
      BuildWebPageIdRecord(kWebClosePage, 99).substr(0, 6);
  // The scroll record is 12 + 20 = 32 bytes and the activate record 8, both for a page that does
  // not exist. The close record is cut to 6 of its 8 bytes, so it is left uncounted and the caller
  // can tell where it begins.
  EXPECT_EQ(b.frame->OnReceiveRecords(U(r), r.size()), 32u + 8u);
  // No page was ever activated here, and the unknown id 99 must not become the selection.
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), 0u);
  // An unknown code stops with what came before counted.
  r = BuildWebPageIdRecord(kWebActivatePage, 8) + std::string("\x30\0\0\0\0\0\0\0", 8);
  EXPECT_EQ(b.frame->OnReceiveRecords(U(r), r.size()), 8u);
  EXPECT_EQ(b.frame->GetTabCtrl().GetCurSelId(), 8u);
}

TEST_F(WebFrameTest, AtMostSixteenPagesAreOpen) {
  Terminal b(0);
  std::string block;
  // Ids 1 to 17 ask for one page more than the limit. The last record is consumed like the others
  // but creates neither a page nor a tab.
  for (uint32_t id = 1; id <= 17; ++id) block += BuildWebPageIdRecord(kWebNewPage, id);
  EXPECT_EQ(b.frame->OnReceiveRecords(U(block), block.size()), block.size());
  EXPECT_EQ(b.Pages().GetPageCount(), kMaxWebPages);
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemCount(), kMaxWebPages);
  EXPECT_EQ(b.Pages().FindPage(17), nullptr);
  EXPECT_TRUE(Logged("refused"));
  block = BuildWebCloseAllRecord();
  b.frame->OnReceiveRecords(U(block), block.size());
  EXPECT_EQ(b.Pages().GetPageCount(), 0);
  // Closing everything puts each view into the pool, which therefore must be able to hold as many
  // as can be open.
  EXPECT_EQ(b.Pages().GetPoolCount(), kMaxWebPages);
  EXPECT_EQ(b.frame->GetTabCtrl().GetItemCount(), 0);
}

TEST_F(WebFrameTest, ToolBarCommandsReachTheActivePagesBrowser) {
  Terminal a(0);
  a.frame->EnableControl(TRUE);
  a.Go("http://127.0.0.1/t");
  CFakeBrowserView* view = a.Active();
  // The commands go straight to the frame and so bypass the state of the buttons; Back and Forward
  // arrive although no history was reported.
  for (UINT id : {ID_WEB_BACK, ID_WEB_FORWARD, ID_WEB_STOP, ID_WEB_REFRESH}) a.frame->SendMessage(WM_COMMAND, id, 0);
  EXPECT_EQ(view->backs, 1);
  EXPECT_EQ(view->forwards, 1);
  EXPECT_EQ(view->stops, 1);
  EXPECT_EQ(view->refreshes, 1);
  view->events->OnCommandStateChange(BrowserCommand::Back, true);
  // The report from the browser shows on the bar only after the next idle update, so one is sent
  // before the styles are read.
  a.frame->GetToolBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE);
  CSkinToolBar& bar = a.frame->GetToolBar();
  EXPECT_FALSE(bar.GetButtonStyle(bar.CommandToIndex(ID_WEB_BACK)) & TBBS_DISABLED);
  EXPECT_TRUE(bar.GetButtonStyle(bar.CommandToIndex(ID_WEB_FORWARD)) & TBBS_DISABLED);
  view->events->OnTitleChange("示例页面");
  // The reported title replaces the placeholder on the tab.
  EXPECT_EQ(a.frame->GetTabCtrl().GetItemText(0), CString("示例页面"));
}

}  // namespace
