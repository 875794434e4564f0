// The session client's string table: id -> UTF-8 text, as the user sees it.
#pragma once
#include "win32_types.h"

enum : UINT {
  IDS_CONNECT_FAILED = 61448,      // "连接服务器失败!"
  IDS_REPLY_TIMEOUT = 61449,       // "等待服务器响应超时!"
  IDS_SEND_FAILED = 61451,         // "网络数据发送出错!"
  IDS_KICKED_MINUTES = 61452,      // "...还剩%d分钟才能进入该会议室!"
  IDS_BAD_LOGIN_REPLY = 61453,     // "服务器发送的数据有误!"
  IDS_BAD_ROOM_LIST = 61454,       // "接收到的会议室列表信息有误!"
  IDS_STATUS_OK = 61455,
  IDS_STATUS_OTHER_SERVER = 61609, // "会议在MCU(%s)上进行!"
  IDS_STATUS_UNKNOWN = 61475,      // "收到无法识别的服务器消息!"
};

// The text of a string id, or an empty text for an id the table does not hold.
const char* GetSessionString(UINT id);

// Texts without a string id.
inline constexpr const char* kLockedRoomNotice = "会议室被锁定，等待主持人批准";
inline constexpr const char* kLockedRoomRefused = "主持人拒绝进入";
inline constexpr const char* kServerAddressRefused = "服务器地址过长或含有无法发送的字符!";
inline constexpr const char* kUserNameRefused = "用户名过长或含有无法发送的字符!";
inline constexpr const char* kPasswordRefused = "密码过长或含有无法发送的字符!";
