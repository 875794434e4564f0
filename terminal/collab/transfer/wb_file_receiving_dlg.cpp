/*
 * Downloads a whiteboard document's pictures as one library transfer and turns its progress into
 * reports to the transfer list. StartReceive keeps the handle and picture count, each poll
 * compares the picture index with the last one seen, and a failed poll saves the local error for
 * the notice. When a transfer ends, the base class stops it, reports the end, shows the failure
 * text and destroys the window, so the text can use only what was saved before.
 */
#include "wb_file_receiving_dlg.h"

#include "filerelay.h"
#include "local_file_notices.h"
#include "login_info.h"
#include "terminal_config.h"

CDlgWbFileReceiving::CDlgWbFileReceiving(IWBTransferReport* report)
    : CTransferDialog(IDD_WB_FILE_RECEIVING, "CDlgWbFileReceiving"), m_pReport(report) {}

CDlgWbFileReceiving::~CDlgWbFileReceiving() = default;

BOOL CDlgWbFileReceiving::StartReceive(const char* server, uint32_t dialogId, uint8_t flag, uint8_t compressed,
                                       const std::vector<std::string>& localFiles, const char* serverFolder) {
  // These pointers borrow from localFiles, which must stay unchanged until the start call returns.
  std::vector<const char*> files;
  for (const std::string& f : localFiles) files.push_back(f.c_str());
  const std::string web = HttpServerHost(server ? server : "");
  uint32_t handle = 0;
  // The count is passed as 16 bits, so a longer list is refused rather than cut short.
  if (files.empty() || files.size() > 0xFFFF ||
      !ZQFTP_StartRecvWBFile(web.c_str(), g_Settings.FileServerPort, static_cast<int>(g_LoginInfo.conferenceId), flag,
                             compressed, files.data(), static_cast<uint16_t>(files.size()),
                             serverFolder ? serverFolder : "", handle)) {
    ShowConnectFailed();
    return FALSE;
  }
  m_nHandle = handle;
  m_nDialogId = dialogId;
  m_nCount = static_cast<uint32_t>(files.size());
  m_nLastIndex = 0;
  // "/a/b/1.png" gives "/a/b", and a name without a slash gives ".". front() is valid because an
  // empty list was refused above.
  const size_t slash = localFiles.front().rfind('/');
  m_strPictureFolder = slash == std::string::npos ? std::string(".") : localFiles.front().substr(0, slash);
  SetStatusText(LoadStringResource(IDS_RECEIVING_FILE));
  StartPolling();
  return TRUE;
}

int CDlgWbFileReceiving::PollTransfer(int& percent) {
  int index = 0, pagesPercent = 0;
  const int state = ZQFTP_GetWBFileRecvProgress(m_nHandle, index, pagesPercent, percent);
  // The library names the picture it is fetching: a new index means every one before it arrived. Small
  // pictures can pass between two polls, so each skipped one is reported too (its sub-page repaints).
  if (state == 0 && index >= 0 && static_cast<uint32_t>(index) != m_nLastIndex) {
    const uint32_t next = static_cast<uint32_t>(index);
    // With the last index 2 and a new index 5, pictures 2, 3 and 4 are reported. The bound
    // m_nCount keeps an index past the end from naming pictures that do not exist.
    for (uint32_t arrived = m_nLastIndex; arrived < next && arrived < m_nCount; ++arrived) {
      if (m_pReport) m_pReport->OnPageDownloaded(m_nDialogId, arrived);
    }
    m_nLastIndex = next;
  }
  // Asked before the transfer is stopped, which forgets it.
  if (state != 0 && state != 1) m_nLocalError = ZQFTP_GetWBFileRecvError(m_nHandle);
  return state;
}

CString CDlgWbFileReceiving::FailureText() const {
  if (m_nLocalError != 0) return CString(PictureNotWrittenText(m_strPictureFolder, m_nLocalError));
  return LoadStringResource(IDS_WB_DOWNLOAD_FAILED);
}

void CDlgWbFileReceiving::StopTransfer() { ZQFTP_StopRecvWBFile(m_nHandle); }

void CDlgWbFileReceiving::ReportEnd(BOOL ok) {
  if (m_pReport) m_pReport->OnReceivingDone(this, ok);
}

void CDlgWbFileReceiving::OnDestroy() {
  // Told while the object still exists; PostNcDestroy deletes it later.
  if (m_pReport) m_pReport->OnDialogGone(this);
  CTransferDialog::OnDestroy();
}
