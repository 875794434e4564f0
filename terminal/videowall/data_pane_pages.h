// The data pane's four pages (whiteboard, document pages, web browsing, screen broadcast), made by
// a factory the main frame chooses: the terminal's pages (made by the main frame's pane set) or
// placeholders (tests and the gallery). Pages are children of the tab control.
#pragma once
#include <memory>

#include "ui.h"

class CDataTabCtrl;

inline constexpr UINT IDS_TAB_WHITEBOARD = 61582;  // "白板"
inline constexpr UINT IDS_TAB_DOCUMENT = 61583;    // "文档共享"
inline constexpr UINT IDS_TAB_WEB = 61584;         // "协同浏览"
inline constexpr UINT IDS_TAB_SCREEN = 61577;      // "屏幕广播"

class IDataPanePages {
 public:
  virtual ~IDataPanePages() = default;
  // Creates the page of tab (0 to 3) as a child of the tab control; null when it cannot be made.
  // The wall is the context of the whiteboard's record-send callback.
  virtual CWnd* CreatePage(int tab, CDataTabCtrl& tabs, CWnd& wall) = 0;
  // At the main window's close: the whiteboard's open file transfer dialogs, then every page.
  virtual void CloseAll() = 0;
};

// A page that shows its caption on a plain background, for pages not built into this program.
class CDataPanePlaceholder : public CWnd {
 public:
  BOOL Create(CWnd* parent, const char* caption);
  CString m_caption;

 protected:
  BOOL OnEraseBkgnd(CDC* dc) override;
};

// Placeholders for all four pages.
std::unique_ptr<IDataPanePages> PlaceholderDataPanePages();
