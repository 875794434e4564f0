// A browser view for the web frame's tests: it records what the frame asks of it, and the test
// drives its events (navigation start and completion, new windows, titles, input) by hand.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "browser_view.h"

class CFakeBrowserView : public IBrowserView {
 public:
  // Every fake made by the factory so far, in creation order (owned by their CWebView).
  static std::vector<CFakeBrowserView*>& Made() {
    static std::vector<CFakeBrowserView*> made;
    return made;
  }
  static BrowserViewFactory Factory() {
    return [](CWnd*) {
      auto view = std::make_unique<CFakeBrowserView>();
      Made().push_back(view.get());
      return std::unique_ptr<IBrowserView>(std::move(view));
    };
  }
  ~CFakeBrowserView() override {
    auto& made = Made();
    for (auto& p : made)
      if (p == this) p = nullptr;
  }

  void SetEvents(IBrowserViewEvents* e) override { events = e; }
  void Navigate(const BrowserNavigation& n) override { navigations.push_back(n); }
  void Stop() override { ++stops; }
  void Refresh() override { ++refreshes; }
  void GoBack() override { ++backs; }
  void GoForward() override { ++forwards; }
  std::string LocationUrl() const override { return location; }
  bool GetScroll(BrowserScroll* s) const override {
    *s = scroll;
    return true;
  }
  void SetScroll(int32_t left, int32_t top) override {
    scroll.left = left;
    scroll.top = top;
    ++scrollsSet;
  }
  void Reset() override {
    ++resets;
    location = "about:blank";
    scroll = {};
  }
  void SetBounds(int w, int h) override { width = w, height = h; }

  // Drivers: what the browser would report.
  void Complete(const std::string& url) {
    location = url;
    events->OnNavigateComplete(url);
  }
  void Post(const std::string& url, const std::string& body, bool password = false) {
    BrowserNavigation n;
    n.url = url;
    n.flags = 0x40;
    n.headers = "Content-Type: application/x-www-form-urlencoded\r\n";
    n.postData = body;
    n.hasPassword = password;
    events->OnNavigateStart(n);
    Complete(url);
  }

  IBrowserViewEvents* events = nullptr;
  std::vector<BrowserNavigation> navigations;
  std::string location = "about:blank";
  BrowserScroll scroll;
  int stops = 0, refreshes = 0, backs = 0, forwards = 0, resets = 0, scrollsSet = 0;
  int width = 0, height = 0;
};
