#include "web_view.h"

#include "web_frame.h"
#include "web_log.h"
#include "web_policy.h"
#include "web_records.h"

namespace {
BrowserViewFactory& Factory() {
  static BrowserViewFactory factory;
  return factory;
}
}  // namespace

void SetBrowserViewFactory(BrowserViewFactory factory) { Factory() = std::move(factory); }
const BrowserViewFactory& GetBrowserViewFactory() { return Factory(); }

CWebView::CWebView() = default;

CWebView::~CWebView() {
  if (m_hWnd) DestroyWindow();
  m_browser.reset();
}

BOOL CWebView::CreateView(CWnd* parent, const RECT& rect) {
  const char* cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW));
  if (!Create(cls, "", WS_CHILD, rect, parent, 0)) return FALSE;
  if (!GetBrowserViewFactory()) return FALSE;
  m_browser = GetBrowserViewFactory()(this);
  if (!m_browser) return FALSE;
  m_browser->SetEvents(this);
  CRect client;
  GetClientRect(&client);
  m_browser->SetBounds(client.Width(), client.Height());
  return TRUE;
}

int CWebView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  SetTimer(kScrollTimer, kScrollPeriodMs);
  return 0;
}

void CWebView::OnDestroy() {
  KillTimer(kScrollTimer);
  CWnd::OnDestroy();
}

void CWebView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_browser) m_browser->SetBounds(cx, cy);
}

CWebFrame* CWebView::Frame() const { return dynamic_cast<CWebFrame*>(GetParentFrame()); }

void CWebView::Navigate(const std::string& url) {
  if (!m_browser) return;
  BrowserNavigation navigation;
  navigation.url = url;
  m_browser->Navigate(navigation);
}

void CWebView::ApplyPageData(const uint8_t* payload, size_t n) {
  switch (PayloadKind(payload, n)) {
    case kPayloadNavigate: ApplyNavigate(payload, n); break;
    case kPayloadScroll: ApplyScroll(payload, n); break;
    default: WebLog("page %08X: payload of kind %u ignored", m_nPageId, PayloadKind(payload, n)); break;
  }
}

void CWebView::ApplyNavigate(const uint8_t* payload, size_t n) {
  PageNavigateData data;
  std::string error;
  if (!ParsePageNavigateData(payload, n, &data, &error)) {
    WebLog("page %08X: received navigation ignored: %s", m_nPageId, error.c_str());
    return;
  }
  m_recvUrl = data.url;
  m_recvFrame = data.frame;
  m_recvHeaders = data.headers;
  if (!data.frame.empty()) {
    // The view cannot load into a named frame, and loading the frame's page at the top would
    // replace the whole page.
    WebLog("page %08X: navigation into frame \"%s\" ignored", m_nPageId, data.frame.c_str());
    return;
  }
  if (!IsReceivableUrl(data.url)) {
    WebLog("page %08X: received URL refused (only http, https and about:blank are followed): %.200s", m_nPageId,
           data.url.c_str());
    return;
  }
  if (!m_browser) return;
  BrowserNavigation navigation;  // received flags are not used
  navigation.url = data.url;
  navigation.headers = FilterReceivedHeaders(data.headers);
  navigation.postData = data.postData;
  m_bPooled = false;
  m_browser->Navigate(navigation);
}

void CWebView::ApplyScroll(const uint8_t* payload, size_t n) {
  PageScrollData data;
  std::string error;
  if (!ParsePageScrollData(payload, n, &data, &error)) {
    WebLog("page %08X: received scroll position ignored: %s", m_nPageId, error.c_str());
    return;
  }
  if (m_browser) m_browser->SetScroll(data.left, data.top);
}

void CWebView::Reset() {
  if (m_browser) {
    m_browser->Stop();
    m_browser->Reset();
  }
  m_bClicked = FALSE;
  m_bCanGoBack = FALSE;
  m_bCanGoForward = FALSE;
  m_recvUrl.clear();
  m_recvFrame.clear();
  m_recvHeaders.clear();
  m_bKept = false;
  m_kept = BrowserNavigation{};
  m_strLastUrl.clear();  // "about:blank" is what the pooled view completes
  m_bPooled = true;
  if (m_hWnd) ShowWindow(SW_HIDE);
}

void CWebView::OnNavigateStart(const BrowserNavigation& navigation) {
  if (navigation.postData.empty()) return;
  if (navigation.hasPassword) {
    // The members would all sign in with it: such a post is sent as its URL only.
    WebLog("page %08X: a form with a password field is shared as its URL only", m_nPageId);
    m_bKept = false;
    return;
  }
  m_kept = navigation;
  m_bKept = true;
}

void CWebView::OnNavigateComplete(const std::string& location) {
  if (location == m_strLastUrl) return;
  m_strLastUrl = location;
  if (m_bPooled) return;
  CWebFrame* frame = Frame();
  if (!frame) return;
  PageNavigateData data;
  data.url = location;
  if (m_bKept && location == m_kept.url) {
    data.flags = m_kept.flags;
    data.frame = m_kept.frame;
    data.headers = m_kept.headers;
    data.postData = m_kept.postData;
  }
  const std::string payload = BuildPageNavigateData(data);
  if (payload.empty()) {
    WebLog("page %08X: navigation of %zu bytes cannot be described and is not sent", m_nPageId,
           data.url.size() + data.headers.size() + data.postData.size());
    return;
  }
  frame->SendPageData(m_nPageId, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

IBrowserView* CWebView::OnNewWindow() {
  IBrowserView* target = nullptr;
  CWebFrame* frame = Frame();
  if (frame && frame->HasControl() && m_bClicked) {
    if (CWebView* view = frame->OpenPopupPage()) target = view->Browser();
  } else {
    WebLog("page %08X: new window refused (%s)", m_nPageId, m_bClicked ? "no data control" : "no click before it");
  }
  m_bClicked = FALSE;
  return target;
}

void CWebView::OnTitleChange(const std::string& title) {
  if (m_bPooled) return;
  if (CWebFrame* frame = Frame()) frame->SetPageTitle(m_nPageId, title.c_str());
}

void CWebView::OnCommandStateChange(BrowserCommand command, bool enabled) {
  if (command == BrowserCommand::Forward) m_bCanGoForward = enabled;
  else if (command == BrowserCommand::Back) m_bCanGoBack = enabled;
}

void CWebView::OnStatusTextChange(const std::string& text) { m_strStatus = text; }

bool CWebView::OnInput(BrowserInput input) {
  switch (input) {
    case BrowserInput::RightDown:
    case BrowserInput::RightUp:
    case BrowserInput::RightDouble:
      return true;  // no context menu
    default: break;
  }
  CWebFrame* frame = Frame();
  if (frame && !frame->HasControl()) return true;
  if (input == BrowserInput::LeftDown) m_bClicked = TRUE;
  return false;
}

void CWebView::OnTimer(UINT_PTR id) {
  if (id != kScrollTimer) {
    CWnd::OnTimer(id);
    return;
  }
  BrowserScroll scroll;
  if (!m_browser || !m_browser->GetScroll(&scroll)) return;
  if (scroll.left == m_nLastLeft && scroll.top == m_nLastTop) return;
  m_nLastLeft = scroll.left;
  m_nLastTop = scroll.top;
  if (m_bPooled) return;
  CWebFrame* frame = Frame();
  if (!frame) return;
  const std::string payload = BuildPageScrollData({scroll.left, scroll.top, scroll.width, scroll.height});
  frame->SendPageData(m_nPageId, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}
