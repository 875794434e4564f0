// CDlgWbFileReceiving (template 532, Cancel hidden): downloads the pictures of a shared
// whiteboard document over the file server's web service. Each change of the library's picture
// index means the previous picture arrived, which the whiteboard is told; the end goes to the
// whiteboard's transfer list.
#pragma once
#include <string>
#include <vector>

#include "transfer_dialog.h"
#include "wb_transfer_report.h"

class CDlgWbFileReceiving : public CTransferDialog {
 public:
  explicit CDlgWbFileReceiving(IWBTransferReport* report);
  ~CDlgWbFileReceiving() override;

  // Starts the download from the web server of `server` (the "HttpServerPort" setting applies).
  // FALSE after "连接服务器失败!" when it cannot start.
  BOOL StartReceive(const char* server, uint32_t dialogId, uint8_t flag, uint8_t compressed,
                    const std::vector<std::string>& localFiles, const char* serverFolder);
  // Stops the download without a report (the list destroys the dialog next).
  void Stop() { StopPolling(); }
  // The list is going away while this dialog, its transfer ended, still shows its notice: nothing
  // is reported to it any more.
  void DetachReport() { m_pReport = nullptr; }

  uint32_t m_nDialogId = 0;   // the whiteboard page that shows the document
  uint32_t m_nHandle = 0;     // the library's
  uint32_t m_nCount = 0;      // pictures
  uint32_t m_nLastIndex = 0;  // the picture being fetched at the last poll
  std::string m_strPictureFolder;  // where the pictures are written
  int m_nLocalError = 0;      // why a failed download could not write a picture (errno; 0: other)
  // Whether the failure is told; the list clears it for a picture not written when one was told
  // already in the same run of failures.
  bool m_bTellFailure = true;

 protected:
  int PollTransfer(int& percent) override;
  void StopTransfer() override;
  void ReportEnd(BOOL ok) override;
  CString FailureText() const override;
  bool TellsFailure() const override { return m_bTellFailure; }
  void OnDestroy() override;

 private:
  IWBTransferReport* m_pReport;  // not owned; outlives the dialog unless detached
};
