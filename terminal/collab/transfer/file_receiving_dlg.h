// CFileReceivingDlg (template 130): a file another member offered. Prepare asks the user with a
// 30-second question; on OK the file is fetched from the file server into the receive folder
// under a reserved safe name, with the progress shown; a refusal or no answer closes it.
#pragma once
#include <string>

#include "transfer_dialog.h"

class CFileReceivingDlg : public CTransferDialog {
 public:
  CFileReceivingDlg();
  ~CFileReceivingDlg() override;

  // What the share manager does with an offer: a hidden dialog, prepared; nullptr (and no
  // message) when the sender is unknown or the question cannot be shown.
  static CFileReceivingDlg* Offer(const char* server, uint16_t port, const std::string& fileName, uint32_t transferId,
                                  uint32_t senderId);

  // Looks the sender up in the member table and asks the user; FALSE when the sender is unknown
  // or the question could not be created (the state is then -1).
  BOOL Prepare(const char* server, uint16_t port, const std::string& fileName, uint32_t transferId, uint32_t senderId);
  // Reserves the target and starts the download; FALSE (after "连接服务器失败!") when it cannot.
  BOOL StartReceive();
  void SetProgress(int percent) { m_progress.SetPos(percent); }

  int m_nState = 0;           // 0 at first, -1 when the question could not be asked
  std::string m_strServer;
  uint16_t m_nPort = 0;
  std::string m_strFileName;  // the offered name, already reduced to one safe component
  uint32_t m_nTransferId = 0; // also the library's handle
  std::string m_strTarget;    // the reserved local path
  HWND m_hQuestion = nullptr; // the question while it is up
  int m_nLocalError = 0;      // why the failed download could not write the file (errno; 0: other)

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int PollTransfer(int& percent) override;
  void StopTransfer() override;
  void ReportEnd(BOOL ok) override;
  CString FailureText() const override;
  UINT FailureNoticeMs() const override;
  // However the window goes (Cancel, the main window closing on a signal or a lost connection,
  // the program's exit), a receive that did not finish leaves no reserved name behind.
  void OnDestroy() override;
};
