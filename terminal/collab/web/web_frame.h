// CWebFrame: the web browsing page of the data pane. A tool bar (back, forward, stop, refresh, the
// address box, go), the page tab strip and the page manager view. The member with data control
// browses; opening, closing and activating pages, each completed navigation and each scroll
// position go out as WebPageRecords in the broadcast-data command (chaired meetings only), and
// every terminal applies the records it receives, whatever its data control or meeting mode.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "shared_page_send.h"
#include "skin_bars.h"
#include "skin_plain_controls.h"
#include "ui.h"
#include "web_records.h"
#include "zq_tab_ctrl.h"

class CWebView;
class CWebViewManView;

// Resource and control ids of the frame.
inline constexpr UINT IDR_WEB_TOOLBAR = 134;
inline constexpr UINT IDB_WEB_TOOLBAR = 514;
inline constexpr UINT ID_WEB_BACK = 32793;
inline constexpr UINT ID_WEB_FORWARD = 32797;
inline constexpr UINT ID_WEB_STOP = 32801;
inline constexpr UINT ID_WEB_REFRESH = 32805;
inline constexpr UINT ID_WEB_ADDRESS = 32809;
inline constexpr UINT ID_WEB_GO = 32812;
inline constexpr UINT IDC_WEB_TABS = 12345;
inline constexpr UINT IDS_WEB_OPENING = 61239;  // "正在打开..."

// Open pages a terminal keeps; further new-page records are refused.
inline constexpr int kMaxWebPages = 16;

// Registers the tool bar resource 134, its bitmap 514 (a file under "Res") and the strings.
void RegisterWebResources();

class CWebFrame : public CFrameWnd {
 public:
  CWebFrame();
  ~CWebFrame() override;

  // Creates the frame as a child window of parent.
  BOOL CreateFrame(CWnd* parent, const RECT& rect, UINT id = AFX_IDW_PANE_FIRST);

  void EnableControl(BOOL enable);
  BOOL HasControl() const { return m_bControl; }
  // Applies the records lying back to back; the bytes consumed (a partial or unknown record stops).
  size_t OnReceiveRecords(const uint8_t* data, size_t length);
  void SetPageTitle(uint32_t pageId, const char* text);
  // A new shared page for a window a page opens (closing a non-current page first when two are
  // open); null when none can be made.
  CWebView* OpenPopupPage();
  // Closes every page and opens the address box's address in a new page.
  void OpenAddress();

  int SendPageData(uint32_t pageId, const uint8_t* payload, size_t n);
  int SendNewPage(uint32_t pageId);
  int SendClosePage(uint32_t pageId);
  int SendActivatePage(uint32_t pageId);
  int SendCloseAll();

  // Where records go (default: the command channel's SendData).
  void SetRecordSender(WebRecordSender sender) { m_sender = std::move(sender); }

  CWebViewManView* GetManView() const { return m_pManView; }
  ZQTabCtrl& GetTabCtrl() { return m_wndTabCtrl; }
  CSkinEdit& GetAddressBox() { return m_wndAddress; }
  CSkinToolBar& GetToolBar() { return m_wndToolBar; }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnUpdateCommandUI(CCmdUI* cmdUI) override;
  BOOL HasCommandHandler(UINT id) override;
  BOOL OnCmdMsg(UINT id, int code) override;
  void RecalcLayout(BOOL notify = TRUE) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  uint32_t NewPageId() { return MakeSharedPageId(m_nPageCount); }
  int SendRecord(const std::string& record);
  // Steps of OpenAddress and OpenPopupPage: a page, its tab, selected and activated, announced.
  CWebView* OpenSharedPage();
  void PlaceAddressBox();
  CWebView* ActiveWebView() const;

  CSkinToolBar m_wndToolBar;
  ZQTabCtrl m_wndTabCtrl;
  CWebViewManView* m_pManView = nullptr;  // a child window that deletes itself with its window
  CSkinEdit m_wndAddress;
  BOOL m_bControl = FALSE;
  uint32_t m_nPageCount = 0;
  WebRecordSender m_sender;
};
