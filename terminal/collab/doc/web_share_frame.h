// CWebShareFrame: the document page of the data pane ("文档共享"). A page tab strip and the page
// manager view, no tool bar. The member with data control opens a document from the document-share
// tree; opening, closing and activating its page, each navigation start inside it and its scroll
// position go out as DocPageRecords in the broadcast-data command (chaired meetings only), and
// every terminal applies the records it receives, whatever its data control or meeting mode.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "doc_records.h"
#include "document_pages.h"
#include "page_frame_sink.h"
#include "shared_page_send.h"
#include "ui.h"
#include "zq_tab_ctrl.h"

class CWebShareView;
class CWebShareViewManView;

inline constexpr UINT IDC_DOC_TABS = 54321;
// Open pages a terminal keeps; further open-document records are refused.
inline constexpr int kMaxDocPages = 16;

class CWebShareFrame : public CFrameWnd, public ISharedPageFrame, public IDocumentPages {
 public:
  CWebShareFrame();
  ~CWebShareFrame() override;

  // Creates the frame as a child window of parent.
  BOOL CreateFrame(CWnd* parent, const RECT& rect, UINT id = AFX_IDW_PANE_FIRST);

  // ISharedPageFrame
  void EnableControl(BOOL enable) override { m_bControl = enable ? TRUE : FALSE; }
  size_t OnReceiveRecords(std::span<const BYTE> records) override {
    return OnReceiveRecords(records.data(), records.size());
  }
  BOOL HasControl() const { return m_bControl; }
  // Applies the records lying back to back; the bytes consumed (a partial or unknown record stops).
  size_t OnReceiveRecords(const uint8_t* data, size_t length);

  // IDocumentPages
  void OpenDocument(DWORD documentId, const char* url, const char* caption, const char* serverPath,
                    BYTE kind) override;

  int SendPageData(uint32_t pageId, const uint8_t* payload, size_t n);
  int SendOpenDocument(uint32_t pageId, const std::string& url, const std::string& caption,
                       const std::string& serverPath, BYTE kind);
  int SendClosePage(uint32_t pageId);
  int SendActivatePage(uint32_t pageId);
  int SendCloseAll();
  uint32_t NewPageId() { return MakeSharedPageId(m_nPageCount); }

  // Where records go (default: the command channel's SendData).
  void SetRecordSender(WebRecordSender sender) { m_sender = std::move(sender); }

  CWebShareViewManView* GetManView() const { return m_pManView; }
  ZQTabCtrl& GetTabCtrl() { return m_wndTabCtrl; }

  void RecalcLayout(BOOL notify = TRUE) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  int SendRecord(const std::string& record);
  // Record 0x11 as received: a page with the document's caption, opened but not activated.
  void OpenReceivedDocument(const DocRecordView& record);

  ZQTabCtrl m_wndTabCtrl;
  CWebShareViewManView* m_pManView = nullptr;  // a child window that deletes itself with its window
  BOOL m_bControl = FALSE;
  uint32_t m_nPageCount = 0;
  WebRecordSender m_sender;
};
