/*
 * Waits for the conversion result message, then uploads the converted page and polls it through
 * the base class. SetTarget has to come before a successful result, because StartUpload reads the
 * server, port and page file it stored. A failed conversion or a refused start reports failure and
 * destroys the window, while a running upload ends by the base class's rule.
 */
#include "ppt_file_sending_dlg.h"

#include "filerelay.h"
#include "login_info.h"
#include "message_box.h"

CPPTFileSendingDlg::CPPTFileSendingDlg(const std::string& documentName, uint32_t folderId)
    : CTransferDialog(IDD_PPT_FILE_SENDING, "CPPTFileSendingDlg"), m_strDocumentName(documentName),
      m_nFolderId(folderId) {}

CPPTFileSendingDlg::~CPPTFileSendingDlg() = default;

BOOL CPPTFileSendingDlg::OnInitDialog() {
  CTransferDialog::OnInitDialog();
  // The template has no WS_VISIBLE, so the window would stay hidden during the conversion.
  ShowWindow(SW_SHOW);
  return TRUE;
}

void CPPTFileSendingDlg::SetTarget(const char* server, uint16_t port, const std::string& pageFile) {
  m_strServer = server ? server : "";
  m_nPort = port;
  m_strPageFile = pageFile;
}

LRESULT CPPTFileSendingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_CONVERT_RESULT) return CTransferDialog::WindowProc(message, wParam, lParam);
  if (IsPolling()) return 0;  // a second result while the upload runs
  if (wParam == 0) {
    // The notice can outlive this object, since PostNcDestroy deletes it with its window; only
    // this local copy can be tested afterwards.
    const HWND self = m_hWnd;
    ShowWindow(SW_HIDE);
    ShowTimedMessage(FormatStringId(IDS_CONVERT_FAILED, m_strDocumentName), kTransferNoticeMs);
    if (!IsWindow(self)) return 0;  // closed (and gone) while the notice was up
    ReportEnd(FALSE);
    DestroyWindow();
  } else if (wParam == 1) {
    if (!StartUpload()) {
      ReportEnd(FALSE);
      DestroyWindow();
    }
  }
  return 0;
}

BOOL CPPTFileSendingDlg::StartUpload() {
  uint32_t handle = 0;
  if (!ZQFTP_StartSendWebFile(m_strServer.c_str(), m_nPort, static_cast<int>(g_LoginInfo.conferenceId),
                              m_strPageFile.c_str(), handle)) {
    ShowConnectFailed();
    return FALSE;
  }
  // Stored before StartPolling, as both the poll and the stop pass it to the library.
  m_nHandle = handle;
  ZQFTP_GetWebFileUrl(handle, m_strUrl);
  ZQFTP_GetWebFileSrvPath(handle, m_strServerPath);
  SetStatusText(LoadStringResource(IDS_UPLOADING_FILE));
  StartPolling();
  return TRUE;
}

int CPPTFileSendingDlg::PollTransfer(int& percent) { return ZQFTP_GetWebFileSendProgress(m_nHandle, percent); }

void CPPTFileSendingDlg::StopTransfer() { ZQFTP_StopSendWebFile(m_nHandle); }

void CPPTFileSendingDlg::ReportEnd(BOOL ok) {
  if (m_onDone) m_onDone(this, ok);
}
