// Resources of the document-share tree, the share manager and the new-link dialog: the tree's
// icons, the "DOCSHARE" menu, the dialog template and its band picture, and the strings.
#pragma once
#include "ui.h"

// Icons of the tree's image list (16 x 16): folder, open folder, document.
inline constexpr int IDI_SHARE_FOLDER = 239;
inline constexpr int IDI_SHARE_FOLDER_OPEN = 241;
inline constexpr int IDI_SHARE_DOCUMENT = 238;
// Image list indexes.
inline constexpr int kShareImageFolder = 0;
inline constexpr int kShareImageFolderOpen = 1;
inline constexpr int kShareImageDocument = 2;

// The context menu: its first popup, "DOCSHARE".
inline constexpr UINT IDR_DOCSHARE_MENU = 233;
inline constexpr UINT ID_SHARE_OPEN = 32811;        // "浏览"
inline constexpr UINT ID_SHARE_NEW_FOLDER = 32795;  // "新建类别"
inline constexpr UINT ID_SHARE_NEW_DOCUMENT = 32800;  // "新建文档"
inline constexpr UINT ID_SHARE_NEW_LINK = 33023;    // "新建链接"
inline constexpr UINT ID_SHARE_CUT = 32816;         // "剪切"
inline constexpr UINT ID_SHARE_PASTE = 32818;       // "粘贴"
inline constexpr UINT ID_SHARE_DELETE = 32804;      // "删除"
inline constexpr UINT ID_SHARE_RENAME = 32808;      // "重命名"
inline constexpr UINT ID_SHARE_REFRESH = 32814;     // "刷新"

// The new-link dialog, its address box and the picture tiled along its top.
inline constexpr UINT IDD_NEW_URL = 529;
inline constexpr UINT IDC_NEW_URL_ADDRESS = 575;
inline constexpr UINT IDB_NEW_URL_BAND = 218;

inline constexpr UINT IDS_SHARE_BUSY = 61523;            // "对不起,正在进行的文档传输还没有完成!"
inline constexpr UINT IDS_SHARE_SENDER_FAILED = 61525;   // "创建文档共享发送对象失败!"
inline constexpr UINT IDS_SHARE_NEW_FOLDER = 61598;      // "新建类别"
inline constexpr UINT IDS_SHARE_CREATE_FAILED = 61599;   // "文档共享列表操作失败,服务器创建  %s 失败! "
inline constexpr UINT IDS_SHARE_RENAME_FAILED = 61600;   // "文档共享列表操作失败,服务器重命名  %s 失败! "
inline constexpr UINT IDS_SHARE_DELETE_FAILED = 61601;   // "文档共享列表操作失败,服务器删除  %s 失败! "
inline constexpr UINT IDS_SHARE_LIST_FAILED = 61602;     // "获取文档共享列表信息失败!"
inline constexpr UINT IDS_SHARE_MOVE_FAILED = 61603;     // "移动文档项  %s 操作失败! "
inline constexpr UINT IDS_SHARE_BOARD_ROOT = 61626;      // "白板共享文档"
inline constexpr UINT IDS_SHARE_WEB_ROOT = 61627;        // "Web共享文档"

// How long the share notices stay up.
inline constexpr UINT kShareNoticeMs = 5000;

// Registers everything above (idempotent).
void RegisterDocShareResources();
