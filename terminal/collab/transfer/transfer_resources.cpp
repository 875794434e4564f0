/*
 * Registers the layouts and texts the transfer dialogs load by id. One helper builds all four
 * layouts, which differ only in id, caption, first status text and whether Cancel shows. The base
 * dialog's constructor runs the registration, so it is finished before a window is created.
 */
#include "transfer_resources.h"

#include "skin_resources.h"

namespace {

// One progress dialog: a status line above the bar, Cancel below. The status line takes text
// from the network (file and document names): SS_NOPREFIX keeps an '&' as it is.
DialogTemplate ProgressTemplate(UINT id, const char* caption, const char* status, bool cancelVisible) {
  // WS_VISIBLE is left out here, so a dialog starts hidden and its owner decides when to show it.
  const DWORD box = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The 220-unit width leaves margins of 12 around the 196-unit status line and bar, and centres
  // the 38-unit button at (220 - 38) / 2 = 91.
  return DialogTemplate{
      id, 0, 0, 220, 78, box, 0, caption, "宋体", 9,
      {{"Static", static_cast<int>(IDC_TRANSFER_STATUS), status, 12, 14, 196, 10, child | SS_LEFT | SS_NOPREFIX},
       {"msctls_progress32", static_cast<int>(IDC_TRANSFER_PROGRESS), "", 12, 30, 196, 12, child | WS_BORDER},
       {"Button", IDCANCEL, "取消", 91, 54, 38, 14, (cancelVisible ? child : WS_CHILD) | WS_TABSTOP}}};
}

}  // namespace

void RegisterTransferResources() {
  // A plain flag without a lock, which suffices while dialogs are constructed on the UI thread
  // only.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterSkinResources();
  const char* const connecting = "正在连接服务器,请等待...";
  RegisterDialogTemplate(ProgressTemplate(IDD_FILE_RECEIVING, "视讯终端", connecting, true));
  RegisterDialogTemplate(ProgressTemplate(IDD_WB_FILE_RECEIVING, "视讯终端", connecting, false));
  RegisterDialogTemplate(ProgressTemplate(IDD_WB_FILE_SENDING, "视讯终端", connecting, true));
  RegisterDialogTemplate(ProgressTemplate(IDD_PPT_FILE_SENDING, "文件转换", "正在进行文档转换,请等待...", true));
  RegisterStringResource(IDS_CONNECT_SERVER_FAILED, "连接服务器失败!");
  // FormatStringId fills each %s in order, at most two, so the sender has to come before the file
  // name.
  RegisterStringResource(IDS_FILE_OFFER_QUESTION, "用户%s向你发送了文件%s,是否接收?");
  RegisterStringResource(IDS_RECEIVING_FILE, "正在接收文件...");
  RegisterStringResource(IDS_UPLOADING_FILE, "正在上传文件...");
  RegisterStringResource(IDS_SEND_FILE_FAILED, "发送文件%s失败!");
  RegisterStringResource(IDS_RECV_FILE_FAILED, "接收文件%s失败!");
  RegisterStringResource(IDS_CONVERT_FAILED, "转换文档 %s 失败!");
  RegisterStringResource(IDS_WB_UPLOAD_FAILED, "上传白板文档失败!");
  RegisterStringResource(IDS_WB_DOWNLOAD_FAILED, "下载白板文档失败!");
}
