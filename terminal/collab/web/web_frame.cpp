/*
 * Runs the web browsing pane: a tool bar with an address box, a tab strip and a page manager, kept
 * in step with the other terminals by records. A local action changes the tabs and views and then
 * sends a record, while OnReceiveRecords makes the same changes from incoming records without
 * sending them back. The page id ties a tab, its view and its records together, so each step must
 * use the same id in all three. m_bControl, set by EnableControl, decides whether the tabs and the
 * address box respond and whether page data goes out.
 */
#include "web_frame.h"

#include "login_info.h"
#include "skin_resources.h"
#include "web_log.h"
#include "web_policy.h"
#include "web_view.h"
#include "web_view_man_view.h"

namespace {
constexpr int kToolBarHeight = 25;
constexpr int kAddressMinWidth = 100;
constexpr int kAddressRightGap = 25;
constexpr const char kOpeningText[] = "正在打开...";
}  // namespace

void RegisterWebResources() {
  // Every frame's constructor calls this, and the flag lets only the first call register.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterSkinResources();  // bitmap 514 is one of the skin resource files
  RegisterToolBarResource(IDR_WEB_TOOLBAR, 16, 15,
                          {ID_WEB_BACK, ID_WEB_FORWARD, ID_WEB_STOP, ID_WEB_REFRESH, ID_WEB_ADDRESS, ID_WEB_GO});
  // Each command string has the prompt before the line break and the tool tip after it, as MFC
  // lays them out.
  const std::pair<UINT, const char*> strings[] = {{ID_WEB_BACK, "返回\n返回"},     {ID_WEB_FORWARD, "前进\n前进"},
                                                  {ID_WEB_STOP, "停止\n停止"},     {ID_WEB_REFRESH, "刷新\n刷新"},
                                                  {ID_WEB_ADDRESS, "地址\n地址"},  {ID_WEB_GO, "转到\n转到"},
                                                  {IDS_WEB_OPENING, kOpeningText}};
  for (auto [id, text] : strings) RegisterStringResource(id, text);
}

CWebFrame::CWebFrame() {
  RegisterWebResources();
  m_sender = CommandChannelSender();
}

CWebFrame::~CWebFrame() = default;

BOOL CWebFrame::CreateFrame(CWnd* parent, const RECT& rect, UINT id) {
  if (!Create(nullptr, "协同浏览", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent)) return FALSE;
  SetDlgCtrlID(static_cast<int>(id));
  return TRUE;
}

int CWebFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  // The order matters: the address box is a child of the tool bar and takes its place from a
  // button there, and the border further down needs the tab strip's height. Returning -1 at any
  // step makes the window's creation fail.
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_TRANSPARENT,
                             WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_TOOLTIPS) ||
      !m_wndToolBar.LoadSkinToolBar(IDR_WEB_TOOLBAR, IDB_WEB_TOOLBAR, FALSE)) {
    WebFrameLog().Print("the tool bar cannot be made");
    return -1;
  }
  m_wndToolBar.SetHeight(kToolBarHeight);
  // The address button's place becomes a separator the address box covers.
  const int address = m_wndToolBar.CommandToIndex(ID_WEB_ADDRESS);
  // The minimum width is only a start; PlaceAddressBox widens the separator when the frame is
  // sized.
  m_wndToolBar.SetButtonInfo(address, ID_WEB_ADDRESS, TBBS_SEPARATOR, kAddressMinWidth);
  CRect box;
  m_wndToolBar.GetItemRect(address, &box);
  if (!m_wndAddress.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, box, &m_wndToolBar, ID_WEB_ADDRESS)) return -1;
  m_wndAddress.EnableWindow(m_bControl);
  m_wndAddress.SetFont(GetUIFont());
  if (!m_wndTabCtrl.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, IDC_WEB_TABS)) return -1;
  m_wndTabCtrl.ShowWindow(SW_SHOW);
  CCreateContext context;
  context.m_pNewViewClass = AfxViewFactory<CWebViewManView>();
  CView* view = CreateView(&context, AFX_IDW_PANE_FIRST);
  if (!view) return -1;
  m_pManView = static_cast<CWebViewManView*>(view);
  m_pManView->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  SetActiveView(m_pManView, FALSE);
  m_rectBorder = CRect(0, m_wndTabCtrl.GetTabHeight(), 0, 0);
  RecalcLayout();
  m_wndToolBar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);  // disabled until data control comes
  return 0;
}

