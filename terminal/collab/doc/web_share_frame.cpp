/*
 * Runs the document pane's frame: a tab strip above a view that holds the pages, kept in step with
 * other members through records. A local open or tab action changes strip and view and sends
 * records; OnReceiveRecords makes the matching changes from incoming ones and calls none of the
 * send methods itself. The page id ties a page, its tab and its records together, so strip and
 * view must be changed as a pair.
 */
#include "web_share_frame.h"

#include "login_info.h"
#include "text_cp936.h"
#include "web_log.h"
#include "web_share_view.h"
#include "web_share_view_man_view.h"

namespace {
constexpr const char kPane[] = "DocFrame";
}  // namespace

CWebShareFrame::CWebShareFrame() : m_sender(CommandChannelSender()) {}

CWebShareFrame::~CWebShareFrame() = default;

BOOL CWebShareFrame::CreateFrame(CWnd* parent, const RECT& rect, UINT id) {
  // Create sends WM_CREATE before it returns, so OnCreate has built the strip and the view by
  // then, and a -1 from it makes this return FALSE.
  if (!Create(nullptr, "文档共享", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent)) return FALSE;
  // CFrameWnd::Create takes no child id, so it is set afterwards.
  SetDlgCtrlID(static_cast<int>(id));
  return TRUE;
}

int CWebShareFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  // Created without size; RecalcLayout gives the strip its place.
  if (!m_wndTabCtrl.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, IDC_DOC_TABS)) return -1;
  m_wndTabCtrl.ShowWindow(SW_SHOW);
  CCreateContext context;
  context.m_pNewViewClass = AfxViewFactory<CWebShareViewManView>();
  // The frame's layout gives the area left over to the window with the id AFX_IDW_PANE_FIRST. The
  // cast below relies on the context naming this same view class.
  CView* view = CreateView(&context, AFX_IDW_PANE_FIRST);
  if (!view) return -1;
  m_pManView = static_cast<CWebShareViewManView*>(view);
  m_pManView->ShowWindow(SW_SHOW);
  m_pManView->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  SetActiveView(m_pManView, FALSE);
  RecalcLayout();
  return 0;
}

void CWebShareFrame::RecalcLayout(BOOL notify) {
  if (!m_hWnd) return;
  // The strip at the top with its own height, the pages below it.
  if (m_wndTabCtrl.GetSafeHwnd()) m_rectBorder = CRect(0, m_wndTabCtrl.GetTabHeight(), 0, 0);
  // The base call insets the view by m_rectBorder, so the border must be set before it: with a
  // strip 24 pixels high, the pages start at y = 24.
  CFrameWnd::RecalcLayout(notify);
  if (!m_wndTabCtrl.GetSafeHwnd()) return;
  CRect client;
  GetClientRect(&client);
  m_wndTabCtrl.MoveWindow(client.left, client.top, client.Width(), m_wndTabCtrl.GetTabHeight());
}

// ---- sending

int CWebShareFrame::SendRecord(const std::string& record) { return SendPaneRecord(kPane, m_sender, record); }

int CWebShareFrame::SendPageData(uint32_t pageId, const uint8_t* payload, size_t n) {
  // Outside a chaired meeting the result is 0, without data control it is 1; neither sends.
  if (g_LoginInfo.meetingMode != kChairedMeeting) return 0;
  if (!m_bControl) return 1;
  if (n > 0xFFFF) {
    PaneLog(kPane).Print("page %08X: a payload of %zu bytes does not fit the broadcast-data command and is not sent", pageId,
            n);
    return 0;
  }
  return SendRecord(BuildDocPageDataRecord(pageId, std::string_view(reinterpret_cast<const char*>(payload), n)));
}

int CWebShareFrame::SendOpenDocument(uint32_t pageId, const std::string& url, const std::string& caption,
                                     const std::string& serverPath, BYTE kind) {
  if (g_LoginInfo.meetingMode != kChairedMeeting) return 0;
  if (!m_bControl) return 1;
  std::string wireCaption, wireUrl, wirePath;
  // One text that does not convert stops the whole record, so receivers never get a document with
  // a part missing.
  if (!Utf8ToCp936(caption, wireCaption) || !Utf8ToCp936(url, wireUrl) || !Utf8ToCp936(serverPath, wirePath)) {
    PaneLog(kPane).Print("document \"%.100s\" is not sent: its caption, address or server path has no CP936 form",
            caption.c_str());
    return 0;
  }
  return SendRecord(BuildDocOpenRecord(pageId, kind, wireCaption, wireUrl, wirePath));
}

int CWebShareFrame::SendClosePage(uint32_t pageId) { return SendRecord(BuildDocPageIdRecord(kDocClosePage, pageId)); }
int CWebShareFrame::SendActivatePage(uint32_t pageId) {
  return SendRecord(BuildDocPageIdRecord(kDocActivatePage, pageId));
}
int CWebShareFrame::SendCloseAll() { return SendRecord(BuildDocCloseAllRecord()); }

// ---- documents opened here

