// Resources of the sign-in road: the templates of the about box, the login dialog, the room
// selection dialog and the knock question, their control ids, and the texts they show.
#pragma once
#include "win32_types.h"

inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_CONNECT_SERVER = 104;
inline constexpr UINT IDD_SELECT_CONF = 106;
inline constexpr UINT IDD_KNOCK = 562;

inline constexpr UINT IDC_PREV_STEP = 566;      // "上一步"
inline constexpr UINT IDC_NEXT_STEP = 567;      // "下一步"
inline constexpr UINT IDC_ROOM_LIST = 597;
inline constexpr UINT IDC_SERVER_COMBO = 590;
inline constexpr UINT IDC_ACCOUNT_EDIT = 600;
inline constexpr UINT IDC_PASSWORD_EDIT = 601;
inline constexpr UINT IDC_REMEMBER_CHECK = 1069;  // "记住密码"
inline constexpr UINT IDC_LOGIN_GROUP = 2032;
inline constexpr UINT IDC_KNOCK_TEXT = 2107;

inline constexpr UINT IDS_APP_TITLE = 57344;           // "视讯终端"
inline constexpr UINT IDS_NO_NETWORK = 61446;          // sockets cannot be made
inline constexpr UINT IDS_NEW_VERSION = 61595;         // "检测到新版本,是否立即升级?"
inline constexpr UINT IDS_ROOM_NAME_COLUMN = 61503;    // "会议室名称"
inline constexpr UINT IDS_ROOM_MAX_COLUMN = 61504;     // "最大容纳人数"
inline constexpr UINT IDS_ROOM_ONLINE_COLUMN = 61505;  // "在线人数"
inline constexpr UINT IDS_CHOOSE_ROOM = 61506;         // "请选择登录的会议室!"

// A server address that does not resolve.
inline constexpr const char* kTextBadServerAddress = "MCU IP地址不正确！";
// The knock question, with the knocking user's name.
inline constexpr const char* kKnockQuestionFormat = "用户(%s)请求进入会议室";

// Notices of the sign-in road close after 5 s.
inline constexpr UINT kLoginNoticeMs = 5000;

// Registers the templates and texts above and the skinned toolkit's own (idempotent).
void RegisterLoginResources();
