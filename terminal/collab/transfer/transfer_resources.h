// Templates, controls, strings and numbers of the four transfer dialogs (file offer, whiteboard
// download and upload, converted-document upload).
#pragma once
#include "ui.h"

inline constexpr UINT IDD_FILE_RECEIVING = 130;
inline constexpr UINT IDD_PPT_FILE_SENDING = 133;
inline constexpr UINT IDD_WB_FILE_SENDING = 530;
inline constexpr UINT IDD_WB_FILE_RECEIVING = 532;
inline constexpr UINT IDC_TRANSFER_PROGRESS = 564;
inline constexpr UINT IDC_TRANSFER_STATUS = 599;

inline constexpr UINT IDS_CONNECT_SERVER_FAILED = 61448;  // "连接服务器失败!"
inline constexpr UINT IDS_FILE_OFFER_QUESTION = 61543;    // "用户%s向你发送了文件%s,是否接收?"
inline constexpr UINT IDS_RECEIVING_FILE = 61545;         // "正在接收文件..."
inline constexpr UINT IDS_UPLOADING_FILE = 61546;         // "正在上传文件..."
inline constexpr UINT IDS_SEND_FILE_FAILED = 61630;       // "发送文件%s失败!"
inline constexpr UINT IDS_RECV_FILE_FAILED = 61631;       // "接收文件%s失败!"
inline constexpr UINT IDS_CONVERT_FAILED = 61632;         // "转换文档 %s 失败!"
inline constexpr UINT IDS_WB_UPLOAD_FAILED = 61633;       // "上传白板文档失败!"
inline constexpr UINT IDS_WB_DOWNLOAD_FAILED = 61634;     // "下载白板文档失败!"

// Posted by the share manager's conversion worker to the upload dialog: wParam 1 converted, 0 failed.
inline constexpr UINT WM_CONVERT_RESULT = WM_USER + 108;

inline constexpr UINT_PTR kTransferTimerId = 1000;
inline constexpr UINT kTransferPollMs = 200;
// How long a failure notice stays up.
inline constexpr UINT kTransferNoticeMs = 5000;
// How long the file-offer question waits for an answer.
inline constexpr int kOfferAnswerSeconds = 30;

// Registers the four templates and the strings (idempotent; the dialogs' constructors call it).
void RegisterTransferResources();
