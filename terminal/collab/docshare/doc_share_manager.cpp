/*
 * Takes a local document through conversion, upload and listing, one share at a time.
 * ShareDocumentFile creates the upload dialog, then starts a worker that runs the conversion and
 * posts the result to that dialog. The dialog reports back through OnUploadDone, which asks the
 * server for the list entry. m_pUploadDlg marks the share in progress, and the worker does not
 * touch it. StopConversion must join the old worker before another is assigned to m_convertThread.
 */
#include "doc_share_manager.h"

#include <filesystem>
#include <system_error>

#include "command_manager.h"
#include "doc_share_item.h"
#include "docshare_log.h"
#include "docshare_resources.h"
#include "file_receiving_dlg.h"
#include "login_info.h"
#include "message_box.h"
#include "notice_sink.h"
#include "paths.h"
#include "ppt_file_sending_dlg.h"
#include "terminal_config.h"
#include "ui.h"

CDocShareManager g_DocShareManager;

const char* const CDocShareManager::kFileFilter =
    "All Supperted Files|*.doc;*.ppt;*.xls;*.txt;*.bmp;*.gif;*.jpg;*.jpeg;*.avi;*.mpg;*.mpeg;*.mp3;*.wmv;*.wma;*.asf;"
    "*.rm;*.ram;*.mov;*.qt;*.swf|Office Files(*.doc,*.ppt,*.xls,*.txt)|*.doc;*.ppt;*.xls;*.txt|Picture Files(*.bmp,"
    "*.gif,*.jpg,*.jpeg)|*.bmp;*.gif;*.jpg;*.jpeg|Media Files(*.avi,*.mpg,*.mpeg,*.mp3,*.wmv,*.wma,*.asf,*.rm,*.ram,"
    "*.mov,*.qt)|*.avi;*.mpg;*.mpeg;*.mp3;*.wmv;*.wma;*.asf;*.rm;*.ram;*.mov;*.qt|Flash Files(*.swf)|*.swf||";

CDocShareManager::CDocShareManager() = default;

CDocShareManager::~CDocShareManager() { StopConversion(); }

std::string CDocShareManager::GetConverter() const {
  return m_strConverter.empty() ? GetAppDir() + "docpress" : m_strConverter;
}

void CDocShareManager::Notice(UINT stringId) {
  RegisterDocShareResources();
  const std::string text = LoadStringResource(stringId).GetString();
  if (m_notices) m_notices->ShowNotice(DispatchNotice{text, static_cast<int>(kShareNoticeMs / 1000)});
  else ShowTimedMessage(text.c_str(), kShareNoticeMs);
}

void CDocShareManager::OnFileOffer(DWORD senderId, DWORD /*value*/, DWORD transferId, const std::string& fileName) {
  CFileReceivingDlg::Offer(g_LoginInfo.serverAddress.c_str(), g_Settings.FileServerPort, fileName, transferId,
                           senderId);
}

BOOL CDocShareManager::ShareNewDocument(DWORD folderId) {
  if (m_pUploadDlg) {
    Notice(IDS_SHARE_BUSY);
    return FALSE;
  }
  CFileDialog chooser(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kFileFilter);
  if (chooser.DoModal() != IDOK) return TRUE;
  return ShareDocumentFile(folderId, chooser.GetPathName().GetString());
}

