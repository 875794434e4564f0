/*
 * Pages are made in two steps: MakeView creates the window and keeps the view in m_pending, then
 * CreatePage or CreateDownloadPage fills it and passes it to Adopt, which moves it into m_pages.
 * If filling fails, the window is destroyed and m_pending emptied, so m_pages holds only
 * initialised pages. m_pActive is a plain pointer to a page owned by m_pages and is cleared before
 * that page is destroyed.
 */
#include "wb_view_man_view.h"

#include <algorithm>
#include <cstdio>

#include "thread_util.h"
#include "win32_time.h"

CWBViewManView::CWBViewManView() = default;

CWBViewManView::~CWBViewManView() { RemoveAllPages(); }

// The sum wraps at 32 bits. With tick 1, thread id 2 and counter 3 it is ((256 + 2) << 8) + 3 =
// 66051; the counter separates pages made by one thread within the same tick.
DWORD CWBViewManView::NewPageId() const {
  const uint32_t base = ((GetTickCount() << 8) + static_cast<uint32_t>(GetCurrentThreadId())) << 8;
  return base + static_cast<uint32_t>(m_nPageCount);
}

// "/a/b.tar.gz" gives "b.tar", and "/a/.cfg" gives an empty title.
std::string CWBViewManView::TitleFromPath(const char* path) {
  if (!path) return std::string();
  const std::string p(path);
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return p;
  std::string name = p.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

CWBView* CWBViewManView::MakeView(WBToolSettings* settings) {
  if (!settings || !m_hWnd) return nullptr;
  CRect client;
  GetClientRect(&client);
  m_pending = std::make_unique<CWBView>();
  if (!m_pending->CreateView(settings, client, this)) {
    m_pending.reset();
    return nullptr;
  }
  // SendMessage returns only after the handler has run, so the initial update is over before the
  // caller fills the page.
  m_pending->SendMessage(WM_INITIALUPDATE, 0, 0);
  return m_pending.get();
}

void CWBViewManView::Adopt(std::unique_ptr<CWBView> view) {
  // Removal never lowers this counter, so after "WB 0" and "WB 1" the next default title is "WB 2"
  // even if one of them is gone.
  ++m_nPageCount;
  // EnableDrawing reaches only pages already in m_pages, so a page made later takes the current
  // permission here.
  view->EnableDrawing(m_bDrawing);
  m_pages.push_back(std::move(view));
}

CWBView* CWBViewManView::CreatePage(WBToolSettings* settings, int count, const char* const* paths) {
  CWBView* view = MakeView(settings);
  if (!view) return nullptr;
  std::string title;
  if (count > 0 && paths && paths[0]) {
    title = TitleFromPath(paths[0]);
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "WB %d", m_nPageCount);
    title = text;
  }
  if (!view->InitFromFiles(title.c_str(), NewPageId(), count, paths)) {
    view->DestroyWindow();
    m_pending.reset();
    return nullptr;
  }
  // Only ownership moves; the object stays where it is, so the raw pointer remains valid to
  // return.
  Adopt(std::move(m_pending));
  return view;
}

CWBView* CWBViewManView::CreateDownloadPage(WBToolSettings* settings, DWORD pageId, const char* title,
                                            const WBSize& pageSize, int count, int pictureCount) {
  CWBView* view = MakeView(settings);
  if (!view) return nullptr;
  if (!view->InitForDownload(title, pageId, pageSize, count, pictureCount)) {
    view->DestroyWindow();
    m_pending.reset();
    return nullptr;
  }
  Adopt(std::move(m_pending));
  return view;
}

CWBView* CWBViewManView::FindPage(DWORD pageId) const {
  for (const auto& page : m_pages)
    if (page->GetPageId() == pageId) return page.get();
  return nullptr;
}

CWBView* CWBViewManView::FindPageByShareItem(int shareItemId) const {
  for (const auto& page : m_pages)
    if (page->GetShareItemId() == shareItemId) return page.get();
  return nullptr;
}

CWBView* CWBViewManView::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].get() : nullptr;
}

void CWBViewManView::ActivatePage(DWORD pageId) {
  CWBView* page = FindPage(pageId);
  if (!page || page == m_pActive) return;
  if (m_pActive && m_pActive->GetSafeHwnd()) m_pActive->ShowWindow(SW_HIDE);
  m_pActive = page;
  if (m_hWnd && page->GetSafeHwnd()) {
    CRect client;
    GetClientRect(&client);
    page->MoveWindow(&client);
    page->ShowWindow(SW_SHOW);
  }
}

BOOL CWBViewManView::RemovePage(DWORD pageId) {
  auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](const auto& p) { return p->GetPageId() == pageId; });
  if (it == m_pages.end()) return FALSE;
  // The page leaves the list before its window is destroyed, so a lookup made during DestroyWindow
  // no longer finds it. No other page is activated in its place.
  std::unique_ptr<CWBView> page = std::move(*it);
  m_pages.erase(it);
  if (page.get() == m_pActive) m_pActive = nullptr;
  if (page->GetSafeHwnd()) page->DestroyWindow();
  return TRUE;
}

void CWBViewManView::RemoveAllPages() {
  m_pActive = nullptr;
  std::vector<std::unique_ptr<CWBView>> pages = std::move(m_pages);
  m_pages.clear();
  for (auto& page : pages)
    if (page->GetSafeHwnd()) page->DestroyWindow();
}

void CWBViewManView::EnableDrawing(BOOL enable) {
  // Any nonzero BOOL becomes TRUE, otherwise a value such as 2 would look like a change in the
  // comparison below.
  enable = enable ? TRUE : FALSE;
  if (enable == m_bDrawing) return;
  m_bDrawing = enable;
  for (const auto& page : m_pages) page->EnableDrawing(enable);
}

void CWBViewManView::ApplyZoom() {
  for (const auto& page : m_pages) page->OnZoomChanged();
}

void CWBViewManView::ApplyTool() {
  for (const auto& page : m_pages) page->OnToolChanged();
}

void CWBViewManView::OnDraw(CDC*) {}

void CWBViewManView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (m_pActive && m_pActive->GetSafeHwnd()) {
    CRect client;
    GetClientRect(&client);
    m_pActive->MoveWindow(&client);
    m_pActive->Invalidate(TRUE);
  }
}

void CWBViewManView::OnDestroy() {
  // The pages' windows go while the parent window still exists; the destructor's later call then
  // finds an empty list.
  RemoveAllPages();
  CView::OnDestroy();
}