void CWebFrame::RecalcLayout(BOOL notify) {
  if (!m_hWnd) return;
  // The top border keeps a strip free between the tool bar and the page view. The base class lays
  // out the view below it, then the query finds the area the bars leave and the tabs go at its
  // top. The handle tests cover layouts that run before OnCreate has made the strip.
  if (m_wndTabCtrl.GetSafeHwnd()) m_rectBorder = CRect(0, m_wndTabCtrl.GetTabHeight(), 0, 0);
  CFrameWnd::RecalcLayout(notify);
  if (!m_wndTabCtrl.GetSafeHwnd()) return;
  CRect left;
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposQuery, &left);
  m_wndTabCtrl.MoveWindow(left.left, left.top, left.Width(), m_wndTabCtrl.GetTabHeight());
}

void CWebFrame::PlaceAddressBox() {
  if (!m_wndToolBar.GetSafeHwnd() || !m_wndAddress.GetSafeHwnd()) return;
  const int index = m_wndToolBar.CommandToIndex(ID_WEB_ADDRESS);
  if (index < 0) return;
  CRect client, separator;
  GetClientRect(&client);
  m_wndToolBar.GetItemRect(index, &separator);
  // The box takes the width from its separator to the client's right edge, less the gap. With a
  // client 800 wide and the separator at 100 that is 675; with a client 200 wide it would be 75,
  // so the minimum of 100 applies.
  const int width = std::max<int>(client.right - separator.left - client.left - kAddressRightGap, kAddressMinWidth);
  m_wndToolBar.SetButtonInfo(index, ID_WEB_ADDRESS, TBBS_SEPARATOR, width);
  // Read again because the new width has changed the separator's rectangle; the box then covers
  // it, slightly lower at the top and shorter at the bottom.
  m_wndToolBar.GetItemRect(index, &separator);
  separator.top += 2;
  separator.bottom -= 4;
  m_wndAddress.MoveWindow(&separator);
}

void CWebFrame::OnSize(UINT type, int cx, int cy) {
  // Sizing also happens while the window is being created; PlaceAddressBox returns at once when
  // the bar or box is not there yet.
  PlaceAddressBox();
  CFrameWnd::OnSize(type, cx, cy);
}

void CWebFrame::EnableControl(BOOL enable) {
  // Made exactly TRUE or FALSE so the comparison with the stored state works for any nonzero
  // argument.
  enable = enable ? TRUE : FALSE;
  if (enable == m_bControl) return;
  m_bControl = enable;
  if (m_wndAddress.GetSafeHwnd()) m_wndAddress.EnableWindow(enable);
  // The buttons follow at once (the main window's idle pass keeps them in step afterwards).
  if (m_wndToolBar.GetSafeHwnd()) m_wndToolBar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
}

CWebView* CWebFrame::ActiveWebView() const { return m_pManView ? m_pManView->GetActiveView() : nullptr; }

// ---- sending

int CWebFrame::SendRecord(const std::string& record) { return SendPaneRecord("WebFrame", m_sender, record); }

int CWebFrame::SendPageData(uint32_t pageId, const uint8_t* payload, size_t n) {
  if (g_LoginInfo.meetingMode != kChairedMeeting) return 0;
  // Without data control nothing is sent, yet the result is 1, so a caller cannot tell this from a
  // record that went out.
  if (!m_bControl) return 1;
  // A first limit, on the payload alone. The finished record meets a smaller one in
  // SendPaneRecord, 32764 bytes in all.
  if (n > 0xFFFF) {
    WebFrameLog().Print("page %08X: a payload of %zu bytes does not fit the broadcast-data command and is not sent", pageId, n);
    return 0;
  }
  return SendRecord(BuildWebPageDataRecord(pageId, std::string_view(reinterpret_cast<const char*>(payload), n)));
}

int CWebFrame::SendNewPage(uint32_t pageId) { return SendRecord(BuildWebPageIdRecord(kWebNewPage, pageId)); }
int CWebFrame::SendClosePage(uint32_t pageId) { return SendRecord(BuildWebPageIdRecord(kWebClosePage, pageId)); }
int CWebFrame::SendActivatePage(uint32_t pageId) { return SendRecord(BuildWebPageIdRecord(kWebActivatePage, pageId)); }
int CWebFrame::SendCloseAll() { return SendRecord(BuildWebCloseAllRecord()); }

