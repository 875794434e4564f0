// Texts the presence client shows the user (UTF-8).
#pragma once

// Sign-in. The connect failure is a format: server address, port.
inline constexpr const char* kTextConnectFailed = "连接MCU失败, IP:%s 端口:%d";
inline constexpr const char* kTextReplyTimeout = "接收用户状态信息超时";
inline constexpr const char* kTextReplyMalformed = "接收用户状态信息数据错误";
inline constexpr const char* kTextDatabaseFailed = "服务端打开数据库失败！";
inline constexpr const char* kTextNoSuchUser = "用户名错误";
inline constexpr const char* kTextWrongPassword = "密码错误";
inline constexpr const char* kTextUnknownReply = "不能识别的命令";

// While receiving.
inline constexpr const char* kTextConnectionLost = "服务器已经断开连接";
inline constexpr const char* kTextUnknownCommand = "从服务器接收到非法命令";

// Values refused before anything is sent (a field is never cut silently).
inline constexpr const char* kTextUserNameTooLong = "用户名太长(最多32个字节)";
inline constexpr const char* kTextUserNameNotGbk = "用户名含有无法发送的字符";
inline constexpr const char* kTextPasswordTooLong = "密码太长(最多32个字节)";
inline constexpr const char* kTextPasswordNotGbk = "密码含有无法发送的字符";
inline constexpr const char* kTextMemberNameTooLong = "成员名太长(最多32个字节)";
inline constexpr const char* kTextMemberNameNotGbk = "成员名含有无法发送的字符";
inline constexpr const char* kTextGroupNameTooLong = "会议室名称太长(最多32个字节)";
inline constexpr const char* kTextGroupNameNotGbk = "会议室名称含有无法发送的字符";
inline constexpr const char* kTextTopicTooLong = "会议主题太长(最多258个字节)";
inline constexpr const char* kTextTopicNotGbk = "会议主题含有无法发送的字符";
inline constexpr const char* kTextInviteNotGbk = "邀请内容含有无法发送的字符";
inline constexpr const char* kTextMessageTooLong = "消息太长";
inline constexpr const char* kTextMessageNotGbk = "消息含有无法发送的字符";
inline constexpr const char* kTextNotConnected = "没有连接到服务器";
inline constexpr const char* kTextSendFailed = "发送失败";

// A second start while the program runs and its main window is not open yet.
inline constexpr const char* kTextAlreadyRunning = "在线程序 lobby 已经在运行，请在已打开的登录窗口中登录。";

// Starting the terminal for a meeting: the text begins with this line; the terminal is named so.
inline constexpr const char* kTextTerminalNotStarted = "无法进入会议：";
inline constexpr const char* kTextTerminalProgram = "视讯终端 confdesk";