BOOL CDocShareManager::ShareDocumentFile(DWORD folderId, const std::string& path) {
  // Tested here too because this can be called without the chooser. Each share writes the same
  // page file, so a second one would overwrite a page still being converted or sent.
  if (m_pUploadDlg) {
    Notice(IDS_SHARE_BUSY);
    return FALSE;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec || path.empty()) {
    DocShareLog().Print("cannot share \"%s\": not a usable path", path.c_str());
    return FALSE;
  }
  // Only the last extension is cut: "plan.v2.doc" is listed as "plan.v2", and m_strExt becomes
  // ".doc".
  const std::string name = absolute.stem().string();
  std::string why;
  if (!ShareTextFits(name, &why)) {
    DocShareLog().Print("cannot share \"%s\": its name %s", path.c_str(), why.c_str());
    return FALSE;
  }
  StopConversion();  // the previous worker has ended with its upload; reap it
  m_strExt = DocumentExtension(absolute.string());
  m_strDocName = name;
  m_strFilePath = absolute.string();
  const std::string temp = GetAppDataDir() + "Temp";
  CreateFolderTree(temp.c_str());
  m_strPagePath = GetAppDataDir() + kPageFile;

  auto* dlg = new CPPTFileSendingDlg(m_strDocName, folderId);
  dlg->SetDoneCallback([this](CPPTFileSendingDlg* d, BOOL ok) { OnUploadDone(d, ok); });
  // The window must exist before the worker starts, as its handle is where the result goes. An
  // object whose Create failed is deleted here; later exits use DestroyWindow instead.
  if (!dlg->Create()) {
    delete dlg;
    Notice(IDS_SHARE_SENDER_FAILED);
    return FALSE;
  }
  m_pUploadDlg = dlg;
  m_hUploadWnd = dlg->GetSafeHwnd();
  dlg->SetTarget(g_LoginInfo.serverAddress.c_str(), g_Settings.FileServerPort, m_strPagePath);

  DocConvertRequest request;
  request.converter = GetConverter();
  request.extension = m_strExt;
  request.source = m_strFilePath;
  request.page = m_strPagePath;
  // A non-zero override wins; otherwise seconds become milliseconds, so a setting of 300 gives
  // 300000.
  request.timeoutMs = m_nConvertTimeoutMs ? m_nConvertTimeoutMs
                                          : static_cast<uint32_t>(g_Settings.DocConvertTimeout) * 1000u;
  m_bStopConvert = false;
  // Set before the thread starts; set afterwards, it could overwrite the false that a quick worker
  // stores at its end.
  m_bConverting = true;
  try {
    // std::thread copies the request, so the worker does not share the string members that the UI
    // thread may change.
    m_convertThread = std::thread(&CDocShareManager::ConvertThread, this, m_hUploadWnd, request);
  } catch (const std::system_error& e) {
    DocShareLog().Print("cannot start the conversion worker: %s", e.what());
    m_bConverting = false;
    m_pUploadDlg = nullptr;
    m_hUploadWnd = nullptr;
    dlg->DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

void CDocShareManager::ConvertThread(HWND dialog, DocConvertRequest request) {
  const DocConvertOutcome outcome = RunDocConversion(request, &m_bStopConvert);
  // Stored before the post, so the outcome is already there when the dialog handles the message.
  m_lastOutcome = outcome;
  // Dropped by the window layer when the dialog is gone (stopped or cancelled meanwhile).
  if (outcome != DocConvertOutcome::Stopped)
    ::PostMessage(dialog, WM_CONVERT_RESULT, outcome == DocConvertOutcome::Converted ? 1 : 0, 0);
  m_bConverting = false;
}

void CDocShareManager::StopConversion() {
  if (!m_convertThread.joinable()) return;
  m_bStopConvert = true;
  // Blocks the caller until the worker returns. Without the join, destroying or reassigning the
  // joinable std::thread would end the program through std::terminate.
  m_convertThread.join();
  m_bStopConvert = false;
}

void CDocShareManager::OnUploadDone(CPPTFileSendingDlg* dlg, BOOL ok) {
  if (!dlg) return;
  // After StopUpload the dialog no longer matches, so a late callback from it leaves a newer
  // share's state alone.
  if (dlg == m_pUploadDlg) {
    m_pUploadDlg = nullptr;
    m_hUploadWnd = nullptr;
    StopConversion();  // a Cancel while docpress runs ends it too
  }
  if (!ok) return;
  std::string why;
  if (!ShareTextFits(dlg->m_strDocumentName, &why) || !ShareTextFits(dlg->m_strServerPath, &why)) {
    DocShareLog().Print("the uploaded document \"%s\" is not listed: a text %s", dlg->m_strDocumentName.c_str(), why.c_str());
    return;
  }
  // The strings in the order the message carries them: name, server path, URL.
  g_CommandManager.CreateWebShareItem(kShareNodeDocument, dlg->m_nFolderId, kShareKindStored,
                                      dlg->m_strDocumentName.c_str(), dlg->m_strServerPath.c_str(),
                                      dlg->m_strUrl.c_str());
}

void CDocShareManager::StopUpload() {
  // The members are cleared before anything is stopped, so a done callback raised by Stop or
  // DestroyWindow finds no current upload and does not enter StopConversion again.
  CPPTFileSendingDlg* dlg = m_pUploadDlg;
  const HWND hwnd = m_hUploadWnd;
  m_pUploadDlg = nullptr;
  m_hUploadWnd = nullptr;
  StopConversion();
  if (dlg && hwnd && ::IsWindow(hwnd)) {
    dlg->Stop();
    dlg->DestroyWindow();
  }
}