// ---- pages opened here

CWebView* CWebFrame::OpenSharedPage() {
  if (!m_pManView) return nullptr;
  const uint32_t id = NewPageId();
  CWebView* view = m_pManView->CreatePage(id);
  if (!view) return nullptr;
  // The tab shows the opening text until SetPageTitle replaces it.
  m_wndTabCtrl.AddItem(LoadStringResource(IDS_WEB_OPENING).GetString(), id);
  m_wndTabCtrl.SelectById(id);
  m_pManView->ActivatePage(id);
  // The new page goes first: a receiver ignores an activation or page data for an id it has not
  // opened.
  SendNewPage(id);
  SendActivatePage(id);
  return view;
}

void CWebFrame::OpenAddress() {
  if (!m_pManView) return;
  const std::string text = m_wndAddress.GetWindowText().GetString();
  const std::string url = AddressToUrl(text);
  if (url.empty()) return;
  // Refused before anything is closed, so the pages already open stay as they are.
  if (UrlScheme(url) == "file") {
    WebFrameLog().Print("address \"%.200s\" not opened: local files are not shared", text.c_str());
    return;
  }
  // An address replaces the whole set of pages, here and on the other terminals, instead of
  // loading into the current tab. The new page is announced by OpenSharedPage before the
  // navigation starts.
  m_wndTabCtrl.RemoveAllItems();
  m_pManView->CloseAllPages();
  SendCloseAll();
  CWebView* view = OpenSharedPage();
  if (!view) return;
  view->Navigate(url);
}

CWebView* CWebFrame::OpenPopupPage() {
  if (!m_pManView) return nullptr;
  // Popups keep the pane at two pages: with two open, one is closed to make room. The search runs
  // from the last tab and skips the current one, so with tabs 1 and 2 and tab 2 current, tab 1
  // goes. When no other tab is found the popup is cancelled.
  if (m_pManView->GetPageCount() >= 2) {
    const uint32_t current = m_wndTabCtrl.GetCurSelId();
    bool closed = false;
    for (int i = m_wndTabCtrl.GetItemCount() - 1; i >= 0 && !closed; --i) {
      const uint32_t id = m_wndTabCtrl.GetItemId(i);
      if (id == current) continue;
      m_wndTabCtrl.RemoveItem(id);
      // The closed view goes to the front of the pool, where CreatePage takes from, so the popup
      // reuses it.
      m_pManView->ClosePage(id);
      SendClosePage(id);
      closed = true;
    }
    if (!closed) return nullptr;
  }
  return OpenSharedPage();
}

void CWebFrame::SetPageTitle(uint32_t pageId, const char* text) { m_wndTabCtrl.SetItemText(pageId, text); }

// ---- received records

size_t CWebFrame::OnReceiveRecords(const uint8_t* data, size_t length) {
  // Counts the bytes of whole records handled. If a 10-byte record is followed by 3 bytes of the
  // next, the result is 10 and the caller still holds the 3.
  size_t used = 0;
  while (used < length && m_pManView) {
    WebRecordView record;
    const WebRecordStatus status = ReadWebRecord(data + used, length - used, &record);
    // Reading stops here, as the bytes after an unknown code cannot be split into records; they
    // are not counted as used.
    if (status == WebRecordStatus::UnknownCode) {
      WebFrameLog().Print("record code 0x%02X unknown: %zu bytes left unread", record.code, length - used);
      break;
    }
    if (status == WebRecordStatus::Partial) break;
    switch (record.code) {
      case kWebPageData:
        if (CWebView* view = m_pManView->FindPage(record.pageId)) view->ApplyPageData(record.payload, record.payloadSize);
        break;
      case kWebNewPage:
        // A repeated id would give two tabs and two views with one id, of which FindPage returns
        // only the first.
        if (m_pManView->FindPage(record.pageId)) {
          WebFrameLog().Print("page %08X is open already: new page ignored", record.pageId);
        } else if (m_pManView->GetPageCount() >= kMaxWebPages) {
          WebFrameLog().Print("page %08X refused: %d pages are open", record.pageId, kMaxWebPages);
        } else if (m_pManView->CreatePage(record.pageId)) {
          m_wndTabCtrl.AddItem(LoadStringResource(IDS_WEB_OPENING).GetString(), record.pageId);
        }
        break;
      case kWebClosePage:
        m_pManView->ClosePage(record.pageId);
        m_wndTabCtrl.RemoveItem(record.pageId);
        break;
      case kWebActivatePage:
        // An id that is not open is skipped whole; ActivatePage would otherwise hide the current
        // page and show none.
        if (CWebView* view = m_pManView->FindPage(record.pageId)) {
          m_pManView->ActivatePage(record.pageId);
          m_wndTabCtrl.SelectById(record.pageId);
          m_wndAddress.SetWindowText(view->GetLocationUrl().c_str());
        }
        break;
      case kWebCloseAll:
        m_pManView->CloseAllPages();
        m_wndTabCtrl.RemoveAllItems();
        m_wndAddress.SetWindowText("");
        break;
      default: break;
    }
    used += record.size;
  }
  return used;
}

