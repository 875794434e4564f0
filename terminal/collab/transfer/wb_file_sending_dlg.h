// CDlgWBFileSending (template 530): uploads the pictures of a whiteboard document to the file
// server; after the start the creator reads the compressed flag and the server folder. The end
// goes to the whiteboard's transfer list, which announces the document.
#pragma once
#include <string>
#include <vector>

#include "transfer_dialog.h"
#include "wb_transfer_report.h"

class CDlgWBFileSending : public CTransferDialog {
 public:
  explicit CDlgWBFileSending(IWBTransferReport* report);
  ~CDlgWBFileSending() override;

  // listingFlag 0: the list announces the document when the upload is done. FALSE after
  // "连接服务器失败!" when the upload cannot start.
  BOOL StartSend(uint32_t dialogId, uint32_t shareCategory, uint8_t listingFlag, const std::string& title,
                 uint32_t width, uint32_t height, const std::vector<std::string>& files);
  void Stop() { StopPolling(); }
  // The list is going away while this dialog, its transfer ended, still shows its notice: nothing
  // is reported to it any more.
  void DetachReport() { m_pReport = nullptr; }

  uint32_t m_nDialogId = 0;
  uint32_t m_nShareCategory = 0xFFFFFFFF;  // the whiteboard-list folder; 0xFFFFFFFF for none
  uint32_t m_nHandle = 0;
  std::string m_strServerFolder;  // from the library
  uint8_t m_nCompressed = 0;      // from the library
  uint8_t m_nListingFlag = 0;
  uint8_t m_nCount = 0;
  std::string m_strTitle;
  uint32_t m_nWidth = 0, m_nHeight = 0;

 protected:
  int PollTransfer(int& percent) override;
  void StopTransfer() override;
  void ReportEnd(BOOL ok) override;
  CString FailureText() const override { return LoadStringResource(IDS_WB_UPLOAD_FAILED); }
  void OnDestroy() override;

 private:
  IWBTransferReport* m_pReport;  // not owned; outlives the dialog unless detached
};
