// CWebView: the window of one shared web page, over an IBrowserView. It sends each completed
// top-level navigation (with the post data of a form post) and each change of its scroll
// position through the web frame, applies received navigations and scroll positions, and gates
// the mouse and keys: right buttons never reach the page, left buttons and keys only while the
// frame has data control. Pooled views keep their browser with "about:blank" loaded.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "browser_view.h"
#include "ui.h"

class CWebFrame;

// The factory every new CWebView makes its browser with (null: no view can be made). The
// terminal sets the WebEngine adapter's; tests set a fake's.
void SetBrowserViewFactory(BrowserViewFactory factory);
const BrowserViewFactory& GetBrowserViewFactory();

class CWebView : public CWnd, public IBrowserViewEvents {
 public:
  static constexpr UINT_PTR kScrollTimer = 107;
  static constexpr UINT kScrollPeriodMs = 100;

  CWebView();
  ~CWebView() override;

  // Creates the window as a child of parent and its browser; FALSE when either fails.
  BOOL CreateView(CWnd* parent, const RECT& rect);

  void SetPageId(uint32_t id) { m_nPageId = id; }
  uint32_t GetPageId() const { return m_nPageId; }
  // A received payload: navigation (kind 1) or scroll position (kind 2); others are ignored.
  void ApplyPageData(const uint8_t* payload, size_t n);
  void ApplyNavigate(const uint8_t* payload, size_t n);
  void ApplyScroll(const uint8_t* payload, size_t n);
  // Back to "about:blank", flags and received navigation cleared, hidden. The page id stays.
  void Reset();
  // A navigation asked for here (the address box): no flags, frame, headers or post data.
  void Navigate(const std::string& url);
  // Marks the view as one of the open pages again (taken from the pool).
  void SetOpen() { m_bPooled = false; }

  IBrowserView* Browser() const { return m_browser.get(); }
  std::string GetLocationUrl() const { return m_browser ? m_browser->LocationUrl() : std::string(); }
  BOOL CanGoBack() const { return m_bCanGoBack; }
  BOOL CanGoForward() const { return m_bCanGoForward; }
  BOOL IsClicked() const { return m_bClicked; }
  const std::string& GetStatusText() const { return m_strStatus; }

  // IBrowserViewEvents
  void OnNavigateStart(const BrowserNavigation& navigation) override;
  void OnNavigateComplete(const std::string& location) override;
  IBrowserView* OnNewWindow() override;
  void OnTitleChange(const std::string& title) override;
  void OnCommandStateChange(BrowserCommand command, bool enabled) override;
  void OnStatusTextChange(const std::string& text) override;
  bool OnInput(BrowserInput input) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnDestroy() override;
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  CWebFrame* Frame() const;

  uint32_t m_nPageId = 0;
  bool m_bKept = false;  // a post navigation was captured at its start
  BrowserNavigation m_kept;
  std::string m_strLastUrl;
  std::string m_strStatus;
  BOOL m_bClicked = FALSE;
  BOOL m_bCanGoBack = FALSE;
  BOOL m_bCanGoForward = FALSE;
  int32_t m_nLastLeft = 0;
  int32_t m_nLastTop = 0;
  // The last received navigation (each below 260 bytes).
  std::string m_recvUrl;
  std::string m_recvFrame;
  std::string m_recvHeaders;
  bool m_bPooled = false;  // reset and waiting in the pool: nothing it completes is sent
  std::unique_ptr<IBrowserView> m_browser;
};
