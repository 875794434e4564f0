/*
 * Creates, shows, resizes and destroys the page views, held as raw pointers in creation order with
 * at most one of them active. A view starts hidden in CreatePage, becomes visible through
 * ActivatePage, and goes through the Remove methods or with this window. Since a view's window
 * deletes the view, the pointers to it are dropped before DestroyWindow is called.
 */
#include "twb_view_man_view.h"

#include <algorithm>

#include "twb_view.h"

namespace {
constexpr UINT kPageViewId = 0xE900;  // the first view id of a frame
}

TWBViewManView::TWBViewManView(CWBPageSet* settings, IReplayFiles* files) : m_settings(settings), m_files(files) {}

TWBViewManView::~TWBViewManView() = default;

TWBView* TWBViewManView::CreatePage(WBPage* page) {
  if (!m_settings || !page || !m_hWnd) return nullptr;
  auto* view = new TWBView(m_settings, m_files);
  view->m_bAutoDelete = FALSE;  // ours until its window exists
  if (!view->CreateView(this, kPageViewId)) {
    delete view;
    return nullptr;
  }
  view->m_bAutoDelete = TRUE;
  view->SendMessage(WM_INITIALUPDATE);
  view->ShowWindow(SW_HIDE);
  if (!view->Init(page)) {
    view->DestroyWindow();  // deletes the view
    return nullptr;
  }
  ++m_count;
  m_views.push_back(view);
  return view;
}

void TWBViewManView::ActivatePage(DWORD id) {
  for (TWBView* view : m_views) {
    // An unknown id leaves the shown page as it is; the active view is skipped, so it is not
    // hidden and shown again.
    if (view->GetPageId() != id || view == m_active) continue;
    if (m_active && IsWindow(m_active->m_hWnd)) m_active->ShowWindow(SW_HIDE);
    m_active = view;
    CRect client;
    GetClientRect(&client);
    // OnSize moves only the active view, so a hidden page gets the current client size here.
    view->MoveWindow(&client);
    view->ShowWindow(SW_SHOW);
  }
}

BOOL TWBViewManView::RemovePage(DWORD id) {
  auto it = std::find_if(m_views.begin(), m_views.end(), [id](TWBView* v) { return v->GetPageId() == id; });
  if (it == m_views.end()) return FALSE;
  TWBView* view = *it;
  m_views.erase(it);
  --m_count;
  if (view == m_active) m_active = nullptr;
  view->DestroyWindow();
  return TRUE;
}

void TWBViewManView::RemoveAllPages() {
  m_active = nullptr;
  std::vector<TWBView*> views;
  // The list is emptied first, so code running during DestroyWindow finds no dying view in it.
  views.swap(m_views);
  m_count = 0;
  for (TWBView* view : views) view->DestroyWindow();
}

TWBView* TWBViewManView::FindPage(DWORD id) const {
  for (TWBView* view : m_views)
    if (view->GetPageId() == id) return view;
  return nullptr;
}

TWBView* TWBViewManView::FindPageView(const WBPage* page) const {
  for (TWBView* view : m_views)
    if (view->GetPage() == page) return view;
  return nullptr;
}

void TWBViewManView::RefitAllPages() {
  for (TWBView* view : m_views) view->FitWidth();
}

BOOL TWBViewManView::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(0, 0, 0));
  return TRUE;
}

void TWBViewManView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (m_active && IsWindow(m_active->m_hWnd)) m_active->MoveWindow(0, 0, cx, cy);
}

void TWBViewManView::OnDestroy() {
  // WM_DESTROY reaches a parent before its children, so the views still exist here.
  RemoveAllPages();
  CView::OnDestroy();
}
