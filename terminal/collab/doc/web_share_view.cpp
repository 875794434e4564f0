#include "web_share_view.h"

#include "doc_address.h"
#include "doc_records.h"
#include "login_info.h"
#include "terminal_config.h"
#include "web_policy.h"
#include "web_records.h"
#include "web_share_frame.h"

namespace {
constexpr const char kBlank[] = "about:blank";
}

CWebShareView::CWebShareView() = default;
CWebShareView::~CWebShareView() = default;

CWebShareFrame* CWebShareView::Frame() const { return dynamic_cast<CWebShareFrame*>(GetParentFrame()); }

void CWebShareView::SetDocKind(BYTE kind) {
  m_nKind = kind;
  m_strHost = HttpServerHost(g_LoginInfo.serverAddress);
}

std::string CWebShareView::AddressOf(const std::string& url) {
  const std::string address = DocumentAddress(m_nKind, url, m_strHost);
  if (address.empty())
    Log("page %08X: the address \"%.200s\" of a kind-%u document names no host and path: nothing opened", GetPageId(),
        url.c_str(), m_nKind);
  return address;
}

BOOL CWebShareView::OpenUrl(const std::string& url) {
  const std::string address = AddressOf(url);
  if (address.empty()) return FALSE;
  if (!IsReceivableUrl(address)) {
    // The address comes from the shared list or another member: it may not run or read anything
    // on this machine.
    Log("page %08X: document address refused (only http, https and about:blank are opened): %.200s", GetPageId(),
        address.c_str());
    return FALSE;
  }
  BrowserNavigation navigation;
  navigation.url = address;
  NavigateBrowser(navigation);
  return TRUE;
}

std::string CWebShareView::ReceivedNavigationUrl(const std::string& url) { return AddressOf(url); }

void CWebShareView::Reset() {
  CSharedPageView::Reset();
  m_bSuppressNextSend = TRUE;
  m_nKind = kDocKindServer;
  m_nDocId = kNoDocument;
}

void CWebShareView::SendPayload(const std::string& payload) {
  if (CWebShareFrame* frame = Frame())
    frame->SendPageData(GetPageId(), reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

void CWebShareView::OnNavigateStart(const BrowserNavigation& navigation) {
  if (IsPooled()) return;
  // The reset's own blank load may start after the view was taken from the pool again: it is not
  // the document's load and never counts as the first navigation.
  if (m_bSuppressNextSend && navigation.url == kBlank) return;
  const BOOL suppressed = m_bSuppressNextSend;
  m_bSuppressNextSend = FALSE;
  if (suppressed || navigation.url.empty() || !Frame()) return;
  PageNavigateData data;
  data.url = navigation.url;
  data.frame = navigation.frame;
  if (navigation.hasPassword) {
    // The members would all sign in with it: such a post is sent as its URL only.
    Log("page %08X: a form with a password field is shared as its URL only", GetPageId());
  } else {
    data.flags = navigation.postData.empty() ? 0 : navigation.flags;
    data.headers = navigation.headers;
    data.postData = navigation.postData;
  }
  const std::string payload = BuildPageNavigateData(data);
  if (payload.empty()) {
    Log("page %08X: navigation of %zu bytes cannot be described and is not sent", GetPageId(),
        data.url.size() + data.headers.size() + data.postData.size());
    return;
  }
  SendPayload(payload);
}

IBrowserView* CWebShareView::OnNewWindow() {
  Log("page %08X: new window refused", GetPageId());
  return nullptr;
}

bool CWebShareView::InputAllowed() const {
  CWebShareFrame* frame = Frame();
  return !frame || frame->HasControl();
}
