/*
 * Supplies placeholder pages for the data pane: child windows of the tab control that only paint
 * their caption in grey. The factory keeps ownership of each page and hands out a plain pointer,
 * which holds until CloseAll or another CreatePage for the same tab.
 */
#include "data_pane_pages.h"

#include "data_tab_ctrl.h"

BOOL CDataPanePlaceholder::Create(CWnd* parent, const char* caption) {
  m_caption = caption;
  return CWnd::Create(nullptr, caption, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), parent, 0);
}

BOOL CDataPanePlaceholder::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  dc->FillSolidRect(&r, 0xF0F0F0);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(0x808080);
  dc->DrawText(m_caption, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  return TRUE;
}

namespace {

class CPlaceholderPages final : public IDataPanePages {
 public:
  CWnd* CreatePage(int tab, CDataTabCtrl& tabs, CWnd&) override {
    static const UINT captions[4] = {IDS_TAB_WHITEBOARD, IDS_TAB_DOCUMENT, IDS_TAB_WEB, IDS_TAB_SCREEN};
    // Checked before captions and m_pages, which have four entries each, are indexed.
    if (tab < 0 || tab > 3) return nullptr;
    m_pages[tab] = std::make_unique<CDataPanePlaceholder>();
    if (!m_pages[tab]->Create(&tabs, LoadStringResource(captions[tab]))) return nullptr;
    return m_pages[tab].get();
  }
  void CloseAll() override {
    for (auto& page : m_pages) page.reset();
  }

 private:
  std::unique_ptr<CDataPanePlaceholder> m_pages[4];
};

}  // namespace

std::unique_ptr<IDataPanePages> PlaceholderDataPanePages() { return std::make_unique<CPlaceholderPages>(); }
