#include "file_receiving_dlg.h"

#include <cstring>

#include "auto_dialog.h"
#include "filerelay.h"
#include "local_file_notices.h"
#include "log_writer.h"
#include "login_info.h"
#include "member_table.h"
#include "message_box.h"
#include "paths.h"
#include "recv_target.h"
#include "terminal_config.h"

CFileReceivingDlg::CFileReceivingDlg() : CTransferDialog(IDD_FILE_RECEIVING, "CFileReceivingDlg") {}

CFileReceivingDlg::~CFileReceivingDlg() = default;

CFileReceivingDlg* CFileReceivingDlg::Offer(const char* server, uint16_t port, const std::string& fileName,
                                            uint32_t transferId, uint32_t senderId) {
  auto* dlg = new CFileReceivingDlg;
  if (!dlg->Create()) {
    delete dlg;
    return nullptr;
  }
  if (!dlg->Prepare(server, port, fileName, transferId, senderId)) {
    dlg->DestroyWindow();  // deletes it
    return nullptr;
  }
  return dlg;
}

BOOL CFileReceivingDlg::Prepare(const char* server, uint16_t port, const std::string& fileName, uint32_t transferId,
                                uint32_t senderId) {
  std::string sender;
  if (!g_MemberTable.GetName(senderId, sender)) return FALSE;
  // The name comes from another member: the question and the target use one safe component.
  m_strFileName = SafeFileName(fileName);
  const CString question = FormatStringId(IDS_FILE_OFFER_QUESTION, sender, m_strFileName);
  auto* ask = new CAutoDialog(kOfferAnswerSeconds, question, this);
  if (!ask->Create()) {
    delete ask;
    m_nState = -1;
    return FALSE;
  }
  // Both names come from the network: shown as they are, an '&' included.
  ask->m_textStatic.ModifyStyle(0, SS_NOPREFIX);
  ask->m_textStatic.Invalidate();
  m_hQuestion = ask->GetSafeHwnd();
  m_strServer = server ? server : "";
  m_nPort = port;
  m_nTransferId = transferId;
  return TRUE;
}

LRESULT CFileReceivingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_AUTODIALOG_RESULT) return CTransferDialog::WindowProc(message, wParam, lParam);
  m_hQuestion = nullptr;
  if (wParam == 1) {
    if (StartReceive()) ShowWindow(SW_SHOW);
    else DestroyWindow();
  } else if (wParam == 2) {
    DestroyWindow();
  }
  return 0;
}

BOOL CFileReceivingDlg::StartReceive() {
  std::string why;
  int errorNumber = 0;
  m_strTarget = ReserveReceiveTarget(g_Settings.RecvFilePath, m_strFileName, &why, &errorNumber);
  if (m_strTarget.empty()) {
    // Nothing was asked of the server: the user is told what is wrong with the folder, not a
    // connection failure.
    StandardErrorLog().Print("file offer %u: %s", m_nTransferId, why.c_str());
    const std::string text = std::string(FailureText().GetString()) +
                             ReceiveFolderProblemText(TrimFolder(g_Settings.RecvFilePath), errorNumber);
    ShowTimedMessage(text.c_str(), kNoTimeout);
    return FALSE;
  }
  if (!ZQFTP_StartRecvFile(m_strServer.c_str(), m_nPort, static_cast<int>(g_LoginInfo.conferenceId), m_nTransferId,
                           m_strTarget.c_str())) {
    ReleaseReceiveTarget(m_strTarget);
    ShowConnectFailed();
    return FALSE;
  }
  SetStatusText(LoadStringResource(IDS_RECEIVING_FILE));
  StartPolling();
  return TRUE;
}

int CFileReceivingDlg::PollTransfer(int& percent) {
  const int state = ZQFTP_GetFileRecvProgress(m_nTransferId, percent);
  // Asked before the transfer is stopped, which forgets it.
  if (state != 0 && state != 1) {
    m_nLocalError = ZQFTP_GetFileRecvError(m_nTransferId);
    if (m_nLocalError != 0)
      StandardErrorLog().Print("file offer %u: %s cannot be written: %s", m_nTransferId, m_strTarget.c_str(),
                               std::strerror(m_nLocalError));
  }
  return state;
}

void CFileReceivingDlg::StopTransfer() { ZQFTP_StopRecvFile(m_nTransferId); }

void CFileReceivingDlg::ReportEnd(BOOL) {
  // The library leaves nothing at the target when it did not finish; the empty reservation goes
  // too. A file that arrived whole has taken the reservation's place and stays.
  ReleaseReceiveTarget(m_strTarget);
}

void CFileReceivingDlg::OnDestroy() {
  CTransferDialog::OnDestroy();  // stops a running transfer first: nothing lands at the name afterwards
  ReleaseReceiveTarget(m_strTarget);
}

CString CFileReceivingDlg::FailureText() const {
  std::string text = FormatStringId(IDS_RECV_FILE_FAILED, m_strFileName).GetString();
  // The receive folder could not take the file (a full disk): the user is told where and why.
  if (m_nLocalError != 0)
    text += ReceiveFolderProblemText(m_strTarget.substr(0, m_strTarget.rfind('/')), m_nLocalError);
  return CString(text);
}

UINT CFileReceivingDlg::FailureNoticeMs() const {
  // What is wrong with the folder stays until it is read, as when no name could be reserved.
  return m_nLocalError != 0 ? kNoTimeout : kTransferNoticeMs;
}
