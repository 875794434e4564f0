// TPageManView: the view of a shared page pane that holds one page view per open page (in the
// order they were opened) and a pool of reset views that new pages take before a new browser is
// made. Only the active page's view is shown, over the whole client area. The web browsing pane's
// CWebViewManView and the document pane's CWebShareViewManView are made of it; TView is a
// CSharedPageView.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui.h"

template <class TView>
class TPageManView : public CView {
 public:
  TPageManView() = default;
  ~TPageManView() override {
    m_pActiveView = nullptr;
    m_pages.clear();
    m_pool.clear();
  }

  // A view for the page (from the pool, else a new one), hidden; null when none can be made.
  TView* CreatePage(uint32_t pageId) {
    std::unique_ptr<TView> view;
    if (m_pool.empty()) {
      CRect client;
      GetClientRect(&client);
      view = std::make_unique<TView>();
      if (!view->CreateView(this, client)) return nullptr;
      view->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
    } else {
      view = std::move(m_pool.front());
      m_pool.erase(m_pool.begin());
    }
    view->SetPageId(pageId);
    view->SetOpen();
    view->ShowWindow(SW_HIDE);
    m_pages.push_back(std::move(view));
    return m_pages.back().get();
  }
  // The first open page with the id, or null.
  TView* FindPage(uint32_t pageId) const {
    for (const auto& view : m_pages)
      if (view->GetPageId() == pageId) return view.get();
    return nullptr;
  }
  BOOL ClosePage(uint32_t pageId) {
    auto it = std::find_if(m_pages.begin(), m_pages.end(), [pageId](const auto& v) { return v->GetPageId() == pageId; });
    if (it == m_pages.end()) return FALSE;
    if (it->get() == m_pActiveView) m_pActiveView = nullptr;
    std::unique_ptr<TView> view = std::move(*it);
    m_pages.erase(it);
    view->Reset();
    m_pool.insert(m_pool.begin(), std::move(view));
    return TRUE;
  }
  void CloseAllPages() {
    m_pActiveView = nullptr;
    for (auto& view : m_pages) {
      view->Reset();
      m_pool.push_back(std::move(view));
    }
    m_pages.clear();
  }
  // FALSE when the page's view is already the active one.
  BOOL ActivatePage(uint32_t pageId) {
    TView* view = FindPage(pageId);
    if (view == m_pActiveView) return FALSE;
    if (m_pActiveView && m_pActiveView->GetSafeHwnd()) m_pActiveView->ShowWindow(SW_HIDE);
    m_pActiveView = nullptr;
    if (view && view->GetSafeHwnd()) {
      m_pActiveView = view;
      CRect client;
      GetClientRect(&client);
      view->MoveWindow(&client);
      view->ShowWindow(SW_SHOW);
    }
    return TRUE;
  }

  TView* GetActiveView() const { return m_pActiveView; }
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  int GetPoolCount() const { return static_cast<int>(m_pool.size()); }
  TView* GetPage(int index) const {
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return nullptr;
    return m_pages[index].get();
  }

  void OnDraw(CDC* dc) override {
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, RGB(255, 255, 255));
  }

 protected:
  void OnSize(UINT type, int cx, int cy) override {
    CView::OnSize(type, cx, cy);
    if (m_pActiveView && m_pActiveView->GetSafeHwnd()) m_pActiveView->MoveWindow(0, 0, cx, cy);
  }
  void OnDestroy() override {
    // The views go with the manager's window (each destroys its window, then is deleted).
    m_pActiveView = nullptr;
    m_pages.clear();
    m_pool.clear();
    CView::OnDestroy();
  }

 private:
  TView* m_pActiveView = nullptr;
  std::vector<std::unique_ptr<TView>> m_pages;  // open pages, in opening order
  std::vector<std::unique_ptr<TView>> m_pool;   // closed pages' views, the latest first
};
