/*
 * Turns a browser's events into what the web pane shares. A form post seen at the start of a
 * navigation is kept, joined to the address when that address completes, and sent through the
 * parent frame. A left click that was let through is remembered and pays for one new window. A
 * pooled view sends no navigation and sets no title.
 */
#include "web_view.h"

#include "web_frame.h"
#include "web_log.h"
#include "web_records.h"

CWebView::CWebView() = default;
CWebView::~CWebView() = default;

CWebFrame* CWebView::Frame() const { return dynamic_cast<CWebFrame*>(GetParentFrame()); }

void CWebView::Navigate(const std::string& url) {
  BrowserNavigation navigation;
  navigation.url = url;
  NavigateBrowser(navigation);
}

void CWebView::Reset() {
  CSharedPageView::Reset();
  m_bClicked = FALSE;
  m_bCanGoBack = FALSE;
  m_bCanGoForward = FALSE;
  m_bKept = false;
  m_kept = BrowserNavigation{};
  m_strLastUrl.clear();  // "about:blank" is what the pooled view completes
}

void CWebView::SendPayload(const std::string& payload) {
  if (CWebFrame* frame = Frame())
    frame->SendPageData(GetPageId(), reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

void CWebView::OnNavigateStart(const BrowserNavigation& navigation) {
  if (navigation.postData.empty()) return;
  if (navigation.hasPassword) {
    // The members would all sign in with it: such a post is sent as its URL only.
    Log("page %08X: a form with a password field is shared as its URL only", GetPageId());
    m_bKept = false;
    return;
  }
  m_kept = navigation;
  m_bKept = true;
}

void CWebView::OnNavigateComplete(const std::string& location) {
  // A repeat of the last address, as after a refresh, is not sent again.
  if (location == m_strLastUrl) return;
  m_strLastUrl = location;
  if (IsPooled() || !Frame()) return;
  PageNavigateData data;
  data.url = location;
  // The post data goes along only when the page ended at the address posted to; after a redirect
  // to another address the URL is sent alone.
  if (m_bKept && location == m_kept.url) {
    data.flags = m_kept.flags;
    data.frame = m_kept.frame;
    data.headers = m_kept.headers;
    data.postData = m_kept.postData;
  }
  const std::string payload = BuildPageNavigateData(data);
  if (payload.empty()) {
    Log("page %08X: navigation of %zu bytes cannot be described and is not sent", GetPageId(),
        data.url.size() + data.headers.size() + data.postData.size());
    return;
  }
  SendPayload(payload);
}

IBrowserView* CWebView::OnNewWindow() {
  IBrowserView* target = nullptr;
  CWebFrame* frame = Frame();
  if (frame && frame->HasControl() && m_bClicked) {
    // The new page's browser is handed back as the target of the window; null refuses it.
    if (CWebView* view = frame->OpenPopupPage()) target = view->Browser();
  } else {
    Log("page %08X: new window refused (%s)", GetPageId(), m_bClicked ? "no data control" : "no click before it");
  }
  // Cleared on refusal too, so one click opens at most one window.
  m_bClicked = FALSE;
  return target;
}

void CWebView::OnTitleChange(const std::string& title) {
  if (IsPooled()) return;
  if (CWebFrame* frame = Frame()) frame->SetPageTitle(GetPageId(), title.c_str());
}

void CWebView::OnCommandStateChange(BrowserCommand command, bool enabled) {
  if (command == BrowserCommand::Forward) m_bCanGoForward = enabled;
  else if (command == BrowserCommand::Back) m_bCanGoBack = enabled;
}

void CWebView::OnStatusTextChange(const std::string& text) { m_strStatus = text; }

bool CWebView::InputAllowed() const {
  CWebFrame* frame = Frame();
  // A view without a parent web frame takes input freely; otherwise data control decides.
  return !frame || frame->HasControl();
}

void CWebView::OnInputPassed(BrowserInput input) {
  if (input == BrowserInput::LeftDown) m_bClicked = TRUE;
}