// ---- tab strip, tool bar and keys

BOOL CWebFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (!header || header->idFrom != IDC_WEB_TABS) return CFrameWnd::OnNotify(wParam, lParam, result);
  if (!m_bControl) {
    *result = -1;  // the strip refuses the close or the change
    return TRUE;
  }
  *result = 0;
  if (header->code == ZQTCN_CLOSE) {
    // Read before the tab is removed, because the view and the close record need the same id
    // afterwards.
    const uint32_t id = m_wndTabCtrl.GetCurSelId();
    m_wndTabCtrl.RemoveItem(id);
    if (m_pManView) m_pManView->ClosePage(id);
    SendClosePage(id);
  } else if (header->code == TCN_SELCHANGE) {
    const uint32_t id = m_wndTabCtrl.GetCurSelId();
    if (m_pManView) m_pManView->ActivatePage(id);
    // Asked for again after the change: if the id has no page there is no active view, and nothing
    // is shown in the address box or sent.
    if (CWebView* view = ActiveWebView()) {
      m_wndAddress.SetWindowText(view->GetLocationUrl().c_str());
      SendActivatePage(view->GetPageId());
    }
  }
  return TRUE;
}

BOOL CWebFrame::OnCmdMsg(UINT id, int code) {
  // Only plain commands are handled here; other notification codes go to the base class.
  if (code != 0) return CFrameWnd::OnCmdMsg(id, code);
  CWebView* view = ActiveWebView();
  // The browser is null when no page is active. The page commands then do nothing but still count
  // as handled, so they are not routed further.
  IBrowserView* browser = view && view->GetSafeHwnd() ? view->Browser() : nullptr;
  switch (id) {
    case ID_WEB_BACK: if (browser) browser->GoBack(); return TRUE;
    case ID_WEB_FORWARD: if (browser) browser->GoForward(); return TRUE;
    case ID_WEB_STOP: if (browser) browser->Stop(); return TRUE;
    case ID_WEB_REFRESH: if (browser) browser->Refresh(); return TRUE;
    case ID_WEB_GO: OpenAddress(); return TRUE;
    default: return CFrameWnd::OnCmdMsg(id, code);
  }
}

BOOL CWebFrame::HasCommandHandler(UINT id) {
  switch (id) {
    // Must list the same commands as OnCmdMsg.
    case ID_WEB_BACK: case ID_WEB_FORWARD: case ID_WEB_STOP: case ID_WEB_REFRESH: case ID_WEB_GO: return TRUE;
    default: return CFrameWnd::HasCommandHandler(id);
  }
}

BOOL CWebFrame::OnUpdateCommandUI(CCmdUI* cmdUI) {
  CWebView* view = ActiveWebView();
  switch (cmdUI->m_nID) {
    // Back and forward need a page with history as well as data control; stop, refresh and go need
    // control alone.
    case ID_WEB_BACK: cmdUI->Enable(m_bControl && view && view->CanGoBack()); return TRUE;
    case ID_WEB_FORWARD: cmdUI->Enable(m_bControl && view && view->CanGoForward()); return TRUE;
    case ID_WEB_STOP: case ID_WEB_REFRESH: case ID_WEB_GO: cmdUI->Enable(m_bControl); return TRUE;
    default: return CFrameWnd::OnUpdateCommandUI(cmdUI);
  }
}

BOOL CWebFrame::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_wndAddress.GetSafeHwnd() &&
      msg->hwnd == m_wndAddress.GetSafeHwnd()) {
    // Enter in the address box is swallowed even without data control, so the edit control never
    // receives the key press.
    if (m_bControl) OpenAddress();
    return TRUE;
  }
  return CFrameWnd::PreTranslateMessage(msg);
}
