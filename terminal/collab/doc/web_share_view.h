// CWebShareView: the window of one shared document page (a CSharedPageView). It knows the
// document it shows (its list item id and kind) and opens kind-1 documents from the own server.
// Every top-level navigation start is sent (with the post data of a form post) except the first
// after creation or reset, which is the document's own load that every terminal makes itself.
// Windows a page wants to open are always refused.
#pragma once
#include <cstdint>
#include <string>

#include "shared_page_view.h"

class CWebShareFrame;

class CWebShareView : public CSharedPageView {
 public:
  static constexpr DWORD kNoDocument = 0xFFFFFFFF;

  CWebShareView();
  ~CWebShareView() override;

  void SetDocumentId(DWORD id) { m_nDocId = id; }
  DWORD GetDocumentId() const { return m_nDocId; }
  // Stores the kind and takes the own server's web host (the server address of g_LoginInfo, with
  // ":port" when "HttpServerPort" is not 80) as the host of kind-1 addresses.
  void SetDocKind(BYTE kind);
  BYTE GetDocKind() const { return m_nKind; }
  const std::string& GetHost() const { return m_strHost; }
  // Opens the document's address (doc_address.h); one that cannot be rewritten, or that is not
  // http, https or about:blank, opens nothing (FALSE, with a log line).
  BOOL OpenUrl(const std::string& url);
  // Back to "about:blank", kind 1, no document, the next navigation start not sent, hidden.
  void Reset() override;
  BOOL IsNextSendSuppressed() const { return m_bSuppressNextSend; }

  // IBrowserViewEvents
  void OnNavigateStart(const BrowserNavigation& navigation) override;
  void OnNavigateComplete(const std::string&) override {}
  IBrowserView* OnNewWindow() override;

 protected:
  const char* PaneName() const override { return "DocFrame"; }
  bool InputAllowed() const override;
  void SendPayload(const std::string& payload) override;
  std::string ReceivedNavigationUrl(const std::string& url) override;

 private:
  CWebShareFrame* Frame() const;
  // The address of the kind, or empty with a log line.
  std::string AddressOf(const std::string& url);

  DWORD m_nDocId = kNoDocument;
  BOOL m_bSuppressNextSend = TRUE;
  BYTE m_nKind = 1;
  std::string m_strHost;
};
