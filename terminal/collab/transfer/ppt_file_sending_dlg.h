// CPPTFileSendingDlg (template 133, "文件转换"): waits for the share manager's document conversion
// (WM_CONVERT_RESULT) and uploads the converted web page; its end, with the page's URL and server
// path, goes to the callback the share manager installs.
#pragma once
#include <functional>
#include <string>

#include "transfer_dialog.h"

class CPPTFileSendingDlg : public CTransferDialog {
 public:
  // ok: the upload finished (URL and server path are then set).
  using DoneCallback = std::function<void(CPPTFileSendingDlg* dlg, BOOL ok)>;

  CPPTFileSendingDlg(const std::string& documentName, uint32_t folderId);
  ~CPPTFileSendingDlg() override;

  void SetDoneCallback(DoneCallback done) { m_onDone = std::move(done); }
  void SetTarget(const char* server, uint16_t port, const std::string& pageFile);
  // Starts the page's upload; FALSE after "连接服务器失败!" when it cannot.
  BOOL StartUpload();
  // Stops the upload without a report (the owner destroys the dialog next).
  void Stop() { StopPolling(); }

  int m_nState = 0;
  uint32_t m_nHandle = 0;
  std::string m_strUrl;         // from the library
  std::string m_strServerPath;  // from the library
  std::string m_strServer;
  uint16_t m_nPort = 0;
  std::string m_strPageFile;    // the conversion's output
  std::string m_strDocumentName;
  uint32_t m_nFolderId;         // the web list's folder

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int PollTransfer(int& percent) override;
  void StopTransfer() override;
  void ReportEnd(BOOL ok) override;
  CString FailureText() const override { return FormatStringId(IDS_SEND_FILE_FAILED, m_strDocumentName); }

 private:
  DoneCallback m_onDone;
};
