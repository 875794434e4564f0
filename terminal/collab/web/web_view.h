// CWebView: the window of one shared web page (a CSharedPageView). Beyond what both page panes
// share, it sends each completed top-level navigation (with the post data of a form post), opens
// a pop-up page for a window the page opens after a click, and follows the page's title and its
// back and forward states.
#pragma once
#include <cstdint>
#include <string>

#include "shared_page_view.h"

class CWebFrame;

class CWebView : public CSharedPageView {
 public:
  CWebView();
  ~CWebView() override;

  // Back to "about:blank", flags and received navigation cleared, hidden. The page id stays.
  void Reset() override;
  // A navigation asked for here (the address box): no flags, frame, headers or post data.
  void Navigate(const std::string& url);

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

 protected:
  const char* PaneName() const override { return "WebFrame"; }
  bool InputAllowed() const override;
  void OnInputPassed(BrowserInput input) override;
  void SendPayload(const std::string& payload) override;

 private:
  CWebFrame* Frame() const;

  bool m_bKept = false;  // a post navigation was captured at its start
  BrowserNavigation m_kept;
  std::string m_strLastUrl;
  std::string m_strStatus;
  BOOL m_bClicked = FALSE;
  BOOL m_bCanGoBack = FALSE;
  BOOL m_bCanGoForward = FALSE;
};
