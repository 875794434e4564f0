/*
 * Owns the page views and moves them between two lists: m_pages for open pages and m_pool for
 * closed ones waiting to be used again. Creating a page takes a pooled view before it makes a new
 * window; closing one resets its view and pools it. m_pActiveView points into m_pages without
 * owning, so it is cleared before its view leaves that list.
 */
#include "web_view_man_view.h"

#include <algorithm>

CWebViewManView::CWebViewManView() = default;

CWebViewManView::~CWebViewManView() {
  m_pActiveView = nullptr;
  m_pages.clear();
  m_pool.clear();
}

void CWebViewManView::OnDestroy() {
  // The views go with the manager's window (each destroys its window, then is deleted).
  m_pActiveView = nullptr;
  m_pages.clear();
  m_pool.clear();
  CView::OnDestroy();
}

void CWebViewManView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(255, 255, 255));
}

CWebView* CWebViewManView::CreatePage(uint32_t pageId) {
  std::unique_ptr<CWebView> view;
  if (m_pool.empty()) {
    CRect client;
    GetClientRect(&client);
    view = std::make_unique<CWebView>();
    if (!view->CreateView(this, client)) return nullptr;
    view->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  } else {
    view = std::move(m_pool.front());
    m_pool.erase(m_pool.begin());
  }
  // The id must not belong to an open page, because FindPage and ClosePage act on the first match.
  view->SetPageId(pageId);
  view->SetOpen();
  view->ShowWindow(SW_HIDE);
  m_pages.push_back(std::move(view));
  return m_pages.back().get();
}

CWebView* CWebViewManView::FindPage(uint32_t pageId) const {
  for (const auto& view : m_pages)
    if (view->GetPageId() == pageId) return view.get();
  return nullptr;
}

CWebView* CWebViewManView::GetPage(int index) const {
  if (index < 0 || index >= static_cast<int>(m_pages.size())) return nullptr;
  return m_pages[index].get();
}

BOOL CWebViewManView::ClosePage(uint32_t pageId) {
  auto it = std::find_if(m_pages.begin(), m_pages.end(), [pageId](const auto& v) { return v->GetPageId() == pageId; });
  if (it == m_pages.end()) return FALSE;
  if (it->get() == m_pActiveView) m_pActiveView = nullptr;
  std::unique_ptr<CWebView> view = std::move(*it);
  m_pages.erase(it);
  view->Reset();
  // Put at the front, where CreatePage takes from, so the page closed last is used again first.
  m_pool.insert(m_pool.begin(), std::move(view));
  return TRUE;
}

void CWebViewManView::CloseAllPages() {
  m_pActiveView = nullptr;
  for (auto& view : m_pages) {
    view->Reset();
    m_pool.push_back(std::move(view));
  }
  m_pages.clear();
}

BOOL CWebViewManView::ActivatePage(uint32_t pageId) {
  CWebView* view = FindPage(pageId);
  // This also holds when the id is unknown and no page is active, as both are null then.
  if (view == m_pActiveView) return FALSE;
  if (m_pActiveView && m_pActiveView->GetSafeHwnd()) m_pActiveView->ShowWindow(SW_HIDE);
  // From here an unknown id leaves no page shown, and the result is still TRUE.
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

void CWebViewManView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  // Only the shown page follows the size; a hidden one is fitted when ActivatePage shows it.
  if (m_pActiveView && m_pActiveView->GetSafeHwnd()) m_pActiveView->MoveWindow(0, 0, cx, cy);
}
