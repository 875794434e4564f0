// CWebViewManView: the web frame's view that holds one CWebView per open page (in the order they
// were opened) and a pool of reset views that new pages take before a new browser is made. Only
// the active page's view is shown, over the whole client area.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ui.h"
#include "web_view.h"

class CWebViewManView : public CView {
 public:
  CWebViewManView();
  ~CWebViewManView() override;

  // A view for the page (from the pool, else a new one), hidden; null when none can be made.
  CWebView* CreatePage(uint32_t pageId);
  // The first open page with the id, or null.
  CWebView* FindPage(uint32_t pageId) const;
  BOOL ClosePage(uint32_t pageId);
  void CloseAllPages();
  // FALSE when the page's view is already the active one.
  BOOL ActivatePage(uint32_t pageId);

  CWebView* GetActiveView() const { return m_pActiveView; }
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  int GetPoolCount() const { return static_cast<int>(m_pool.size()); }
  CWebView* GetPage(int index) const;

  void OnDraw(CDC* dc) override;

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;

 private:
  CWebView* m_pActiveView = nullptr;
  std::vector<std::unique_ptr<CWebView>> m_pages;  // open pages, in opening order
  std::vector<std::unique_ptr<CWebView>> m_pool;   // closed pages' views, the latest first
};
