// IBrowserView: the HTML view behind one shared web page, as CWebView uses it. The terminal's
// implementation is the Qt WebEngine adapter (webengine_browser_view.h); the frame tests use a
// fake. Everything runs on the UI thread; events arrive through IBrowserViewEvents.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CWnd;

// One navigation as it starts or as it is asked for.
struct BrowserNavigation {
  uint32_t flags = 0;
  std::string url;
  std::string frame;     // target frame name; empty for the top level
  std::string headers;   // "Name: value\r\n" lines
  std::string postData;  // empty: no post
  bool hasPassword = false;  // a form post that held a password field (start events only)
};

// The browser's command states (as CSC_NAVIGATEFORWARD and CSC_NAVIGATEBACK).
enum class BrowserCommand { Forward = 1, Back = 2 };

// Input that reaches the page; the gate may swallow it.
enum class BrowserInput { LeftDown, LeftUp, LeftDouble, RightDown, RightUp, RightDouble, Key };

class IBrowserView;

class IBrowserViewEvents {
 public:
  virtual ~IBrowserViewEvents() = default;
  // A top-level navigation starts (before any byte is loaded). Post data is set for form posts.
  virtual void OnNavigateStart(const BrowserNavigation& navigation) = 0;
  // A top-level navigation completed; the location is the page's URL, encoded.
  virtual void OnNavigateComplete(const std::string& location) = 0;
  // The page wants a new window: the view to load it in, or null to cancel.
  virtual IBrowserView* OnNewWindow() = 0;
  virtual void OnTitleChange(const std::string& title) = 0;
  virtual void OnCommandStateChange(BrowserCommand command, bool enabled) = 0;
  virtual void OnStatusTextChange(const std::string& text) = 0;
  // True swallows the input (the page never sees it).
  virtual bool OnInput(BrowserInput input) = 0;
};

struct BrowserScroll {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;   // scrollable contents
  int32_t height = 0;
};

class IBrowserView {
 public:
  virtual ~IBrowserView() = default;
  virtual void SetEvents(IBrowserViewEvents* events) = 0;
  // Flags are informational only; headers and post data go with the request.
  virtual void Navigate(const BrowserNavigation& navigation) = 0;
  virtual void Stop() = 0;
  virtual void Refresh() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual std::string LocationUrl() const = 0;
  // The page's scroll position and contents size as last known; false when there is no page.
  virtual bool GetScroll(BrowserScroll* scroll) const = 0;
  virtual void SetScroll(int32_t left, int32_t top) = 0;
  // Stops, loads "about:blank" and forgets the history.
  virtual void Reset() = 0;
  // Places the view over its host window's client area.
  virtual void SetBounds(int width, int height) = 0;
};

// Makes the view of one page inside its host window (a CWebView); null when it cannot be made.
using BrowserViewFactory = std::function<std::unique_ptr<IBrowserView>(CWnd* host)>;
