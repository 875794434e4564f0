/*
 * Drives one browser for one shared page, in both directions. Received payloads are parsed,
 * checked and turned into a browser navigation or scroll, while a timer polls the browser and
 * hands position changes to SendPayload. The browser is made in CreateView, so until that succeeds
 * there is nothing to navigate or poll. Reset sets m_bPooled, which holds back scroll payloads
 * until SetOpen or NavigateBrowser clears it.
 */
#include "shared_page_view.h"

#include <cstdarg>

#include "web_log.h"
#include "web_policy.h"
#include "web_records.h"

namespace {
// Built on first use, so the factory can be set or read whatever the order of static
// initialisation.
BrowserViewFactory& Factory() {
  static BrowserViewFactory factory;
  return factory;
}
}  // namespace

void SetBrowserViewFactory(BrowserViewFactory factory) { Factory() = std::move(factory); }
const BrowserViewFactory& GetBrowserViewFactory() { return Factory(); }

CSharedPageView::CSharedPageView() = default;

CSharedPageView::~CSharedPageView() {
  // Destroying the window first runs OnDestroy, which stops the scroll timer before the browser it
  // polls is released.
  if (m_hWnd) DestroyWindow();
  m_browser.reset();
}

void CSharedPageView::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PaneLog(PaneName()).WriteV(format, args);
  va_end(args);
}

BOOL CSharedPageView::CreateView(CWnd* parent, const RECT& rect) {
  const char* cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursor(nullptr, IDC_ARROW));
  if (!Create(cls, "", WS_CHILD, rect, parent, 0)) return FALSE;
  if (!GetBrowserViewFactory()) return FALSE;
  m_browser = GetBrowserViewFactory()(this);
  if (!m_browser) return FALSE;
  m_browser->SetEvents(this);
  CRect client;
  // Any OnSize during Create found no browser and was skipped, so the first bounds are set here.
  GetClientRect(&client);
  m_browser->SetBounds(client.Width(), client.Height());
  return TRUE;
}

int CSharedPageView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  SetTimer(kScrollTimer, kScrollPeriodMs);
  return 0;
}

void CSharedPageView::OnDestroy() {
  KillTimer(kScrollTimer);
  CWnd::OnDestroy();
}

void CSharedPageView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_browser) m_browser->SetBounds(cx, cy);
}

void CSharedPageView::NavigateBrowser(const BrowserNavigation& navigation) {
  if (!m_browser) return;
  m_bPooled = false;
  m_browser->Navigate(navigation);
}

void CSharedPageView::ApplyPageData(const uint8_t* payload, size_t n) {
  switch (PayloadKind(payload, n)) {
    case kPayloadNavigate: ApplyNavigate(payload, n); break;
    case kPayloadScroll: ApplyScroll(payload, n); break;
    default: Log("page %08X: payload of kind %u ignored", m_nPageId, PayloadKind(payload, n)); break;
  }
}

void CSharedPageView::ApplyNavigate(const uint8_t* payload, size_t n) {
  PageNavigateData data;
  std::string error;
  if (!ParsePageNavigateData(payload, n, &data, &error)) {
    Log("page %08X: received navigation ignored: %s", m_nPageId, error.c_str());
    return;
  }
  // Kept before the checks below, so GetReceivedUrl also returns a URL that was then refused.
  m_recvUrl = data.url;
  m_recvFrame = data.frame;
  m_recvHeaders = data.headers;
  if (!data.frame.empty()) {
    // The view cannot load into a named frame, and loading the frame's page at the top would
    // replace the whole page.
    Log("page %08X: navigation into frame \"%s\" ignored", m_nPageId, data.frame.c_str());
    return;
  }
  const std::string url = ReceivedNavigationUrl(data.url);
  if (url.empty()) return;
  // Tests the URL that ReceivedNavigationUrl returned, not the raw one, so it judges what would
  // really be loaded.
  if (!IsReceivableUrl(url)) {
    Log("page %08X: received URL refused (only http, https and about:blank are followed): %.200s", m_nPageId,
        url.c_str());
    return;
  }
  BrowserNavigation navigation;  // received flags are not used
  navigation.url = url;
  navigation.headers = FilterReceivedHeaders(data.headers);
  navigation.postData = data.postData;
  NavigateBrowser(navigation);
}

void CSharedPageView::ApplyScroll(const uint8_t* payload, size_t n) {
  PageScrollData data;
  std::string error;
  if (!ParsePageScrollData(payload, n, &data, &error)) {
    Log("page %08X: received scroll position ignored: %s", m_nPageId, error.c_str());
    return;
  }
  if (m_browser) m_browser->SetScroll(data.left, data.top);
}

void CSharedPageView::Reset() {
  if (m_browser) {
    m_browser->Stop();
    m_browser->Reset();
  }
  m_recvUrl.clear();
  m_recvFrame.clear();
  m_recvHeaders.clear();
  m_bPooled = true;
  if (m_hWnd) ShowWindow(SW_HIDE);
}

bool CSharedPageView::OnInput(BrowserInput input) {
  switch (input) {
    // Right buttons are swallowed before InputAllowed is asked, so data control makes no
    // difference to them.
    case BrowserInput::RightDown:
    case BrowserInput::RightUp:
    case BrowserInput::RightDouble:
      return true;  // no context menu
    default: break;
  }
  if (!InputAllowed()) return true;
  OnInputPassed(input);
  return false;
}

void CSharedPageView::OnTimer(UINT_PTR id) {
  if (id != kScrollTimer) {
    CWnd::OnTimer(id);
    return;
  }
  BrowserScroll scroll;
  if (!m_browser || !m_browser->GetScroll(&scroll)) return;
  // Only the position counts: a page that grows without moving sends nothing. A scroll from 0,0 to
  // 0,240 sends one payload, and later ticks at 0,240 send none.
  if (scroll.left == m_nLastLeft && scroll.top == m_nLastTop) return;
  m_nLastLeft = scroll.left;
  m_nLastTop = scroll.top;
  // Tested after the position is stored, so a move seen while pooled is not sent once the view is
  // reopened.
  if (m_bPooled) return;
  SendPayload(BuildPageScrollData({scroll.left, scroll.top, scroll.width, scroll.height}));
}