void CWebShareFrame::OpenDocument(DWORD documentId, const char* url, const char* caption, const char* serverPath,
                                  BYTE kind) {
  if (!url || !caption || !serverPath || !m_pManView) return;
  // A document already open is not loaded again: with control its page comes to the front here and
  // is announced, without control the call changes nothing.
  if (CWebShareView* open = m_pManView->FindDocument(documentId)) {
    if (m_bControl) {
      const uint32_t id = open->GetPageId();
      m_pManView->ActivatePage(id);
      m_wndTabCtrl.SelectById(id);
      SendActivatePage(id);
    }
    return;
  }
  // Checked before the pages are closed, so an empty address leaves the open ones alone.
  if (!*url) return;
  // A new document replaces all open pages. The close-all record goes out ahead of the open
  // record, because a receiver applies records in order and would otherwise drop the new page too.
  if (m_pManView->GetPageCount() > 0) {
    m_wndTabCtrl.RemoveAllItems();
    m_pManView->CloseAllPages();
    SendCloseAll();
  }
  const uint32_t id = NewPageId();
  CWebShareView* view = m_pManView->CreatePage(id);
  if (!view || !view->GetSafeHwnd()) return;
  // The document id stays local; the open record carries just the page id.
  view->SetDocumentId(documentId);
  view->SetDocKind(kind);
  m_wndTabCtrl.AddItem(caption, id);
  m_wndTabCtrl.SelectById(id);
  m_pManView->ActivatePage(id);
  SendOpenDocument(id, url, caption, serverPath, kind);
  // Sent after the open record, since a receiver ignores activation of a page it does not have.
  SendActivatePage(id);
  view->OpenUrl(url);
}

// ---- received records

void CWebShareFrame::OpenReceivedDocument(const DocRecordView& record) {
  if (m_pManView->FindPage(record.pageId)) {
    PaneLog(kPane).Print("page %08X is open already: open document ignored", record.pageId);
    return;
  }
  // Received documents are added beside the open ones, unlike a local open, which clears the pane
  // first, so the count needs a bound here.
  if (m_pManView->GetPageCount() >= kMaxDocPages) {
    PaneLog(kPane).Print("page %08X refused: %d pages are open", record.pageId, kMaxDocPages);
    return;
  }
  CWebShareView* view = m_pManView->CreatePage(record.pageId);
  if (!view) return;
  m_wndTabCtrl.AddItem(DocRecordText(record.caption).c_str(), record.pageId);
  const std::string url = DocRecordText(record.url);
  const std::string serverPath = DocRecordText(record.serverPath);  // read, not used by the page
  (void)serverPath;
  view->SetDocKind(record.kind);
  view->OpenUrl(url);
}

// Applies whole records in order and returns the bytes used. A partial record at the end is not
// counted: of 20 bytes holding two 8-byte close records and 4 bytes of a third, 16 are used.
size_t CWebShareFrame::OnReceiveRecords(const uint8_t* data, size_t length) {
  size_t used = 0;
  while (used < length && m_pManView) {
    DocRecordView record;
    const WebRecordStatus status = ReadDocRecord(data + used, length - used, &record);
    // An unknown code gives no length, so the next record cannot be found and reading stops.
    if (status == WebRecordStatus::UnknownCode) {
      PaneLog(kPane).Print("record code 0x%02X unknown: %zu bytes left unread", record.code, length - used);
      break;
    }
    if (status == WebRecordStatus::Partial) break;
    switch (record.code) {
      case kDocPageData:
        // Data for a page that is not open is dropped, yet its bytes count as used, so the records
        // behind it are still reached.
        if (CWebShareView* view = m_pManView->FindPage(record.pageId))
          view->ApplyPageData(record.payload, record.payloadSize);
        break;
      case kDocOpenDocument:
        OpenReceivedDocument(record);
        break;
      case kDocClosePage:
        m_pManView->ClosePage(record.pageId);
        m_wndTabCtrl.RemoveItem(record.pageId);
        break;
      case kDocActivatePage:
        // Without this check the view and strip would be asked to select a page that does not
        // exist.
        if (m_pManView->FindPage(record.pageId)) {
          m_pManView->ActivatePage(record.pageId);
          m_wndTabCtrl.SelectById(record.pageId);
        }
        break;
      case kDocCloseAll:
        m_pManView->CloseAllPages();
        m_wndTabCtrl.RemoveAllItems();
        break;
      default: break;
    }
    used += record.size;
  }
  return used;
}

// ---- tab strip

BOOL CWebShareFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (!header || header->idFrom != IDC_DOC_TABS) return CFrameWnd::OnNotify(wParam, lParam, result);
  if (!m_bControl) {
    *result = -1;  // the strip refuses the close or the change
    return TRUE;
  }
  if (header->code == ZQTCN_CLOSE) {
    // Read before the tab is removed, because afterwards the selection no longer names the closed
    // page.
    const uint32_t id = m_wndTabCtrl.GetCurSelId();
    m_wndTabCtrl.RemoveItem(id);
    if (m_pManView) m_pManView->ClosePage(id);
    SendClosePage(id);
  } else if (header->code == TCN_SELCHANGE) {
    const uint32_t id = m_wndTabCtrl.GetCurSelId();
    if (m_pManView) m_pManView->ActivatePage(id);
    // The id sent is that of the view's active page after the switch, so nothing goes out when no
    // page is active.
    if (CWebShareView* view = m_pManView ? m_pManView->GetActiveView() : nullptr) SendActivatePage(view->GetPageId());
  }
  LRESULT base = 0;
  // The base's answer lands in a local and is discarded; the strip gets 0 and carries on.
  CFrameWnd::OnNotify(wParam, lParam, &base);  // the notification goes on to the base handling
  *result = 0;
  return TRUE;
}
