/*
 * Builds the data pane's pages on request and owns the ones it makes itself. CreatePage turns a
 * tab number into a window under the tab control: tabs 0 and 1 come from the caller's makers, or
 * from a placeholder while a maker is empty, and tabs 2 and 3 are always made here. Pages from a
 * maker are passed on as plain pointers, so CloseAll destroys only what this object holds.
 */
#include "real_data_pane_pages.h"

#include "data_tab_ctrl.h"
#include "screen_broadcast_dlg.h"
#include "web_frame.h"

namespace {

class CRealDataPanePages final : public IDataPanePages {
 public:
  explicit CRealDataPanePages(DataPaneMakers makers) : m_makers(std::move(makers)) {}

  CWnd* CreatePage(int tab, CDataTabCtrl& tabs, CWnd& wall) override {
    switch (tab) {
      case 0:
        if (m_makers.whiteboard) return m_makers.whiteboard(tabs, wall);
        return Placeholder(tab, tabs, IDS_TAB_WHITEBOARD);
      case 1:
        if (m_makers.document) return m_makers.document(tabs, wall);
        return Placeholder(tab, tabs, IDS_TAB_DOCUMENT);
      case 2: {
        m_web = std::make_unique<CWebFrame>();
        m_web->m_bAutoDelete = FALSE;  // owned here, not by its window
        if (!m_web->CreateFrame(&tabs, CRect(0, 0, 10, 10))) return nullptr;
        return m_web.get();
      }
      case 3: {
        m_screen = std::make_unique<CDlgScreenBroadcast>(&tabs);
        if (!m_screen->Create(&tabs)) return nullptr;
        // Without caption and sizing border the dialog sits in the tab as a fixed pane.
        m_screen->ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0);
        return m_screen.get();
      }
      default: return nullptr;
    }
  }

  void CloseAll() override {
    if (m_makers.closeWhiteboardTransfers) m_makers.closeWhiteboardTransfers();
    // A page whose creation failed is still held here without a window, hence the handle test.
    if (m_web && m_web->m_hWnd) m_web->DestroyWindow();
    m_web.reset();
    if (m_screen && m_screen->m_hWnd) m_screen->DestroyWindow();
    m_screen.reset();
    for (auto& p : m_placeholders) p.reset();
  }

 private:
  CWnd* Placeholder(int tab, CDataTabCtrl& tabs, UINT caption) {
    m_placeholders[tab] = std::make_unique<CDataPanePlaceholder>();
    if (!m_placeholders[tab]->Create(&tabs, LoadStringResource(caption))) return nullptr;
    return m_placeholders[tab].get();
  }

  DataPaneMakers m_makers;
  std::unique_ptr<CWebFrame> m_web;
  std::unique_ptr<CDlgScreenBroadcast> m_screen;
  // Indexed by tab number, so only tabs 0 and 1 can have a placeholder.
  std::unique_ptr<CDataPanePlaceholder> m_placeholders[2];
};

}  // namespace

std::unique_ptr<IDataPanePages> RealDataPanePages(DataPaneMakers makers) {
  return std::make_unique<CRealDataPanePages>(std::move(makers));
}
