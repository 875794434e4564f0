// CSharedPageView: what the views of the two shared page panes (web browsing, document pages)
// have in common. One window per shared page over an IBrowserView: it polls its scroll position
// every 100 ms and sends each change, applies received navigations and scroll positions (http,
// https and about:blank only, one Content-Type header, never into a named frame), and gates the
// mouse and keys: right buttons never reach the page, left buttons and keys only while the pane
// has data control. Pooled views keep their browser with "about:blank" loaded and send nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "browser_view.h"
#include "ui.h"

// The factory every new page view makes its browser with (null: no view can be made). The
// terminal sets the WebEngine adapter's; tests set a fake's.
void SetBrowserViewFactory(BrowserViewFactory factory);
const BrowserViewFactory& GetBrowserViewFactory();

class CSharedPageView : public CWnd, public IBrowserViewEvents {
 public:
  static constexpr UINT_PTR kScrollTimer = 107;
  static constexpr UINT kScrollPeriodMs = 100;

  CSharedPageView();
  ~CSharedPageView() override;

  // Creates the window as a child of parent and its browser; FALSE when either fails.
  BOOL CreateView(CWnd* parent, const RECT& rect);

  void SetPageId(uint32_t id) { m_nPageId = id; }
  uint32_t GetPageId() const { return m_nPageId; }
  // A received payload: navigation (kind 1) or scroll position (kind 2); others are ignored.
  void ApplyPageData(const uint8_t* payload, size_t n);
  void ApplyNavigate(const uint8_t* payload, size_t n);
  void ApplyScroll(const uint8_t* payload, size_t n);
  // Back to "about:blank", received navigation cleared, hidden, pooled. The page id stays.
  virtual void Reset();
  // Marks the view as one of the open pages again (taken from the pool).
  void SetOpen() { m_bPooled = false; }
  bool IsPooled() const { return m_bPooled; }

  IBrowserView* Browser() const { return m_browser.get(); }
  std::string GetLocationUrl() const { return m_browser ? m_browser->LocationUrl() : std::string(); }
  // The last received navigation (each below 260 bytes).
  const std::string& GetReceivedUrl() const { return m_recvUrl; }

  // IBrowserViewEvents: what both panes do alike.
  void OnTitleChange(const std::string&) override {}
  void OnCommandStateChange(BrowserCommand, bool) override {}
  void OnStatusTextChange(const std::string&) override {}
  bool OnInput(BrowserInput input) override;

 protected:
  // "WebFrame" or "DocFrame", for the log lines.
  virtual const char* PaneName() const = 0;
  // Whether the pane lets the left buttons and keys reach the page (its data control).
  virtual bool InputAllowed() const = 0;
  // Input that passed the gate.
  virtual void OnInputPassed(BrowserInput) {}
  // Sends a payload of this page through the pane's frame, when the view is in one.
  virtual void SendPayload(const std::string& payload) = 0;
  // The URL a received navigation opens; empty drops it (the override says why).
  virtual std::string ReceivedNavigationUrl(const std::string& url) { return url; }
  // Navigates the browser (the pooled mark goes).
  void NavigateBrowser(const BrowserNavigation& navigation);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  uint32_t m_nPageId = 0;
  int32_t m_nLastLeft = 0;
  int32_t m_nLastTop = 0;
  std::string m_recvUrl;
  std::string m_recvFrame;
  std::string m_recvHeaders;
  bool m_bPooled = false;  // reset and waiting in the pool: nothing it does is sent
  std::unique_ptr<IBrowserView> m_browser;
};
