/*
 * Uploads a whiteboard document's pictures and keeps with the dialog the details that describe the
 * document. StartSend fills those fields only after the library accepts the transfer, so they are
 * ready when it returns TRUE and still there when the list gets the end report. Polling and
 * stopping then work through the stored handle.
 */
#include "wb_file_sending_dlg.h"

#include "filerelay.h"
#include "login_info.h"
#include "terminal_config.h"

namespace {
// The picture count travels as one byte in the whiteboard item.
constexpr size_t kMaxPictures = 255;
}  // namespace

CDlgWBFileSending::CDlgWBFileSending(IWBTransferReport* report)
    : CTransferDialog(IDD_WB_FILE_SENDING, "CDlgWBFileSending"), m_pReport(report) {}

CDlgWBFileSending::~CDlgWBFileSending() = default;

BOOL CDlgWBFileSending::StartSend(uint32_t dialogId, uint32_t shareCategory, uint8_t listingFlag,
                                  const std::string& title, uint32_t width, uint32_t height,
                                  const std::vector<std::string>& files) {
  std::vector<const char*> names;
  for (const std::string& f : files) names.push_back(f.c_str());
  uint8_t compressed = 0;
  uint32_t handle = 0;
  // At most 255 pictures, so the cast to m_nCount below cannot wrap; 256 would be stored as 0.
  if (names.empty() || names.size() > kMaxPictures ||
      !ZQFTP_StartSendWBFile(g_LoginInfo.serverAddress.c_str(), g_Settings.FileServerPort,
                             static_cast<int>(g_LoginInfo.conferenceId), listingFlag, names.data(),
                             static_cast<uint16_t>(names.size()), compressed, handle)) {
    ShowConnectFailed();
    return FALSE;
  }
  // The handle has to be stored before StartPolling, because PollTransfer and StopTransfer both
  // use it.
  m_nHandle = handle;
  m_nCompressed = compressed;
  ZQFTP_GetWBFileSrvPath(handle, m_strServerFolder);
  m_nDialogId = dialogId;
  m_nShareCategory = shareCategory;
  m_nListingFlag = listingFlag;
  m_nCount = static_cast<uint8_t>(names.size());
  m_strTitle = title;
  m_nWidth = width;
  m_nHeight = height;
  SetStatusText(LoadStringResource(IDS_UPLOADING_FILE));
  StartPolling();
  return TRUE;
}

int CDlgWBFileSending::PollTransfer(int& percent) {
  // The page figures are required by the call but dropped; the bar shows only the overall percent.
  int page = 0, pagePercent = 0;
  return ZQFTP_GetWBFileSendProgress(m_nHandle, page, pagePercent, percent);
}

void CDlgWBFileSending::StopTransfer() { ZQFTP_StopSendWBFile(m_nHandle); }

void CDlgWBFileSending::ReportEnd(BOOL ok) {
  if (m_pReport) m_pReport->OnSendingDone(this, ok);
}

void CDlgWBFileSending::OnDestroy() {
  // The list hears of the window's end however it closes, before PostNcDestroy deletes the object.
  if (m_pReport) m_pReport->OnDialogGone(this);
  CTransferDialog::OnDestroy();
}
